// The one place that writes a campaign's outputs to disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "campaign/export/report_copies.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The names writeReportFiles writes into its folder (kReportEntryNames: its
// files, and the folders of its copies), and of them the files that every
// version wrote (kReportFileNames; results.xml came after the report's
// marker), by which a report of a version before the marker is known.
inline constexpr const char* kReportFileNames[] = {"results.csv", "results.json", "index.html"};
inline constexpr const char* kReportEntryNames[] = {"results.csv", "results.json", "index.html",
                                                    "results.xml", "plots",        "diagnostics",
                                                    "conditions"};

// How the temporaries of the report's files begin while they are written.
inline constexpr const char* kReportTemporaryPrefix = ".jbmcheck-campaign.";

// Reads the plot copy of `row` in the report folder `dir`: its bytes into
// `text`, and its rows into `rows` where that is given. Returns false, with
// `error` naming the file, when it cannot be read (or its rows are no plot
// data) or its heading names another condition than `row` (or none): a copy
// put in another's place.
bool readPlotCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                  std::vector<PlotRow>* rows, std::string& error);

// Reads the diagnostics copy of `row` in the report folder `dir`: its bytes
// into `text` and the diagnostics, their timeline included, into
// `diagnostics`. Returns false, with `error` naming the file, when it cannot
// be read or names another condition than `row`.
bool readDiagnosticsCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                         Diagnostics& diagnostics, std::string& error);

// Writes `text` as the new file `name` (relative, e.g. plotCopyName(7); one
// folder deep at most) of the fresh report folder `dir`, the folder it goes
// into made when missing, and flushes it to disk. Nothing else holds the
// folder until the report is put in place whole (output_folder.h), which a
// reader sees only then; several threads may write files at once. Returns false, with `error` set
// (the file and the system's reason), when it cannot be written. A campaign writes each condition's
// copies and page so as the condition finishes, keeping no more of it than its row.
bool writeReportFile(const std::string& dir, const std::string& name, std::string_view text,
                     std::string& error);

// Writes results.csv, results.json, results.xml and index.html into `dir`
// from the rows of `results` (their plot rows and timelines may be freed).
bool writeReportIndex(const std::string& dir, const CampaignResults& results, std::string& error);

// The page of condition k of `results` (renderConditionPage), its neighbours
// the conditions before and after it in `results`.
std::string conditionPageOf(const CampaignResults& results, std::size_t k);

// Writes results.csv, results.json, index.html and results.xml into `dir` (made when
// missing), and `plotTexts[k]` (condition k's plot copy as plotCopyText makes
// it, empty when it has none) as its plot copy, and the diagnostics of each
// condition that has them as their copy: `diagnosticsTexts[k]` as
// diagnosticsCopyText (results_json.h) made it of what the diagnostics process
// printed, or rendered anew when that is empty.
// Every file is written in full to a temporary and flushed to disk first, and
// all are renamed into place at the end, each old file kept aside until the
// last rename succeeded (see report/replace_files.h): a campaign that fails or
// is interrupted while writing leaves the old report or the new one, never a
// half-written file nor a mix of both. Returns false, with `error` set (the
// file and the system's reason), when a file cannot be written or put in
// place; the old files are then kept and no new file is left. The campaign
// writes into the fresh folder of output_folder.h, which then replaces the
// output folder whole, so that no file of an earlier report stays.
bool writeReportFiles(const std::string& dir, const CampaignResults& results,
                      const std::vector<std::string>& plotTexts,
                      const std::vector<std::string>& diagnosticsTexts, std::string& error);

}  // namespace jbmcheck::campaign
