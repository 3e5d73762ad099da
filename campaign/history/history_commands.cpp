/*
 * Puts reports into a history store and turns a store's campaigns into a trend folder; the three
 * commands return an exit status. recordAfterCampaign and importReports read a report under its
 * read lock, then share recordInto, which maps the store's answer to a status. trendCommand loads
 * the campaigns, computes the trend, writes its files to a new report folder, puts that in place
 * last and then reports drift. Store errors go through storeError, which shows the store as
 * storeShown writes it.
 */
#include "campaign/history/history_commands.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "campaign/compare/compared_reports.h"
#include "campaign/history/history_store.h"
#include "campaign/history/trend_exports.h"
#include "campaign/history/trend_page.h"
#include "campaign/output/output_folder.h"
#include "campaign/output/report_files.h"
#include "campaign/records/exit_status.h"
#include "campaign/records/visible_text.h"
#include "campaign/run/runner.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// What a trend's folder holds: its files and the folder of its line pages.
constexpr const char* kTrendFileNames[] = {"index.html", "trend.csv", "trend.json", "conditions"};
// Without "conditions": trendCommand writes these three files for any trend, but one page per
// line, so a trend of no lines has no page to put there.
constexpr const char* kTrendSignature[] = {"index.html", "trend.csv", "trend.json"};
constexpr OutputContents kTrendContents{"a trend", "trend", kTrendFileNames, kTrendSignature};

int storeError(const std::string& store, const std::string& error, const char* after) {
  std::fprintf(stderr, "jbmcheck-campaign: history %s: %s%s\n", logText(storeShown(store)).c_str(),
               logText(error).c_str(), after);
  return kStatusHistoryError;
}

// Records `report` into the open `history`. kStatusPassed when recorded or
// recorded before (a warning says so).
int recordInto(HistoryStore& history, const std::string& store, const ComparedReport& report,
               const std::string& build, const char* after) {
  const HistoryCampaign campaign = historyCampaignOf(report.results, build, utcNow());
  std::string error;
  switch (history.record(campaign, error)) {
    case RecordEnd::recorded:
      std::fprintf(stderr,
                   "jbmcheck-campaign: recorded %s in the history %s: build %s, %zu condition%s\n",
                   logText(report.folder).c_str(), logText(storeShown(store)).c_str(),
                   logText(build).c_str(), campaign.conditions.size(),
                   campaign.conditions.size() == 1 ? "" : "s");
      return kStatusPassed;
    // Counts as success, so an import that stopped halfway can be run again over the same folders
    // and goes on past those it had recorded.
    case RecordEnd::alreadyRecorded:
      std::fprintf(stderr,
                   "warning: the report %s (id %s) is already in the history %s; not recorded "
                   "again\n",
                   logText(report.folder).c_str(), report.results.reportId.c_str(),
                   logText(storeShown(store)).c_str());
      return kStatusPassed;
    case RecordEnd::failed:
      break;
  }
  return storeError(store, "cannot record " + report.folder + ": " + error, after);
}

// The last part of a folder's path: the build an imported report is named
// by without --build.
std::string folderName(const std::string& folder) {
  // Trailing slashes go first, or "runs/nightly/" would give an empty name; it gives "nightly".
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files of an SQLite store, which the trend's folder must not hold.
std::vector<std::string> storeFiles(const std::string& store) {
  if (isPostgresStore(store)) return {};
  // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
  return {store, store + "-wal", store + "-shm"};
}

}  // namespace

std::string storeShown(const std::string& store) {
  if (!isPostgresStore(store)) return store;
  const std::size_t start = store.find("://") + 3;
  const std::size_t at = store.find('@', start);
  if (at == std::string::npos) return store;
  const std::size_t colon = store.find(':', start);
  // A colon past the '@' belongs to the host's port, so the user part has no password;
  // USER:PW@HOST becomes USER:***@HOST.
  if (colon == std::string::npos || colon > at) return store;
  return store.substr(0, colon + 1) + "***" + store.substr(at);
}

int recordAfterCampaign(const std::string& store, const std::string& folder,
                        const std::string& reportId, const std::string& build, int campaignStatus) {
  // The report this campaign put in place, read under the lock that keeps
  // another campaign from replacing it meanwhile, and known by its id.
  constexpr const char* kAfter = "; the report stays as written, nothing recorded";
  // Declared at function level so that it is held until the return, through the recording as well.
  ReportReadLock lock;
  ComparedReport report;
  std::string error;
  if (!lock.lock(folder, error) || !readComparedReport(folder, report, error)) {
    return storeError(store, "cannot read the report back: " + error, kAfter);
  }
  // The report may have been replaced between the campaign's writing it and the lock; recording it
  // would file another campaign's results under this build.
  if (report.results.reportId != reportId) {
    return storeError(store,
                      "the report in " + folder + " is another (id " + report.results.reportId +
                          ") than the one this campaign wrote (id " + reportId + ")",
                      kAfter);
  }
  std::unique_ptr<HistoryStore> history = openHistoryStore(store, true, error);
  if (history == nullptr) return storeError(store, error, kAfter);
  const int status = recordInto(*history, store, report, buildLabel(build), kAfter);
  // A recorded report leaves the campaign's own status, so a campaign with failures still ends as
  // failed; a history error takes its place.
  return status == kStatusPassed ? campaignStatus : status;
}

