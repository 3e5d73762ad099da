// What the history keeps of a campaign: one row for the campaign and one per
// condition, plain records made from a report's results and read back from a
// store (history_store.h). The store's tables hold exactly these fields
// (docs/formats.md, "The history store").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

struct HistoryCondition {
  std::size_t position = 0;  // in the conditions file, from 0
  std::string name;
  // The condition's labels, name and value, in the conditions file's order.
  std::vector<std::pair<std::string, std::string>> labels;
  CheckerArguments arguments;
  // The SHA-256 of each input file; empty where it was not hashed or the SID
  // argument is a number.
  std::string profileSha256;
  std::string netsimSha256;
  std::string sidSha256;
  std::string jbmSha256;
  std::string outcome;  // outcomeWord
  std::string status;
  // The checker's numbers, where it printed a result line.
  std::optional<double> reserve;
  std::optional<double> jicoRate;
  std::optional<double> inserted;
  std::optional<double> removed;
  std::optional<double> late;
  std::string noteKinds;  // the kinds of its notes, one each, blank-separated
  bool operator==(const HistoryCondition&) const = default;
};

struct HistoryCampaign {
  std::string reportId;    // the report's own id: a report is recorded once
  std::string recordedAt;  // UTC, ISO 8601
  std::string startTime;   // the campaign's, UTC, ISO 8601
  std::string build;       // --build, a CI variable's commit, or "unknown"
  std::string checkerPath;
  std::string checkerVersion;
  std::string checkerSha256;
  std::string conditionsSha256;
  std::string commandLine;  // of the campaign (or the merge) that wrote the report
  std::size_t shardIndex = 0;
  std::size_t shardCount = 1;
  std::size_t conditionsInFile = 0;
  bool partial = false;
  std::vector<HistoryCondition> conditions;
  bool operator==(const HistoryCampaign&) const = default;
};

// The record of the report of `results`, recorded at `recordedAt` for the
// build `build`.
HistoryCampaign historyCampaignOf(const CampaignResults& results, const std::string& build,
                                  const std::string& recordedAt);

// The environment variables a CI system names the built commit by, in the
// order they are tried: GitLab's, GitHub's, then the common ones.
inline constexpr const char* kBuildVariables[] = {"CI_COMMIT_SHA", "GITHUB_SHA", "GIT_COMMIT",
                                                  "BUILD_VCS_NUMBER"};

// The build label: `given` (--build) when not empty, else the first of
// kBuildVariables set to a text that is not empty, else "unknown".
std::string buildLabel(const std::string& given);

}  // namespace jbmcheck::campaign
