#include "campaign/output/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "campaign/conditions/regular_file.h"
#include "campaign/conditions/sha256.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_csv.h"
#include "campaign/export/results_json.h"
#include "campaign/export/results_xml.h"
#include "campaign/output/gzip_text.h"
#include "campaign/pages/html_report.h"
#include "campaign/records/escaped_bytes.h"
#include "campaign/run/checker_output.h"
#include "campaign/run/runner.h"

namespace jbmcheck::campaign {

namespace {

// A condition as a copy names it: "position 7: NAME", the name's bytes as
// they are (the message that holds it escapes it once, as it goes out).
std::string described(std::size_t position, const std::string& name) {
  return "position " + std::to_string(position) + ": " + name;
}

// The condition a plot copy's heading "# position 7: NAME" names, described
// as above; the heading after its "# " where the name is no escape.
std::string describedHeading(const std::string& heading) {
  const std::string text = heading.substr(std::string_view("# ").size());
  const std::size_t colon = text.find(": ");
  std::string name;
  if (colon == std::string::npos || !bytesUnescaped(text.substr(colon + 2), name)) return text;
  return text.substr(0, colon + 2) + name;
}

// Whether `text`, the bytes read of `file`, a copy of `row`, are those the
// report recorded for it (`recorded`, its SHA-256), where the report
// records its copies'. False, with `error` naming the file, otherwise: a
// heading checks only which condition a copy names, not what follows it.
bool isRecordedCopy(const std::string& file, std::string_view text, const ConditionResult& row,
                    const std::string& recorded, std::string& error) {
  if (!row.copiesRecorded) return true;
  const std::string of = " for " + described(row.position, row.name);
  if (recorded.empty()) {
    error = file + ": its report's results.json records no such copy" + of;
    return false;
  }
  if (sha256Hex(text) == recorded) return true;
  error =
      file + " is not the copy its report's results.json records" + of + " (its SHA-256 differs)";
  return false;
}

// Reads the copy `name` (plotCopyName, diagnosticsCopyName: gzip data) of the
// report folder `dir`, inflated, into `text`, `file` the path it names.
// A report of a version before its copies were compressed holds them as
// text, under the name without ".gz": read as it is where the gzip file is
// absent. False, with `error` "cannot read FILE" and the reason, when
// neither can be read or the gzip data is corrupt or inflates past
// kCopyTextBound.
bool readCopyText(const std::string& dir, const std::string& name, std::string& file,
                  std::string& text, std::string& error) {
  file = dir + "/" + name;
  constexpr std::string_view kGz = ".gz";
  const std::string earlier = file.substr(0, file.size() - kGz.size());
  std::string reason;
  if (!stampOfPath(file).exists && stampOfPath(earlier).exists) {
    if (readRegularFile(earlier, text, reason)) {
      file = earlier;
      return true;
    }
    error = cannotReadText(earlier, reason);
    return false;
  }
  std::string data;
  if (!readRegularFile(file, data, reason)) {
    error = cannotReadText(file, reason);
    return false;
  }
  if (!gunzipText(data, kCopyTextBound, text, reason)) {
    error = "cannot read " + file + ": " + reason;
    return false;
  }
  return true;
}

// The page index.html holds: the table of the conditions; with --explain,
// the page of its one condition, whose plot rows and timeline, freed once
// its condition page was written, are read back from the copies in `dir`.
// False, with `error` naming the copy, when one cannot be read.
bool indexPageOf(const std::string& dir, const CampaignResults& results, std::string& page,
                 std::string& error) {
  if (!results.explain || results.conditions.size() != 1) {
    page = renderIndexPage(results);
    return true;
  }
  ConditionResult condition = results.conditions.front();
  std::string text;
  if (condition.hasPlot && condition.plot.empty() &&
      !readPlotCopy(dir, condition, text, &condition.plot, error)) {
    return false;
  }
  if (condition.diagnostics) {
    Diagnostics copy;
    if (!readDiagnosticsCopy(dir, condition, text, copy, error)) return false;
    condition.diagnostics->timeline = std::move(copy.timeline);
  }
  page = renderExplainPage(results, condition);
  return true;
}

// The files the condition pages share (kConditionSharedNames), written once
// into their folder: by every report that holds a condition, a merge's its
// own (a shard's are not copied), and with --explain, whose index.html links
// them there too.
bool writeConditionShared(const std::string& dir, const CampaignResults& results,
                          std::string& error) {
  if (results.conditions.empty()) return true;
  const std::string folder(kConditionsFolder);
  return writeReportFile(dir, folder + std::string(kConditionStyleName), conditionStyleSheet(),
                         error) &&
         writeReportFile(dir, folder + std::string(kConditionScriptName), conditionScript(), error);
}

}  // namespace

bool readPlotCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                  std::vector<PlotRow>* rows, std::string& error) {
  std::string file;
  if (!readCopyText(dir, plotCopyName(row.position), file, text, error)) return false;
  if (rows != nullptr && !parsePlotData(text, *rows)) {
    error = cannotReadText(file, "");
    return false;
  }
  const std::string heading = firstLine(text);
  const std::string expected = plotCopyHeading(row.position, row.name);
  if (heading == expected) return isRecordedCopy(file, text, row, row.plotSha256, error);
  constexpr std::string_view kNaming = "# position ";
  if (heading.rfind(kNaming, 0) == 0) {
    error = file + " names " + describedHeading(heading) + " instead of " +
            described(row.position, row.name);
  } else {
    error = file + " names no condition; its row is " + described(row.position, row.name);
  }
  return false;
}

