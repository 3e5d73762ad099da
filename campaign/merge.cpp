#include "campaign/merge.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "campaign/checker_output.h"
#include "campaign/html_report.h"
#include "campaign/report_files.h"
#include "campaign/results_json.h"
#include "campaign/run_outcome.h"
#include "input/whole_file.h"

namespace jbmcheck::campaign {

namespace {

// The most shards a partial merge may lack: each is a number in the report,
// and a shard count read from a file may be any.
constexpr std::size_t kMostMissingShards = std::size_t{1} << 20;
// The missing shards a message names before it counts the rest.
constexpr std::size_t kNamedMissingShards = 10;

struct Shard {
  std::string dir;
  CampaignResults results;
  std::vector<bool> hasPlot;
  std::vector<bool> hasDiagnostics;
};

std::string shardName(std::size_t index, std::size_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

std::string shardName(const CampaignResults& results) {
  return shardName(results.shardIndex, results.shardCount);
}

// "1/4", "1/4 and 2/4", "1/4, 2/4 and 3/4", and past kNamedMissingShards
// "..., 10/40 and 20 more".
std::string listedShards(const std::vector<std::size_t>& indices, std::size_t count) {
  const std::size_t named = std::min(indices.size(), kNamedMissingShards);
  std::string text;
  for (std::size_t k = 0; k < named; ++k) {
    if (k > 0) text += k + 1 == indices.size() ? " and " : ", ";
    text += shardName(indices[k], count);
  }
  if (named < indices.size()) text += " and " + std::to_string(indices.size() - named) + " more";
  return text;
}

bool readShard(const std::string& dir, Shard& shard, std::string& error) {
  shard.dir = dir;
  std::string text;
  if (!readWholeFile(dir + "/results.json", text)) {
    error = "cannot read " + dir + "/results.json";
    return false;
  }
  if (!parseResultsJson(text, shard.results, shard.hasPlot, shard.hasDiagnostics, error)) {
    error = dir + "/results.json: " + error;
    return false;
  }
  return true;
}

// Whether `shard` was cut from the campaign `first` was cut from.
bool sameCampaign(const Shard& first, const Shard& shard, std::string& error) {
  const CampaignResults& a = first.results;
  const CampaignResults& b = shard.results;
  const std::string both = first.dir + " and " + shard.dir;
  if (b.labelNames != a.labelNames) {
    error = shard.dir + ": its labels are not those of " + first.dir;
  } else if (b.conditionsSha256 != a.conditionsSha256) {
    error = both + " are shards of different conditions files (SHA-256 " + a.conditionsSha256 +
            " and " + b.conditionsSha256 + ")";
  } else if (b.conditionsInFile != a.conditionsInFile) {
    error = both + " are shards of conditions files of " + std::to_string(a.conditionsInFile) +
            " and " + std::to_string(b.conditionsInFile) + " conditions";
  } else if (b.shardCount != a.shardCount) {
    error = both + " are shards of different cuts (" + shardName(a) + " and " + shardName(b) + ")";
  } else if (b.checkerSha256 != a.checkerSha256) {
    error = both + " were checked by different checkers: " + a.checkerPath + " (SHA-256 " +
            a.checkerSha256 + ") and " + b.checkerPath + " (SHA-256 " + b.checkerSha256 + ")";
  } else {
    return true;
  }
  return false;
}

// Whether the conditions of `shard` are exactly those of its K/N: the
// positions p below the count of the conditions file with p % N == K.
bool holdsItsConditions(const Shard& shard, std::string& error) {
  const CampaignResults& results = shard.results;
  const std::size_t count = results.shardCount;
  const std::size_t inFile = results.conditionsInFile;
  std::vector<std::size_t> positions;
  for (const ConditionResult& condition : results.conditions) {
    positions.push_back(condition.position);
  }
  std::sort(positions.begin(), positions.end());
  const std::string holder = shard.dir + " (shard " + shardName(results) + ")";
  const auto lacks = [&](std::size_t position) {
    error = holder + " lacks the condition at position " + std::to_string(position);
    return false;
  };
  std::size_t next = results.shardIndex;  // the next position the shard must hold
  for (const std::size_t p : positions) {
    const std::string at = " holds the condition at position " + std::to_string(p);
    if (p >= inFile) {
      error = holder + at + ", beyond the " + std::to_string(inFile) +
              " conditions of its conditions file";
      return false;
    }
    if (p % count != results.shardIndex) {
      error = holder + at + ", which is of shard " + shardName(p % count, count);
      return false;
    }
    if (p < next) {
      error = holder + at + " twice";
      return false;
    }
    if (p > next) return lacks(next);
    // Past the last one, without adding beyond what a size_t holds.
    next = count >= inFile - p ? inFile : p + count;
  }
  return next >= inFile || lacks(next);
}

// Reads the diagnostics copy of `row` into the row and its bytes into `text`,
// and checks that it names the row's condition and agrees with its numbers.
bool readCheckedDiagnosticsCopy(const std::string& dir, ConditionResult& row, std::string& text,
                                std::string& error) {
  const std::string file = dir + "/" + diagnosticsCopyName(row.position);
  Diagnostics diagnostics;
  if (!readDiagnosticsCopy(dir, row, text, diagnostics, error)) return false;
  if (!row.numbers) {
    error = file + ": diagnostics of a condition without the checker's numbers";
    return false;
  }
  if (!diagnosticsAgree(diagnostics, *row.numbers, error)) {
    error = file + ": " + error;
    return false;
  }
  row.diagnostics = std::move(diagnostics);
  return true;
}

}  // namespace

MergeEnd mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                     bool allowPartial, const std::string& reportDir, CampaignResults& merged,
                     std::string& error) {
  if (dirs.empty()) {
    error = "no shard to merge";
    return MergeEnd::refused;
  }
  std::vector<Shard> shards(dirs.size());
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    if (!readShard(dirs[d], shards[d], error)) return MergeEnd::refused;
    if (d > 0 && !sameCampaign(shards[0], shards[d], error)) return MergeEnd::refused;
  }
  std::vector<std::pair<std::size_t, std::size_t>> indices;  // shard index, folder
  for (std::size_t d = 0; d < shards.size(); ++d) {
    indices.emplace_back(shards[d].results.shardIndex, d);
  }
  std::sort(indices.begin(), indices.end());
  const std::size_t count = shards[0].results.shardCount;
  for (std::size_t k = 1; k < indices.size(); ++k) {
    if (indices[k].first == indices[k - 1].first) {
      error = dirs[indices[k - 1].second] + " and " + dirs[indices[k].second] + " are both shard " +
              shardName(indices[k].first, count);
      return MergeEnd::refused;
    }
  }
  for (const Shard& shard : shards) {
    if (!holdsItsConditions(shard, error)) return MergeEnd::refused;
  }
  // The indices are distinct and below the count: the rest are missing.
  if (count - indices.size() > kMostMissingShards) {
    error = std::to_string(count - indices.size()) + " of the " + std::to_string(count) +
            " shards are missing, more than a merge takes";
    return MergeEnd::refused;
  }
  std::vector<std::size_t> missing;
  for (std::size_t k = 0, next = 0; next < count; ++next) {
    if (k < indices.size() && indices[k].first == next) {
      ++k;
    } else {
      missing.push_back(next);
    }
  }
  if (!missing.empty() && !allowPartial) {
    error = std::string(missing.size() == 1 ? "shard " : "shards ") + listedShards(missing, count) +
            (missing.size() == 1 ? " is" : " are") + " missing (--allow-partial merges the others)";
    return MergeEnd::refused;
  }

