// What a comparison reads of the two campaigns it compares: each side's
// results.json, and pair by pair, as the page is written, the plot and
// diagnostics copies that its drawings are made from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/compare/compare.h"
#include "campaign/export/xml_text.h"
#include "campaign/pages/comparison_charts.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// What a comparison reads of one side: its results.json, which names the
// plot and diagnostics copies that the page reads pair by pair.
struct ComparedReport {
  std::string folder;  // as given
  CampaignResults results;
  std::vector<bool> hasPlot;         // per condition: it has a plot copy
  std::vector<bool> hasDiagnostics;  // per condition: it has a diagnostics copy
};

// Reads FOLDER/results.json. Returns false, with `error` naming the file and
// what is wrong, when it cannot be read or is not a campaign's results.
bool readComparedReport(const std::string& folder, ComparedReport& report, std::string& error);

// Reads the plot and diagnostics copies of condition `index` of `report`,
// where it has them, and checks that each names that condition. Returns
// false, with `error` naming the file, when one cannot be read or names
// another condition.
bool readConditionDrawing(const ComparedReport& report, std::size_t index,
                          ConditionDrawing& drawing, std::string& error);

// Everything the outputs are written from.
struct ComparedCampaigns {
  ComparedReport baseline;
  ComparedReport candidate;
  Comparison comparison;
  std::string commandLine;  // of the comparison
  // Where comparison.xml puts a pair's properties (--junit-properties).
  JunitProperties junitProperties = JunitProperties::systemOut;
};

// The condition `index` (an index of PairComparison) of `report`; none for
// kNoCondition.
const ConditionResult* comparedCondition(const ComparedReport& report, std::size_t index);

}  // namespace jbmcheck::campaign