bool readDiagnosticsCopy(const std::string& dir, const ConditionResult& row, std::string& text,
                         Diagnostics& diagnostics, std::string& error) {
  std::string file;
  std::size_t position = 0;
  std::string name;
  if (!readCopyText(dir, diagnosticsCopyName(row.position), file, text, error)) return false;
  if (!parseDiagnosticsCopy(text, position, name, diagnostics, error)) {
    error = cannotReadText(file, "");
    return false;
  }
  if (position != row.position || name != row.name) {
    error = file + " names " + described(position, name) + " instead of " +
            described(row.position, row.name);
    return false;
  }
  return isRecordedCopy(file, text, row, row.diagnosticsSha256, error);
}

bool readConditionPage(const std::string& dir, const ConditionResult& row, std::string& text,
                       std::string& error) {
  const std::string file = dir + "/" + conditionPageName(row.position);
  std::string reason;
  if (!readRegularFile(file, text, reason)) {
    error = cannotReadText(file, reason);
    return false;
  }
  return isRecordedCopy(file, text, row, row.pageSha256, error);
}

// The folder is the fresh one of the new report: no file of the name exists,
// and no reader sees the folder before every file is complete, so the file
// is written in place. This holds no state of the process's, so that threads
// may write files side by side.
bool writeReportFile(const std::string& dir, const std::string& name,
                     const std::function<bool(const ReportSink&)>& produce, std::string& error) {
  const std::string path = dir + "/" + name;
  for (std::size_t slash = dir.size(); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      error = folder + ": " + std::strerror(errno);
      return false;
    }
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int failure = 0;
  const auto writeAll = [&](std::string_view text) {
    // A signal stops the writing of the report (stopOnSignals, runner.h),
    // however many files are left: it is removed whole, and the old one
    // stays.
    if (interrupted()) {
      failure = EINTR;
      return false;
    }
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote = write(fd, text.data() + at, text.size() - at);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        failure = wrote < 0 ? errno : ENOSPC;
        return false;
      }
      at += static_cast<std::size_t>(wrote);
    }
    return true;
  };
  if (!produce(writeAll)) {
    if (failure == EINTR) {
      error = path + ": interrupted";
    } else if (failure != 0) {
      error = path + ": " + std::strerror(failure);
    }
    close(fd);
    return false;
  }
  // Not flushed here: the report is made durable once, whole, before it
  // takes the folder's place (OutputFolder::putInPlace), which is far
  // cheaper on a disk than a flush per file.
  if (close(fd) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool writeReportFile(const std::string& dir, const std::string& name, std::string_view text,
                     std::string& error) {
  return writeReportFile(
      dir, name, [&](const ReportSink& sink) { return sink(text); }, error);
}

bool writeReportCopy(const std::string& dir, const std::string& name, std::string_view text,
                     std::string& error) {
  std::string data;
  if (!gzipText(text, data, error)) {
    error = dir + "/" + name + ": cannot compress: " + error;
    return false;
  }
  return writeReportFile(dir, name, data, error);
}

bool writeReportIndex(const std::string& dir, const CampaignResults& results,
                      JunitProperties junitProperties, std::string& error) {
  std::string page;
  // One after the other, each text freed before the next is made: the report
  // folder is fresh, and only put in place once all are written.
  return writeReportFile(dir, "results.csv", renderResultsCsv(results), error) &&
         writeReportFile(
             dir, "results.json",
             [&](const ReportSink& sink) {
               // In parts: the whole text takes some 2.4 KB a condition.
               return writeResultsJson(results, sink);
             },
             error) &&
         writeReportFile(dir, "results.xml", renderResultsXml(results, junitProperties), error) &&
         writeConditionShared(dir, results, error) && indexPageOf(dir, results, page, error) &&
         writeReportFile(dir, "index.html", page, error);
}

std::string conditionPageOf(const CampaignResults& results, std::size_t k) {
  PageNeighbours neighbours;
  if (k > 0) neighbours.previous = results.conditions[k - 1].position;
  if (k + 1 < results.conditions.size()) neighbours.next = results.conditions[k + 1].position;
  return renderConditionPage(results, results.conditions[k], neighbours);
}

}  // namespace jbmcheck::campaign