  merged = shards[0].results;
  merged.conditions.clear();
  merged.commandLine = commandLine;
  merged.shardIndex = 0;
  merged.shardCount = 1;
  merged.partial = !missing.empty();
  merged.missingShards = std::move(missing);
  struct Place {
    std::size_t position;
    std::size_t shard;
    std::size_t row;
    bool operator<(const Place& other) const { return position < other.position; }
  };
  std::vector<Place> order;
  for (std::size_t d = 0; d < shards.size(); ++d) {
    for (std::size_t k = 0; k < shards[d].results.conditions.size(); ++k) {
      order.push_back({shards[d].results.conditions[k].position, d, k});
    }
  }
  std::sort(order.begin(), order.end());
  // One condition at a time: its copies read, checked and written into the
  // new report, its page given the merged report's neighbours, so that the
  // merge holds a row per condition and one condition's files.
  for (std::size_t i = 0; i < order.size(); ++i) {
    Shard& shard = shards[order[i].shard];
    const std::size_t k = order[i].row;
    ConditionResult row = std::move(shard.results.conditions[k]);
    std::string text;
    if (shard.hasPlot[k]) {
      // Its bytes only: the merge copies the file, and the condition's page
      // holds the plot drawn from its rows.
      if (!readPlotCopy(shard.dir, row, text, nullptr, error)) return MergeEnd::refused;
      if (!writeReportFile(reportDir, plotCopyName(row.position), text, error)) {
        return MergeEnd::notWritten;
      }
    }
    if (shard.hasDiagnostics[k]) {
      if (!readCheckedDiagnosticsCopy(shard.dir, row, text, error)) return MergeEnd::refused;
      row.diagnostics->timeline.buckets = std::vector<TimelineBucket>();
      if (!writeReportFile(reportDir, diagnosticsCopyName(row.position), text, error)) {
        return MergeEnd::notWritten;
      }
    }
    const std::string pageFile = shard.dir + "/" + conditionPageName(row.position);
    PageNeighbours neighbours;
    if (i > 0) neighbours.previous = order[i - 1].position;
    if (i + 1 < order.size()) neighbours.next = order[i + 1].position;
    std::string page;
    if (!readWholeFile(pageFile, text) || !withNeighbours(text, neighbours, page)) {
      error = "cannot read " + pageFile + " as a condition's page";
      return MergeEnd::refused;
    }
    if (!writeReportFile(reportDir, conditionPageName(row.position), page, error)) {
      return MergeEnd::notWritten;
    }
    merged.conditions.push_back(std::move(row));
  }
  return MergeEnd::merged;
}

}  // namespace jbmcheck::campaign
