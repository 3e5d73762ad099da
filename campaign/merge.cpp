#include "campaign/merge.h"

#include <algorithm>
#include <utility>

#include "campaign/checker_output.h"
#include "campaign/report_files.h"
#include "campaign/results_json.h"
#include "input/whole_file.h"

namespace jbmcheck::campaign {

bool mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                 CampaignResults& merged, std::vector<std::string>& plotTexts,
                 std::vector<std::string>& diagnosticsTexts, std::string& error) {
  plotTexts.clear();
  diagnosticsTexts.clear();
  std::vector<std::pair<std::size_t, std::size_t>> order;  // position, index in `rows`
  std::vector<ConditionResult> rows;
  std::vector<std::string> texts;
  std::vector<std::string> copies;
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    const std::string& dir = dirs[d];
    std::string text;
    CampaignResults shard;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    if (!readWholeFile(dir + "/results.json", text)) {
      error = "cannot read " + dir + "/results.json";
      return false;
    }
    if (!parseResultsJson(text, shard, hasPlot, hasDiagnostics, error)) {
      error = dir + "/results.json: " + error;
      return false;
    }
    if (d == 0) {
      merged = shard;
      merged.conditions.clear();
      merged.commandLine = commandLine;
    } else if (shard.labelNames != merged.labelNames) {
      error = dir + ": its labels are not those of " + dirs[0];
      return false;
    }
    for (std::size_t k = 0; k < shard.conditions.size(); ++k) {
      ConditionResult& row = shard.conditions[k];
      std::string plotText;
      std::string copy;
      if (hasPlot[k] &&
          !readPlotData(dir + "/" + plotCopyName(row.position), row.plot, &plotText)) {
        error = "cannot read " + dir + "/" + plotCopyName(row.position);
        return false;
      }
      if (hasDiagnostics[k]) {
        const std::string name = dir + "/" + diagnosticsCopyName(row.position);
        std::vector<Note> noNotes;
        if (!readWholeFile(name, copy) ||
            !parseDiagnosticsJson(copy, *row.diagnostics, noNotes, error)) {
          error = "cannot read " + name;
          return false;
        }
      }
      order.emplace_back(row.position, rows.size());
      rows.push_back(std::move(row));
      texts.push_back(std::move(plotText));
      copies.push_back(std::move(copy));
    }
  }
  std::sort(order.begin(), order.end());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && order[k].first == order[k - 1].first) {
      error = "condition " + std::to_string(order[k].first + 1) + " is in more than one shard";
      return false;
    }
    merged.conditions.push_back(std::move(rows[order[k].second]));
    plotTexts.push_back(std::move(texts[order[k].second]));
    diagnosticsTexts.push_back(std::move(copies[order[k].second]));
  }
  return true;
}

}  // namespace jbmcheck::campaign
