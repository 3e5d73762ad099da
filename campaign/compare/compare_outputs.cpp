#include "campaign/compare/compare_outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "campaign/output/report_files.h"
#include "campaign/records/visible_text.h"
#include "campaign/run/runner.h"

namespace jbmcheck::campaign {

bool writeComparisonFiles(const std::string& dir, const ComparedCampaigns& compared,
                          std::string& error) {
  if (!writeReportFile(dir, kComparisonFileNames[0], renderComparisonCsv(compared), error) ||
      !writeReportFile(dir, kComparisonFileNames[1], renderComparisonJson(compared), error) ||
      !writeReportFile(dir, kComparisonFileNames[2], renderComparisonXml(compared), error)) {
    return false;
  }
  const std::vector<std::size_t> order = comparisonPageOrder(compared.comparison);
  if (!writeReportFile(
          dir, kComparisonFileNames[3],
          [&](const ReportSink& write) {
            return write(renderComparisonPageHead(compared)) && write(renderComparisonPageEnd());
          },
          error)) {
    return false;
  }
  // A page per pair, written as its copies are read, so that no more than
  // one pair's drawings are held; a copy that cannot be read stops the
  // comparison with `error` naming it.
  ConditionDrawing baseline;
  ConditionDrawing candidate;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const PairComparison& pair = compared.comparison.pairs[order[n]];
    const bool before = pair.baseline != kNoCondition;
    const bool after = pair.candidate != kNoCondition;
    if ((before && !readConditionDrawing(compared.baseline, pair.baseline, baseline, error)) ||
        (after && !readConditionDrawing(compared.candidate, pair.candidate, candidate, error)) ||
        !writeReportFile(dir, pairPageName(n),
                         renderPairPage(compared, order, n, before ? &baseline : nullptr,
                                        after ? &candidate : nullptr),
                         error)) {
      return false;
    }
  }
  return true;
}

