/*
 * Turns a finished report's results into the flat record the history keeps, and picks the build
 * label for it; the conversion only copies fields, so the caller supplies both the label and the
 * recording time.
 */
#include "campaign/history/history_records.h"

#include <cstdlib>

namespace jbmcheck::campaign {

HistoryCampaign historyCampaignOf(const CampaignResults& results, const std::string& build,
                                  const std::string& recordedAt) {
  HistoryCampaign campaign;
  campaign.reportId = results.reportId;
  campaign.recordedAt = recordedAt;
  campaign.startTime = results.startTime;
  campaign.build = build;
  campaign.checkerPath = results.checkerPath;
  campaign.checkerVersion = results.checkerVersion;
  campaign.checkerSha256 = results.checkerSha256;
  campaign.conditionsSha256 = results.conditionsSha256;
  campaign.commandLine = results.commandLine;
  campaign.shardIndex = results.shardIndex;
  campaign.shardCount = results.shardCount;
  campaign.conditionsInFile = results.conditionsInFile;
  campaign.partial = results.partial;
  campaign.conditions.reserve(results.conditions.size());
  for (const ConditionResult& result : results.conditions) {
    HistoryCondition row;
    row.position = result.position;
    row.name = result.name;
    // Names and values pair up by index and stop at the shorter list: three names with two values
    // give two pairs.
    for (std::size_t k = 0; k < results.labelNames.size() && k < result.labels.size(); ++k) {
      row.labels.emplace_back(results.labelNames[k], result.labels[k]);
    }
    row.arguments = result.arguments;
    for (const InputFile& input : result.inputs) {
      // An input for any other argument yields a null pointer, and its hash is left out of the
      // record.
      std::string* hash = input.argument == "profile"  ? &row.profileSha256
                          : input.argument == "netsim" ? &row.netsimSha256
                          : input.argument == "sid"    ? &row.sidSha256
                          : input.argument == "jbm"    ? &row.jbmSha256
                                                       : nullptr;
      if (hash != nullptr) *hash = input.sha256;
    }
    row.outcome = outcomeWord(result.outcome);
    row.status = result.status;
    // Without numbers the five optionals stay empty, which keeps a missing result apart from a
    // measured zero.
    if (result.numbers) {
      row.reserve = result.numbers->reserve;
      row.jicoRate = result.numbers->jicoRate;
      row.inserted = result.numbers->inserted;
      row.removed = result.numbers->removed;
      row.late = result.numbers->late;
    }
    for (const Note& note : result.notes) {
      // The blank goes before each kind but the first, so two notes give two words with one blank
      // between them.
      if (!row.noteKinds.empty()) row.noteKinds += ' ';
      row.noteKinds += noteKindWord(note.kind);
    }
    campaign.conditions.push_back(std::move(row));
  }
  return campaign;
}

std::string buildLabel(const std::string& given) {
  if (!given.empty()) return given;
  for (const char* variable : kBuildVariables) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return "unknown";
}

}  // namespace jbmcheck::campaign
