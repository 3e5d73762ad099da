/*
 * Loads a side of the comparison in two steps: results.json as a whole, then one condition's plot
 * and diagnostics copies at a time, steered by the flags that the first step filled in.
 */
#include "campaign/compare/compared_reports.h"

#include <utility>

#include "campaign/conditions/regular_file.h"
#include "campaign/export/results_json.h"
#include "campaign/output/report_files.h"

namespace jbmcheck::campaign {

bool readComparedReport(const std::string& folder, ComparedReport& report, std::string& error) {
  report = ComparedReport{};
  report.folder = folder;
  const std::string file = folder + "/results.json";
  std::string text;
  std::string reason;
  if (!readRegularFile(file, text, reason)) {
    error = cannotReadText(file, reason);
    return false;
  }
  if (!parseResultsJson(text, report.results, report.hasPlot, report.hasDiagnostics, error)) {
    // The parser's message does not have the path added yet, so it is put in front here.
    error = file + ": " + error;
    return false;
  }
  return true;
}

bool readConditionDrawing(const ComparedReport& report, std::size_t index,
                          ConditionDrawing& drawing, std::string& error) {
  // The index is used unchecked for the conditions and both flag lists, so kNoCondition must be
  // sorted out before the call.
  const ConditionResult& row = report.results.conditions[index];
  drawing = ConditionDrawing{};
  std::string text;
  if (report.hasPlot[index] && !readPlotCopy(report.folder, row, text, &drawing.plot, error)) {
    return false;
  }
  if (report.hasDiagnostics[index]) {
    Diagnostics diagnostics;
    if (!readDiagnosticsCopy(report.folder, row, text, diagnostics, error)) return false;
    drawing.timeline = std::move(diagnostics.timeline);
  }
  return true;
}

const ConditionResult* comparedCondition(const ComparedReport& report, std::size_t index) {
  return index == kNoCondition ? nullptr : &report.results.conditions[index];
}

}  // namespace jbmcheck::campaign
