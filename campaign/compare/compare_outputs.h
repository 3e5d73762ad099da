// The comparison of two campaigns' reports as commands:
// `jbmcheck-campaign --compare BASELINE CANDIDATE` and a campaign run with
// `--baseline DIR`; and the writer of the comparison's folder they share.
// What is compared is compare.h's; what is read of each side,
// compared_reports.h; the files, comparison_exports.h (comparison.csv,
// comparison.json, comparison.xml) and comparison_page.h (index.html).
//
// Like a campaign's report, the comparison's folder is replaced as a whole
// (output_folder.h): its files are written by the writer of the report's
// files (report_files.h) into a fresh folder beside it, which then takes its
// place, so that a reader sees the old comparison or the new one, never a
// part. The page is written as it is made, a pair's section at a time from
// that pair's plot and diagnostics copies, so that a comparison holds no
// more than two conditions' plots and timelines at once however many it
// compares.
#pragma once

#include <sys/types.h>

#include <string>

#include "campaign/compare/compare.h"
#include "campaign/compare/compared_reports.h"
#include "campaign/compare/comparison_exports.h"
#include "campaign/compare/comparison_page.h"
#include "campaign/output/output_folder.h"
#include "campaign/records/exit_status.h"

namespace jbmcheck::campaign {

// The names of a comparison's folder: its files and the folder of its pair
// pages (pairPageName, comparison_page.h).
inline constexpr const char* kComparisonFileNames[] = {"comparison.csv", "comparison.json",
                                                       "comparison.xml", "index.html", "pairs"};
// What a comparison's folder holds, by which it is replaced without --force:
// those names, pairs/ the pair pages alone, with or without the marker.
inline constexpr OutputContents kComparisonContents{
    "a comparison's", "comparison", kComparisonFileNames, {}};

// Writes comparison.csv, comparison.json, comparison.xml, index.html and a
// page per pair (pairs/NNNNNN.html) into the fresh folder `dir`
// (writeReportFile, report_files.h), reading the copies of each pair as its
// page is written. Returns false, with
// `error`, when a copy cannot be read or a file written; the files are then
// unspecified (the caller's fresh folder is removed).
bool writeComparisonFiles(const std::string& dir, const ComparedCampaigns& compared,
                          std::string& error);

struct CompareSettings {
  std::string baseline;  // the folders of the two reports
  std::string candidate;
  std::string output;  // the comparison's folder
  bool force = false;  // replace an output folder that holds other files
  // Compare a side that is a partial merge (--allow-partial), with a
  // warning; otherwise such a side is not compared.
  bool allowPartial = false;
  Tolerances tolerances;
  NoteRules notes;
  std::string commandLine;
  JunitProperties junitProperties = JunitProperties::systemOut;  // of comparison.xml
};

// --compare: locks both reports for reading (ReportReadLock) and reads them,
// writes the comparison into its folder, and prints on standard error a
// warning where the checkers differ or, with allowPartial, a side is a
// partial merge, a line per
// regression (regressionLines) and the summary ("...; comparison:
// OUT/index.html"). Returns the comparison's exit status (exit_status.h):
// kStatusNotCompared, nothing written, where a side is a partial merge
// (results.json's "partial") and allowPartial is not set, since its missing
// shards' conditions would show as removed or added, not as what they are.
int compareReports(const CompareSettings& settings);

// The folder --baseline writes its comparison into, beside the report:
// `reportFolder` (its trailing slashes left out) and "-compare".
std::string baselineComparisonFolder(const std::string& reportFolder);

// --baseline: a comparison of the campaign's report with an earlier one.
// prepare() comes before any run, so that a baseline that cannot be read or
// a comparison folder that is refused costs no run; finish() after the
// campaign has written its report.
class BaselineComparison {
 public:
  BaselineComparison() = default;
  BaselineComparison(const BaselineComparison&) = delete;
  BaselineComparison& operator=(const BaselineComparison&) = delete;

  // Refuses a baseline that is the report's folder or lies in it, by device
  // and inode (the report replaces it), opens and locks the comparison's
  // folder, settings.output, and locks the baseline for reading
  // (ReportReadLock) until the object goes, so that no campaign replaces it
  // while its copies are still to be read after the runs, then reads it.
  // Returns true to go on; otherwise false with `status` the exit status to
  // end with (kStatusNotCompared: the baseline cannot be read, is being
  // written, or is a partial merge without allowPartial; kStatusUsage:
  // refused), its message printed.
  bool prepare(const CompareSettings& settings, const std::string& reportFolder, int& status);

  // When the campaign put a new report in place (its folder is another than
  // at prepare()), locks it for reading, compares it with the baseline and
  // returns the comparison's status; otherwise returns `campaignStatus`,
  // comparing nothing. `reportId` is the id of the report the campaign
  // wrote: a report of another id at the path was put there by another
  // campaign after this one let go of its folder, and is not compared
  // (kStatusNotCompared). REQUIRES: prepare() returned true.
  int finish(int campaignStatus, const std::string& reportId);

 private:
  CompareSettings settings_;
  std::string reportFolder_;
  ReportReadLock baselineLock_;
  ComparedReport baseline_;
  OutputFolder folder_;
  bool reportExisted_ = false;
  dev_t reportDevice_ = 0;
  ino_t reportInode_ = 0;
};

}  // namespace jbmcheck::campaign