namespace {

// Opens and locks the comparison's folder; false, with the message printed
// (`after` ending it), when it is refused. From here to the end a signal is
// noted and stops the comparison (stopOnSignals), so that the fresh folder
// is removed.
bool openComparisonFolder(OutputFolder& folder, const CompareSettings& settings,
                          const std::vector<std::string>& inputs, const char* after) {
  stopOnSignals();
  std::string error;
  if (!folder.open(settings.output, settings.force, inputs, error, kComparisonContents)) {
    std::fprintf(stderr, "jbmcheck-campaign: %s; %s\n", logText(error).c_str(), after);
    return false;
  }
  const std::string restored = folder.restoredWarning();
  if (!restored.empty()) std::fprintf(stderr, "warning: %s\n", logText(restored).c_str());
  return true;
}

// Locks the report of `side` in `folder` for reading (ReportReadLock): a
// campaign that replaced it while the comparison read it would leave the
// comparison the numbers of one report beside the copies of another.
bool lockSide(const char* side, const std::string& folder, ReportReadLock& lock) {
  std::string error;
  if (lock.lock(folder, error)) return true;
  std::fprintf(stderr, "jbmcheck-campaign: %s report %s: %s\n", side, logText(folder).c_str(),
               logText(error).c_str());
  return false;
}

// Reads a side; false, with the message printed, when it cannot be read or
// is a partial merge that `allowPartial` does not let in.
bool readSide(const char* side, const std::string& folder, bool allowPartial,
              ComparedReport& report) {
  std::string error;
  if (!readComparedReport(folder, report, error)) {
    std::fprintf(stderr, "jbmcheck-campaign: %s report: %s\n", side, logText(error).c_str());
    return false;
  }
  if (!report.results.partial || allowPartial) return true;
  // Its missing shards' conditions would pass for removed or added ones.
  std::string shards;
  for (const std::size_t k : report.results.missingShards) {
    shards += (shards.empty() ? "" : ", ") + std::to_string(k);
  }
  std::fprintf(stderr,
               "jbmcheck-campaign: %s report: %s/results.json is a partial merge, without "
               "shards %s of its campaign; --allow-partial compares it; nothing compared\n",
               side, logText(folder).c_str(), shards.c_str());
  return false;
}

// Compares the two reports, writes the comparison into `folder` and puts it
// in place, and prints its lines; returns its status.
int writeComparison(OutputFolder& folder, const CompareSettings& settings,
                    ComparedCampaigns& compared) {
  compared.commandLine = settings.commandLine;
  compared.junitProperties = settings.junitProperties;
  compared.comparison = compareCampaigns(compared.baseline.results, compared.candidate.results,
                                         settings.tolerances, settings.notes);
  const Comparison& comparison = compared.comparison;
  std::string error;
  if (!writeComparisonFiles(folder.newReport(), compared, error) || !folder.putInPlace(error)) {
    if (interrupted()) {
      std::fputs("jbmcheck-campaign: interrupted, no comparison written\n", stderr);
      return kStatusInterrupted;
    }
    std::fprintf(stderr, "jbmcheck-campaign: no comparison written: %s\n", logText(error).c_str());
    return kStatusNotCompared;
  }
  if (!comparison.checkerDifference.empty()) {
    std::fprintf(stderr, "warning: %s; a change may be the checker's, not the codec's\n",
                 logText(comparison.checkerDifference).c_str());
  }
  if (!comparison.partialSides.empty()) {
    std::fprintf(stderr, "warning: %s\n", logText(comparison.partialSides).c_str());
  }
  for (const std::string& line :
       regressionLines(comparison, compared.baseline.results, compared.candidate.results)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fprintf(stderr, "%s; comparison: %s/index.html\n", summaryText(comparison.summary).c_str(),
               logText(settings.output).c_str());
  return comparison.summary.regressed > 0 ? kStatusRegressed : kStatusNoRegression;
}

// Whether `path` is the folder `folder` or lies in it, compared by device
// and inode from `path` up to the root: a bind mount or a symlink gives a
// folder another path.
bool liesIn(const std::string& path, const std::string& folder) {
  struct stat target {};
  if (stat(folder.c_str(), &target) != 0) return false;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string at = real;
  std::free(real);
  for (;;) {
    struct stat found {};
    if (stat(at.c_str(), &found) == 0 && found.st_dev == target.st_dev &&
        found.st_ino == target.st_ino) {
      return true;
    }
    if (at == "/") return false;
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

}  // namespace

int compareReports(const CompareSettings& settings) {
  OutputFolder folder;
  if (!openComparisonFolder(folder, settings, {settings.baseline, settings.candidate},
                            "nothing compared")) {
    return kStatusUsage;
  }
  ReportReadLock baselineLock;
  ReportReadLock candidateLock;
  if (!lockSide("baseline", settings.baseline, baselineLock) ||
      !lockSide("candidate", settings.candidate, candidateLock)) {
    return kStatusNotCompared;
  }
  ComparedCampaigns compared;
  if (!readSide("baseline", settings.baseline, settings.allowPartial, compared.baseline) ||
      !readSide("candidate", settings.candidate, settings.allowPartial, compared.candidate)) {
    return kStatusNotCompared;
  }
  return writeComparison(folder, settings, compared);
}

std::string baselineComparisonFolder(const std::string& reportFolder) {
  std::string folder = reportFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "-compare";
}

bool BaselineComparison::prepare(const CompareSettings& settings, const std::string& reportFolder,
                                 int& status) {
  settings_ = settings;
  reportFolder_ = reportFolder;
  if (liesIn(settings.baseline, reportFolder)) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: --baseline %s is the output folder or lies in it, which the "
                 "new report replaces; nothing run\n",
                 logText(settings.baseline).c_str());
    status = kStatusUsage;
    return false;
  }
  if (!openComparisonFolder(folder_, settings, {settings.baseline, reportFolder}, "nothing run")) {
    status = kStatusUsage;
    return false;
  }
  // Held to the end, the pairs' copies read after the runs included.
  if (!lockSide("baseline", settings.baseline, baselineLock_) ||
      !readSide("baseline", settings.baseline, settings.allowPartial, baseline_)) {
    status = kStatusNotCompared;
    return false;
  }
  struct stat found {};
  reportExisted_ = stat(reportFolder.c_str(), &found) == 0;
  reportDevice_ = found.st_dev;
  reportInode_ = found.st_ino;
  return true;
}

int BaselineComparison::finish(int campaignStatus, const std::string& reportId) {
  // A report is put in place as a new folder: the same folder means none was.
  struct stat found {};
  if (stat(reportFolder_.c_str(), &found) != 0 ||
      (reportExisted_ && found.st_dev == reportDevice_ && found.st_ino == reportInode_)) {
    return campaignStatus;
  }
  ComparedCampaigns compared;
  compared.baseline = std::move(baseline_);
  settings_.candidate = reportFolder_;
  // Between the campaign's letting go of its folder and this lock another
  // campaign may have replaced the report; the id tells.
  ReportReadLock reportLock;
  if (!lockSide("candidate", reportFolder_, reportLock) ||
      !readSide("candidate", reportFolder_, true, compared.candidate)) {
    return kStatusNotCompared;
  }
  if (compared.candidate.results.reportId != reportId) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: candidate report %s: replaced by another report (id %s) "
                 "before it was compared, not the one this campaign wrote (id %s); nothing "
                 "compared\n",
                 logText(reportFolder_).c_str(),
                 logText(compared.candidate.results.reportId).c_str(), logText(reportId).c_str());
    return kStatusNotCompared;
  }
  return writeComparison(folder_, settings_, compared);
}

}  // namespace jbmcheck::campaign
