// A condition's page (renderConditionPage in campaign/html_report.h) and the
// section of it that shows the condition: what the page is made of, for the
// one page that holds every condition (renderHtmlReport) and for tests.
#pragma once

#include <string>
#include <string_view>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// Appends section#cP.condition: the condition's facts, notes, messages,
// result line, plot, timeline, JICO breakdown and inputs, with a link to
// its row in the table at `tableHref`. `withHeading`: the section begins
// with the condition's name (the condition's page has it as its title).
void appendConditionSection(std::string& out, const CampaignResults& campaign,
                            const ConditionResult& condition, std::string_view tableHref,
                            bool withHeading);

}  // namespace jbmcheck::campaign
