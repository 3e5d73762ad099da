/*
 * Turns the events of a campaign's run into report files and terminal output. A run's end stores
 * its plot copy and counts its outcome, diagnostics add a copy of their own, and conditionDone
 * renders the page from the result as it then stands. All files go through writeFile, which
 * remembers one error and lets the run go on, so writeError has to be asked at the end.
 */
#include "campaign/cli/report_observer.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "campaign/cli/gate.h"
#include "campaign/conditions/sha256.h"
#include "campaign/export/report_copies.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "campaign/records/visible_text.h"
#include "campaign/run/checker_output.h"

namespace jbmcheck::campaign {

ReportObserver::ReportObserver(const CampaignResults& results,
                               const std::vector<Condition>& conditions, std::string reportDir)
    : results_(results),
      conditions_(conditions),
      reportDir_(std::move(reportDir)),
      onTerminal_(isatty(STDERR_FILENO) == 1),
      progress_(stderr, onTerminal_, conditions.size()),
      start_(std::chrono::steady_clock::now()) {}

ReportObserver::~ReportObserver() { pthread_mutex_destroy(&writeErrorMutex_); }

void ReportObserver::runsLimited(std::size_t asked, std::size_t allowed) {
  std::fprintf(stderr,
               "warning: %zu runs at once are more than the limit of open files allows; "
               "running %zu at once (ulimit -n raises it)\n",
               asked, allowed);
}

void ReportObserver::runEnded(std::size_t, const ConditionResult& result,
                              const std::string& plotText) {
  if (!plotText.empty()) writeFile(plotCopyName(result.position), plotText, true);
  progress_.count(result.outcome);
  showLive(logLines(result));
}

void ReportObserver::diagnosticsStarting(std::size_t count) { progress_.startDiagnostics(count); }

void ReportObserver::diagnosticsEnded(std::size_t, const ConditionResult& result,
                                      std::size_t firstNewNote, const std::string& copy) {
  if (result.diagnostics) writeFile(diagnosticsCopyName(result.position), copy, true);
  if (!result.diagnosticsError.empty()) {
    // Without this the message would be appended to the progress line. Off a terminal it does
    // nothing, yet the message is still printed there, unlike the log lines.
    progress_.clear();
    std::fprintf(stderr, "jbmcheck-campaign: condition %s: %s\n", logText(result.name).c_str(),
                 logText(result.diagnosticsError).c_str());
  }
  showLive(noteLogLines(result, firstNewNote));
  progress_.countDiagnostics();
}

void ReportObserver::conditionDone(std::size_t k, ConditionResult& result) {
  // The rows of a condition that waited for its diagnostics were freed; its
  // plot copy holds them.
  std::string text;
  std::string error;
  if (result.hasPlot && result.plot.empty() &&
      !readPlotCopy(reportDir_, result, text, &result.plot, error)) {
    // A copy that cannot be read back makes this a condition without a plot, which must be settled
    // before the page is rendered from the result.
    result.hasPlot = false;
  }
  // The neighbours from the conditions: their results may be being written.
  PageNeighbours neighbours;
  // The ends of the list have one neighbour: of three conditions, k = 0 sets only next and k = 2
  // only previous.
  if (k > 0) neighbours.previous = conditions_[k - 1].position;
  if (k + 1 < conditions_.size()) neighbours.next = conditions_[k + 1].position;
  const std::string page = renderConditionPage(results_, result, neighbours);
  // The hash is of the page's text as rendered, and is recorded whether or not the write succeeds.
  result.pageSha256 = sha256Hex(page);
  writeFile(conditionPageName(result.position), page);
}

void ReportObserver::tick() {
  progress_.show(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

void ReportObserver::finishing() { progress_.showWriting(); }

void ReportObserver::writeFile(const std::string& name, const std::string& text, bool copy) {
  std::string error;
  if (copy ? writeReportCopy(reportDir_, name, text, error)
           : writeReportFile(reportDir_, name, text, error)) {
    return;
  }
  // Test and assignment share the lock, so that of several failures at once the first to get here
  // is kept whole.
  pthread_mutex_lock(&writeErrorMutex_);
  if (writeError_.empty()) writeError_ = error;
  pthread_mutex_unlock(&writeErrorMutex_);
}

void ReportObserver::showLive(const std::vector<std::string>& lines) {
  if (!onTerminal_ || lines.empty()) return;
  progress_.clear();
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace jbmcheck::campaign
