#include "campaign/merge/merge.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "campaign/conditions/regular_file.h"
#include "campaign/conditions/sha256.h"
#include "campaign/export/results_json.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "campaign/run/checker_output.h"
#include "campaign/run/run_outcome.h"
#include "campaign/run/work_queue.h"

namespace jbmcheck::campaign {

namespace {

// The most shards a partial merge may lack: each is a number in the report,
// and a shard count read from a file may be any.
constexpr std::size_t kMostMissingShards = std::size_t{1} << 20;
// The missing shards a message names before it counts the rest.
constexpr std::size_t kNamedMissingShards = 10;
// The threads that copy the conditions' files.
constexpr std::size_t kCopyThreads = 4;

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
  std::string reason;
  if (!readRegularFile(dir + "/results.json", text, reason)) {
    error = cannotReadText(dir + "/results.json", reason);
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

// Where a condition of the merge comes from: its position, the shard and
// the row there.
struct Place {
  std::size_t position;
  std::size_t shard;
  std::size_t row;
  bool operator<(const Place& other) const { return position < other.position; }
};

// Copies the files of condition `i` of the merged `order` (row `k` of
// `shard`, moved into `row`) into `reportDir`: its plot copy's bytes (the
// condition's page holds the plot drawn from its rows), its diagnostics copy,
// checked against the row, and its page with the merged neighbours and the
// merged report's id.
MergeEnd copyConditionFiles(const Shard& shard, std::size_t k, ConditionResult& row,
                            const std::vector<Place>& order, std::size_t i,
                            const std::string& reportId, const std::string& reportDir,
                            std::string& error) {
  std::string text;
  if (shard.hasPlot[k]) {
    if (!readPlotCopy(shard.dir, row, text, nullptr, error)) return MergeEnd::refused;
    // As checked, or, from a shard of a version before the record, as copied.
    row.plotSha256 = sha256Hex(text);
    if (!writeReportCopy(reportDir, plotCopyName(row.position), text, error)) {
      return MergeEnd::notWritten;
    }
  }
  if (shard.hasDiagnostics[k]) {
    if (!readCheckedDiagnosticsCopy(shard.dir, row, text, error)) return MergeEnd::refused;
    row.diagnosticsSha256 = sha256Hex(text);
    row.diagnostics->timeline.buckets = std::vector<TimelineBucket>();
    if (!writeReportCopy(reportDir, diagnosticsCopyName(row.position), text, error)) {
      return MergeEnd::notWritten;
    }
  }
  const std::string pageFile = shard.dir + "/" + conditionPageName(row.position);
  PageNeighbours neighbours;
  if (i > 0) neighbours.previous = order[i - 1].position;
  if (i + 1 < order.size()) neighbours.next = order[i + 1].position;
  std::string page;
  if (!readConditionPage(shard.dir, row, text, error)) return MergeEnd::refused;
  if (!withNeighbours(text, neighbours, page) || !withReportId(page, reportId, page)) {
    error = "cannot read " + pageFile + " as a condition's page";
    return MergeEnd::refused;
  }
  // The merged report records the page it holds, its neighbours its own.
  row.pageSha256 = sha256Hex(page);
  if (!writeReportFile(reportDir, conditionPageName(row.position), page, error)) {
    return MergeEnd::notWritten;
  }
  return MergeEnd::merged;
}

}  // namespace

MergeEnd mergeShards(const std::vector<std::string>& dirs, const std::string& commandLine,
                     const std::string& reportId, bool allowPartial, const std::string& reportDir,
                     CampaignResults& merged, std::string& error) {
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
  merged.reportId = reportId;
  merged.shardIndex = 0;
  merged.shardCount = 1;
  merged.partial = !missing.empty();
  merged.missingShards = std::move(missing);
  std::vector<Place> order;
  for (std::size_t d = 0; d < shards.size(); ++d) {
    for (std::size_t k = 0; k < shards[d].results.conditions.size(); ++k) {
      order.push_back({shards[d].results.conditions[k].position, d, k});
    }
  }
  std::sort(order.begin(), order.end());
  for (const Place& place : order) {
    merged.conditions.push_back(std::move(shards[place.shard].results.conditions[place.row]));
  }
  // Each condition's copies read, checked and written into the new report,
  // its page given the merged report's neighbours, a condition at a time on
  // each of a few threads: the pages are some 40 KB each, and reading and
  // writing them one after the other took most of a merge's time. Of the
  // conditions that fail, the first in the merged order is the one named.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::size_t failedAt = order.size();
  MergeEnd failure = MergeEnd::merged;
  std::string failureError;
  const auto copyFiles = [&](std::size_t i) {
    const Shard& shard = shards[order[i].shard];
    const std::size_t k = order[i].row;
    ConditionResult& row = merged.conditions[i];
    std::string error;
    const MergeEnd end = copyConditionFiles(shard, k, row, order, i, reportId, reportDir, error);
    if (end == MergeEnd::merged) return;
    pthread_mutex_lock(&mutex);
    if (i < failedAt) {
      failedAt = i;
      failure = end;
      failureError = std::move(error);
    }
    pthread_mutex_unlock(&mutex);
  };
  {
    WorkQueue copies(copyFiles, kCopyThreads);
    for (std::size_t i = 0; i < order.size(); ++i) copies.add(i);
  }
  if (failure != MergeEnd::merged) {
    error = std::move(failureError);
    return failure;
  }
  return MergeEnd::merged;
}

}  // namespace jbmcheck::campaign
