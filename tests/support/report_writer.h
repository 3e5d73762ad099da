// A campaign's report written in one go, for the tests that need a report on
// disk to read back (a merge's shards, a comparison's sides): results.csv,
// results.json, index.html, results.xml, the plot and diagnostics copies (gzip data) and
// the conditions' pages, each as the campaign writes it, all put in place
// together by report/replace_files.h. The campaign itself writes each file
// as its condition finishes (campaign/output/report_files.h).
#pragma once

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/report_copies.h"
#include "campaign/export/results_csv.h"
#include "campaign/export/results_json.h"
#include "campaign/export/results_xml.h"
#include "campaign/output/gzip_text.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "campaign/records/results.h"
#include "report/replace_files.h"

namespace jbmcheck::testing_support {

// `text` as a report keeps a copy (gzipText): what a test writes where a
// copy goes.
inline std::string gzipped(std::string_view text) {
  std::string data;
  std::string error;
  campaign::gzipText(text, data, error);
  return data;
}

// The text of gzip data `data` (a copy as a report keeps it); empty where it
// is no gzip data.
inline std::string gunzipped(std::string_view data) {
  std::string text;
  std::string error;
  if (!campaign::gunzipText(data, campaign::kCopyTextBound, text, error)) return "";
  return text;
}

// Writes the report of `results` into `dir` (made when missing), with
// `plotTexts[k]` (condition k's plot copy as plotCopyText makes it, empty
// when it has none) as its plot copy, and the diagnostics of each condition
// that has them as their copy: `diagnosticsTexts[k]` as diagnosticsCopyText
// (results_json.h) made it, or rendered anew when that is empty. Every file
// is written in full to a temporary first and all are renamed into place at
// the end, each old file kept aside until the last rename succeeded: a
// failure leaves the old files. Returns false, with `error` set (the file
// and the system's reason), when a file cannot be written or put in place.
inline bool writeReportFiles(const std::string& dir, const campaign::CampaignResults& results,
                             const std::vector<std::string>& plotTexts,
                             const std::vector<std::string>& diagnosticsTexts, std::string& error) {
  using namespace campaign;
  std::error_code made;
  for (const char* folder : {"/plots", "/diagnostics", "/conditions"}) {
    std::filesystem::create_directories(dir + folder, made);
    if (made) {
      error = dir + folder + ": " + made.message();
      return false;
    }
  }
  // The copies first, so that results.json records the SHA-256 of each as
  // the campaign does. Each text stays where it is while the list of files
  // views it; the plot copies and the kept diagnostics are viewed where the
  // caller holds them.
  CampaignResults recorded = results;
  std::vector<NewFile> copies;
  std::deque<std::string> compressed;
  for (std::size_t k = 0; k < results.conditions.size() && k < plotTexts.size(); ++k) {
    if (!plotTexts[k].empty()) {
      copies.push_back({dir + "/" + plotCopyName(results.conditions[k].position),
                        compressed.emplace_back(gzipped(plotTexts[k]))});
      recorded.conditions[k].plotSha256 = sha256Hex(plotTexts[k]);
    }
  }
  std::deque<std::string> renderedDiagnostics;
  for (std::size_t k = 0; k < results.conditions.size(); ++k) {
    const ConditionResult& condition = results.conditions[k];
    if (!condition.diagnostics) continue;
    const bool kept = k < diagnosticsTexts.size() && !diagnosticsTexts[k].empty();
    std::string_view text;
    if (kept) {
      text = diagnosticsTexts[k];
    } else {
      text = renderedDiagnostics.emplace_back(diagnosticsCopyText(
          condition.position, condition.name, renderDiagnosticsJson(*condition.diagnostics, {})));
    }
    copies.push_back({dir + "/" + diagnosticsCopyName(condition.position),
                      compressed.emplace_back(gzipped(text))});
    recorded.conditions[k].diagnosticsSha256 = sha256Hex(text);
  }
  std::deque<std::string> pages;
  for (std::size_t k = 0; k < results.conditions.size(); ++k) {
    copies.push_back({dir + "/" + conditionPageName(results.conditions[k].position),
                      pages.emplace_back(conditionPageOf(results, k))});
    recorded.conditions[k].pageSha256 = sha256Hex(pages.back());
  }
  const std::string csv = renderResultsCsv(recorded);
  const std::string json = renderResultsJson(recorded);
  const std::string html = renderIndexPage(recorded);
  const std::string xml = renderResultsXml(recorded, JunitProperties::systemOut);
  std::vector<NewFile> files = {{dir + "/results.csv", csv},
                                {dir + "/results.json", json},
                                {dir + "/index.html", html},
                                {dir + "/results.xml", xml}};
  files.insert(files.end(), copies.begin(), copies.end());
  ReplaceFailure failure;
  if (replaceFiles(files, kReportTemporaryPrefix, failure)) return true;
  error = files[failure.file].name + ": " + std::strerror(failure.error);
  return false;
}

}  // namespace jbmcheck::testing_support
