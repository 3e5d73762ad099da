// The trend's pages: index.html, a table of every line of the trend (its
// sparklines of the reserve and the JICO rate, where it last passed and
// first failed since, its largest step, its drift) that the campaign's table
// script sorts and filters, and the pass rate per label value over the
// builds; and conditions/NNNNNN.html, one page per line with its values
// build by build.
#pragma once

#include <cstddef>
#include <string>

#include "campaign/history/trend.h"

namespace jbmcheck::campaign {

// The name of line `index`'s page (from 0): conditions/000007.html.
std::string trendLinePageName(std::size_t index);

std::string renderTrendIndex(const Trend& trend);
std::string renderTrendLinePage(const Trend& trend, std::size_t index);

}  // namespace jbmcheck::campaign
