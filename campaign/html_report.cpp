/*
 * Names condition pages by position and renders the whole report through renderIndex.
 */
#include "campaign/html_report.h"

#include <cstdio>

#include "campaign/index_page.h"

namespace jbmcheck::campaign {

std::string conditionPageName(std::size_t position) {
  char name[48];
  // Pads to six digits: 123 gives conditions/000123.html.
  std::snprintf(name, sizeof name, "conditions/%06zu.html", position);
  return name;
}

std::string renderHtmlReport(const CampaignResults& results) {
  return renderIndex(results, ConditionLinks::sections);
}

}  // namespace jbmcheck::campaign
