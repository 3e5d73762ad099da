// The campaign's page for people (index.html): a summary, a table of all
// conditions and a section per condition with its delay distribution plot as
// inline SVG. One self-contained HTML file: its style and its small sorting
// and filtering script are inline, it loads nothing, and it reads in full
// without the script.
#pragma once

#include <string>

#include "campaign/results.h"

namespace jbmcheck::campaign {

// The page's bytes, UTF-8. Every text from `results` is HTML-escaped, with
// bytes that are not UTF-8, control characters other than tab and
// noncharacters each replaced by U+FFFD, so that any name, label or message
// gives a valid page.
//
// What tests and scripts can rely on:
//   #count-total, #count-passed, #count-failed, #count-errors, #count-notes
//     (conditions with plausibility notes): the summary's counts, each with
//     data-count;
//   #worst-reserve, #worst-jico-rate (data-value when there is a value),
//     #start-time, #command-line, #campaign-version, #checker-version;
//   table#conditions: a header row of th[data-key][data-type="text"|"number"]
//     and one tbody row per condition, failures and errors first, each in the
//     order of the conditions file: tr#row-P[data-position=P][data-outcome],
//     its cells td.KEY (KEY as the header's data-key; numeric cells also
//     td.num with data-value, left out where the number is missing);
//   section#cP.condition[data-position=P][data-outcome][data-has-plot="1"|"0"]
//     in the table's order, holding one svg.plot when it has plot data and
//     p.no-plot when not, and its notes as ul.notes li[data-kind].
// Data keys: name, label0, label1, ... (one per label column), outcome,
// status, reserve, jicoRate, inserted, removed, late, delayVerdict,
// jicoVerdict, notes, seconds. A fragment #sort=KEY sorts the table by that column
// in ascending order, #sort=-KEY in descending order, missing numbers last.
// REQUIRES: the positions of the conditions are distinct.
std::string renderHtmlReport(const CampaignResults& results);

}  // namespace jbmcheck::campaign
