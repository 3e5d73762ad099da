// The one place that writes a campaign's outputs to disk: the files of its
// report (as the campaign runs, in a merge, and with --explain) and of a
// comparison, each into the fresh folder of output_folder.h; and the reader
// of a report's copies (its plot and diagnostics copies, its pages), each
// checked against its row.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/export/report_copies.h"
#include "campaign/export/xml_text.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The names a report's folder holds (kReportEntryNames: its files, and the
// folders of its copies), and of them the files that every
// version wrote (kReportFileNames; results.xml came after the report's
// marker), by which a report of a version before the marker is known.
inline constexpr const char* kReportFileNames[] = {"results.csv", "results.json", "index.html"};
inline constexpr const char* kReportEntryNames[] = {"results.csv", "results.json", "index.html",
                                                    "results.xml", "plots",        "diagnostics",
                                                    "conditions"};

// How the temporaries of the report's files begin while they are written.
inline constexpr const char* kReportTemporaryPrefix = ".jbmcheck-campaign.";

// A report's copies (plotCopyName, diagnosticsCopyName) are kept as gzip
// data (gzip_text.h): they are read inflated, and what a report records of a
// copy (its heading, its SHA-256) is of its text, not of the compressed
// bytes, so that any zlib that writes the same text writes the same record.
// A report of a version before the compression holds the copies as text,
// under their names without ".gz"; they are read where the gzip file is
// absent.

// Reads the plot copy of `row` in the report folder `dir`: its text
// (inflated) into `text`, and its rows into `rows` where that is given. Returns false, with
// `error` naming the file, when it cannot be read (or its rows are no plot
// data) or its heading names another condition than `row` (or none): a copy
// put in another's place; or, where the report records its copies' SHA-256
// (row.copiesRecorded), when the bytes are not those recorded
// (row.plotSha256): a copy changed after its heading.
bool readPlotCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                  std::vector<PlotRow>* rows, std::string& error);

// Reads the diagnostics copy of `row` in the report folder `dir`: its bytes
// into `text` and the diagnostics, their timeline included, into
// `diagnostics`. Returns false, with `error` naming the file, when it cannot
// be read or names another condition than `row`, or, as readPlotCopy, is
// not the copy recorded (row.diagnosticsSha256).
bool readDiagnosticsCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                         Diagnostics& diagnostics, std::string& error);

// Reads the page of `row` in the report folder `dir` (conditionPageName)
// into `text`. Returns false, with `error` naming the file, when it cannot
// be read or is not the page the report recorded for `row`.
bool readConditionPage(const std::string& dir, const ConditionResult& row, std::string& text,
                       std::string& error);

// Writes `text` as the new file `name` (relative, e.g. plotCopyName(7); one
// folder deep at most) of the fresh report folder `dir`, the folder it goes
// into made when missing, without flushing it to disk: the report is made
// durable once, whole, when it is put in place (OutputFolder::putInPlace). A
// signal noted (interrupted(), runner.h) fails it, "FILE: interrupted".
// Nothing else holds the folder until the report is put in place whole
// (output_folder.h), which a reader sees only then; several threads may write
// files at once. Returns false, with `error` set
// (the file and the system's reason), when it cannot be written. A campaign writes each condition's
// copies and page so as the condition finishes, keeping no more of it than its row.
bool writeReportFile(const std::string& dir, const std::string& name, std::string_view text,
                     std::string& error);

// writeReportFile of a copy's `text` (plotCopyText, diagnosticsCopyText) as
// the gzip data a report keeps (gzipText), under `name` (plotCopyName,
// diagnosticsCopyName).
bool writeReportCopy(const std::string& dir, const std::string& name, std::string_view text,
                     std::string& error);

// What a file's text is handed to in parts as it is made: false once a part
// could not be written.
using ReportSink = std::function<bool(std::string_view)>;

// writeReportFile of a text made in parts: `produce` hands each part to the
// sink as it makes it, so that the whole text is never held, and returns
// false to stop, when the sink did or for a reason of its own. Returns false
// when `produce` does or the file cannot be written, with `error` the file
// and the system's reason where a write failed, and otherwise as `produce`
// left it.
bool writeReportFile(const std::string& dir, const std::string& name,
                     const std::function<bool(const ReportSink&)>& produce, std::string& error);

// Writes results.csv, results.json, results.xml (its test cases' properties
// where `junitProperties` puts them), the two files the condition pages
// share (conditions/condition.css and conditions/condition.js, where there is
// a condition: html_report.h) and index.html into `dir` from the rows
// of `results` (their plot rows and timelines may be freed).
// With --explain (results.explain, one condition), index.html is that
// condition's page (renderExplainPage), its plot rows and timeline read back
// from the copies in `dir` where they were freed. Returns false, with
// `error` naming the file, when a file cannot be written or a copy read.
bool writeReportIndex(const std::string& dir, const CampaignResults& results,
                      JunitProperties junitProperties, std::string& error);

// The page of condition k of `results` (renderConditionPage), its neighbours
// the conditions before and after it in `results`.
std::string conditionPageOf(const CampaignResults& results, std::size_t k);

}  // namespace jbmcheck::campaign
