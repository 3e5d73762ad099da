// The style and script of the campaign's pages, each a file of
// campaign/pages/assets/ made into a string constant by the build
// (campaign/pages/embed_asset.cmake): the index and the comparison's pages
// embed them, so that each is one self-contained file that loads nothing; the
// condition pages share theirs, written once into their folder
// (conditionStyleSheet, conditionScript: html_report.h).
#pragma once

#include <string_view>

namespace jbmcheck::campaign::assets {

extern const std::string_view kPageCss;       // page.css: what both pages share
extern const std::string_view kTableCss;      // table.css: a table that table.js pages
extern const std::string_view kIndexCss;      // index.css: the summary and the table
extern const std::string_view kConditionCss;  // condition.css: a condition's page
extern const std::string_view kTableJs;       // table.js: sorting, filtering, paging
extern const std::string_view kCompareCss;    // compare.css: the comparison's pages
extern const std::string_view kConditionJs;   // condition.js: a condition page's charts

}  // namespace jbmcheck::campaign::assets
