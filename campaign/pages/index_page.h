// index.html (renderIndexPage in campaign/pages/html_report.h): the summary, the
// pass rates by label and the table, all from each condition's row fields.
// The numbers the summary shows are computed here apart from its markup, for
// tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The summary names at most this many conditions for a worst value, and
// links the rest as a filter of the table.
inline constexpr std::size_t kWorstNamesShown = 5;

// The conditions with the worst value of a number: the first
// kWorstNamesShown of them, as indices into `results.conditions`, and how
// many there are in all.
struct WorstConditions {
  std::vector<std::size_t> shown;
  std::size_t count = 0;
};

// The conditions whose numbers have `worst` as their `field`, in one pass.
WorstConditions worstConditions(const CampaignResults& results, double worst,
                                double CheckerNumbers::*field);

// A value of a label column and its conditions: all of them and those that
// passed.
struct LabelValueRate {
  std::string value;  // as the page shows it (visibleText, visible_text.h), not escaped
  std::size_t passed = 0;
  std::size_t total = 0;
  bool operator==(const LabelValueRate&) const = default;
};

// Per label column (results.labelNames), its values in the order they first
// appear in the conditions file; values that show alike are one value, as
// the table's filter finds them alike. A condition without the column has
// the empty value.
std::vector<std::vector<LabelValueRate>> labelPassRates(const CampaignResults& results);

}  // namespace jbmcheck::campaign
