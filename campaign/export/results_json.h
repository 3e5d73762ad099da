// results.json: the rows of results.csv with their numbers typed, the
// statistics of each run, a summary, and what made the campaign (versions,
// the checker's path and SHA-256, start time, command line, the shard and the
// conditions file it was cut from, and for a merge of some shards only which
// were missing). Written and read with nlohmann-json.
//
// docs/formats.md (results.json) describes its fields. Texts need not be
// UTF-8, and JSON holds nothing else: each is written with its byte twin
// where it is not, as json_texts.h writes it, and read back from the twin.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

std::string renderResultsJson(const CampaignResults& results);

// The same text, handed to `write` in parts as it is made (a condition at a
// time), so that a report of 10,000 conditions need not hold it whole.
// Returns false as soon as `write` does.
bool writeResultsJson(const CampaignResults& results,
                      const std::function<bool(std::string_view)>& write);

// Reads what renderResultsJson wrote, for a merge of shards; the plot rows and
// the diagnostics' timelines are not in it: `hasPlot` and `hasDiagnostics`
// tell, per condition, whether the run had them. Returns false, with `error`
// set, when the text is no such file (a field missing or of another type, a
// shard index not below its count, "partial" without missing shards or the
// other way round, a note of a kind no NoteKind is spelled as), when a row's
// stored outcome, verdicts or numbers disagree with its evidence
// (rowAgreesWithEvidence, row_evidence.h: the error names the row by its
// position and name), or when the summary is not the one its rows make; the
// outputs are then unspecified. Every reader of a report (a merge, a
// comparison, --baseline) reads it by this, so that none believes a row's
// outcome over its status and result line.
bool parseResultsJson(std::string_view text, CampaignResults& results, std::vector<bool>& hasPlot,
                      std::vector<bool>& hasDiagnostics, std::string& error);

}  // namespace jbmcheck::campaign
