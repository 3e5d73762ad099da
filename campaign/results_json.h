// results.json: the rows of results.csv with their numbers typed, the
// statistics of each run, a summary, and what made the campaign (versions,
// start time, command line). Written and read with nlohmann-json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "campaign/results.h"

namespace jbmcheck::campaign {

std::string renderResultsJson(const CampaignResults& results);

// Reads what renderResultsJson wrote, for a merge of shards; the plot rows and
// the diagnostics' timelines are not in it: `hasPlot` and `hasDiagnostics`
// tell, per condition, whether the run had them. Returns
// false, with `error` set, when the text is no such file; the outputs are then
// unspecified. Text that is not valid UTF-8 was written with replacement
// characters and reads back as such.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error);

// The diagnostics of one condition, its timeline included, and the notes they
// raised, as one line of JSON: what `jbmcheck-campaign --diagnose` prints and
// what a report keeps per condition (diagnosticsCopyName, without notes).
std::string renderDiagnosticsJson(const Diagnostics& diagnostics, const std::vector<Note>& notes);

// Reads what renderDiagnosticsJson wrote. Returns false, with `error`, when
// the text is not that; the outputs are then unspecified.
bool parseDiagnosticsJson(std::string_view text, Diagnostics& diagnostics, std::vector<Note>& notes,
                          std::string& error);

}  // namespace jbmcheck::campaign
