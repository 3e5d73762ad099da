#include "campaign/compare/compare_outputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "campaign/output/report_files.h"
#include "campaign/records/visible_text.h"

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

// The names a comparison's folder may hold: its files, the marker of
// output_folder.h, and what an interrupted writer of it left.
bool holdsOnlyAComparison(const std::string& folder, std::string& other) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return true;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kReportMarkerName ||
        name.rfind(kReportTemporaryPrefix, 0) == 0 ||
        std::find(std::begin(kComparisonFileNames), std::end(kComparisonFileNames), name) !=
            std::end(kComparisonFileNames)) {
      continue;
    }
    other = name;
    break;
  }
  closedir(dir);
  return other.empty();
}

// Opens and locks the comparison's folder; false, with the message printed
// (`after` ending it), when it is refused.
bool openComparisonFolder(OutputFolder& folder, const CompareSettings& settings,
                          const std::vector<std::string>& inputs, const char* after) {
  std::string error;
  // The folder's own check of what it holds knows a campaign's report; a
  // comparison's is checked here, once the folder is locked.
  if (!folder.open(settings.output, true, inputs, error)) {
    std::fprintf(stderr, "jbmcheck-campaign: %s; %s\n", logText(error).c_str(), after);
    return false;
  }
  std::string other;
  if (!settings.force && !holdsOnlyAComparison(settings.output, other)) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: output folder %s: it holds files that are not a "
                 "comparison's ('%s'); --force replaces them with the comparison, deleting "
                 "them; %s\n",
                 logText(settings.output).c_str(), logText(other).c_str(), after);
    return false;
  }
  return true;
}

bool readSide(const char* side, const std::string& folder, ComparedReport& report) {
  std::string error;
  if (readComparedReport(folder, report, error)) return true;
  std::fprintf(stderr, "jbmcheck-campaign: %s report: %s\n", side, logText(error).c_str());
  return false;
}

// Compares the two reports, writes the comparison into `folder` and puts it
// in place, and prints its lines; returns its status.
int writeComparison(OutputFolder& folder, const CompareSettings& settings,
                    ComparedCampaigns& compared) {
  compared.commandLine = settings.commandLine;
  compared.comparison = compareCampaigns(compared.baseline.results, compared.candidate.results,
                                         settings.tolerances, settings.notes);
  const Comparison& comparison = compared.comparison;
  std::string error;
  if (!writeComparisonFiles(folder.newReport(), compared, error) || !folder.putInPlace(error)) {
    std::fprintf(stderr, "jbmcheck-campaign: no comparison written: %s\n", logText(error).c_str());
    return kStatusNotCompared;
  }
  if (!comparison.checkerDifference.empty()) {
    std::fprintf(stderr, "warning: %s; a change may be the checker's, not the codec's\n",
                 logText(comparison.checkerDifference).c_str());
  }
  for (const std::string& line :
       regressionLines(comparison, compared.baseline.results, compared.candidate.results)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fprintf(stderr, "%s; comparison: %s/index.html\n", summaryText(comparison.summary).c_str(),
               logText(settings.output).c_str());
  return comparison.summary.regressed > 0 ? kStatusRegressed : kStatusNoRegression;
}

// Whether `path` is `folder` or lies in it, through symlinks.
bool liesIn(const std::string& path, const std::string& folder) {
  char* realPath = realpath(path.c_str(), nullptr);
  char* realFolder = realpath(folder.c_str(), nullptr);
  bool inside = false;
  if (realPath != nullptr && realFolder != nullptr) {
    const std::string p = realPath;
    const std::string f = realFolder;
    inside = p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                        (f == "/" || p[f.size()] == '/'));
  }
  std::free(realPath);
  std::free(realFolder);
  return inside;
}

}  // namespace

int compareReports(const CompareSettings& settings) {
  OutputFolder folder;
  if (!openComparisonFolder(folder, settings, {settings.baseline, settings.candidate},
                            "nothing compared")) {
    return kStatusUsage;
  }
  ComparedCampaigns compared;
  if (!readSide("baseline", settings.baseline, compared.baseline) ||
      !readSide("candidate", settings.candidate, compared.candidate)) {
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
  if (!readSide("baseline", settings.baseline, baseline_)) {
    status = kStatusNotCompared;
    return false;
  }
  struct stat found {};
  reportExisted_ = stat(reportFolder.c_str(), &found) == 0;
  reportDevice_ = found.st_dev;
  reportInode_ = found.st_ino;
  return true;
}

int BaselineComparison::finish(int campaignStatus) {
  // A report is put in place as a new folder: the same folder means none was.
  struct stat found {};
  if (stat(reportFolder_.c_str(), &found) != 0 ||
      (reportExisted_ && found.st_dev == reportDevice_ && found.st_ino == reportInode_)) {
    return campaignStatus;
  }
  ComparedCampaigns compared;
  compared.baseline = std::move(baseline_);
  settings_.candidate = reportFolder_;
  if (!readSide("candidate", reportFolder_, compared.candidate)) return kStatusNotCompared;
  return writeComparison(folder_, settings_, compared);
}

}  // namespace jbmcheck::campaign