// `builds` is empty or has an entry per folder, since builds[k] is read unchecked. The store is
// opened once, and the first failure ends the import with the earlier reports kept.
int importReports(const std::string& store, const std::vector<std::string>& folders,
                  const std::vector<std::string>& builds) {
  std::string error;
  std::unique_ptr<HistoryStore> history = openHistoryStore(store, true, error);
  if (history == nullptr) return storeError(store, error, "; nothing recorded");
  for (std::size_t k = 0; k < folders.size(); ++k) {
    ReportReadLock lock;
    ComparedReport report;
    if (!lock.lock(folders[k], error) || !readComparedReport(folders[k], report, error)) {
      // k is also the number of folders done: when the third of five fails, "2 of 5" is printed.
      std::fprintf(stderr, "jbmcheck-campaign: cannot import %s: %s; %zu of %zu recorded\n",
                   logText(folders[k]).c_str(), logText(error).c_str(), k, folders.size());
      return kStatusError;
    }
    const std::string build = builds.empty() ? folderName(folders[k]) : builds[k];
    const int status =
        recordInto(*history, store, report, build, "; the reports before it stay recorded");
    if (status != kStatusPassed) return status;
  }
  return kStatusPassed;
}

int trendCommand(const TrendCommand& command) {
  std::string error;
  std::unique_ptr<HistoryStore> history = openHistoryStore(command.store, false, error);
  std::vector<HistoryCampaign> campaigns;
  if (history == nullptr || !history->load(campaigns, error)) {
    return storeError(command.store, error, "; no trend written");
  }
  // The campaigns are in memory, so the store is closed before the rendering. They are dropped in
  // turn once the trend is computed, so Trend must not refer into them.
  history.reset();
  const Trend trend = computeTrend(campaigns, command.settings);
  campaigns.clear();

  // Comes before the folder is opened, so that a signal during the writing is seen by
  // interrupted() below and reported as such.
  stopOnSignals();
  OutputFolder folder;
  if (!folder.open(command.output, command.force, storeFiles(command.store), error,
                   kTrendContents)) {
    std::fprintf(stderr, "jbmcheck-campaign: %s; no trend written\n", error.c_str());
    return kStatusUsage;
  }
  // Each line's page as it is made, then the files of the whole.
  const std::string& dir = folder.newReport();
  bool written = true;
  for (std::size_t k = 0; written && k < trend.lines.size(); ++k) {
    written = writeReportFile(dir, trendLinePageName(k), renderTrendLinePage(trend, k), error);
  }
  // The chain stops at the first failure and keeps its error, so putInPlace runs just when the
  // pages and files are all written.
  written = written && writeReportFile(dir, "trend.csv", renderTrendCsv(trend), error) &&
            writeReportFile(dir, "trend.json", renderTrendJson(trend), error) &&
            writeReportFile(dir, "index.html", renderTrendIndex(trend), error) &&
            folder.putInPlace(error);
  if (!written) {
    if (interrupted()) {
      std::fputs("jbmcheck-campaign: interrupted, no trend written\n", stderr);
      return kStatusInterrupted;
    }
    std::fprintf(stderr, "jbmcheck-campaign: no trend written: %s\n", logText(error).c_str());
    return kStatusTrendNotWritten;
  }

  std::size_t drifted = 0;
  const std::size_t builds = trend.builds.size();
  // A window longer than the history starts at the first build: of 10 builds, over 3 starts at
  // index 7, over 20 at index 0.
  const std::size_t over = command.settings.over;
  // The builds the gate looked back over; none without --over.
  const std::string window =
      builds == 0 || over == 0
          ? std::string()
          : trend.builds[builds > over ? builds - over : 0] + " to " + trend.builds.back();
  for (const TrendLine& line : trend.lines) {
    if (!line.drifted) continue;
    ++drifted;
    std::string text;
    // Each cause is compared again with its own limit, strictly, so the text names just what
    // passed it: with a limit of 5.0 ms a fall of 5.0 is not named, 5.1 is. Where both passed,
    // they are joined by ", ".
    if (line.reserveFallMs && command.settings.driftMs &&
        *line.reserveFallMs > *command.settings.driftMs) {
      text = printed("reserve fell by %.1f ms", *line.reserveFallMs);
    }
    if (line.jicoRisePoints && command.settings.jicoDriftPoints &&
        *line.jicoRisePoints > *command.settings.jicoDriftPoints) {
      text +=
          (text.empty() ? "" : ", ") + printed("JICO rate rose by %f points", *line.jicoRisePoints);
    }
    std::fprintf(stderr, "drifted %s: %s over builds %s\n", logText(line.name).c_str(),
                 text.c_str(), logText(window).c_str());
  }
  std::size_t failing = 0;
  for (const TrendLine& line : trend.lines) failing += line.firstFailure ? 1 : 0;
  std::fprintf(stderr,
               "%zu line%s over %zu build%s: %zu failing now, %zu drifted; trend: %s/index.html\n",
               trend.lines.size(), trend.lines.size() == 1 ? "" : "s", builds,
               builds == 1 ? "" : "s", failing, drifted, logText(command.output).c_str());
  // Failing lines are told in the summary but do not change the status; drift alone does.
  return drifted > 0 ? kStatusDrifted : kStatusTrendWritten;
}

}  // namespace jbmcheck::campaign
