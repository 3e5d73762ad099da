/*
 * Turns finished processes into a condition's record. collectRun sorts the checker's run by how it
 * ended and returns early, with a status and a message, where there are no numbers to take.
 * collectDiagnostics then works on that same result and adds the diagnostics only once they agree
 * with its numbers. Both hash the text of the copy they hand back, not the raw data it was made
 * from.
 */
#include "campaign/run/run_outcome.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/report_copies.h"
#include "campaign/export/results_json.h"
#include "campaign/run/checker_output.h"
#include "explain/diagnostics.h"

namespace jbmcheck::campaign {

namespace {

// A message is one line of a table cell: a run that prints a long first line
// (a file's whole content, say) is shown by its start, cut between
// characters.
constexpr std::size_t kShownMessageBytes = 300;

std::string shownMessage(std::string_view err) {
  std::string line = firstLine(err);
  if (line.size() <= kShownMessageBytes) return line;
  // line[end] is the first byte dropped; while it is a UTF-8 continuation byte, the cut moves
  // back. With a three-byte character at bytes 299 to 301, end goes from 300 to 299 and the whole
  // character is left out.
  std::size_t end = kShownMessageBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
  return line + " ... (cut)";
}

// Seconds as --timeout took them: the shortest text that reads back as the
// same number (0.5 as "0.5", not rounded to a whole second).
std::string secondsText(double seconds) {
  char text[32];
  // to_chars writes no terminating zero, so the text ends at written.ptr.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, written.ptr);
}

}  // namespace

ConditionResult collectRun(const Condition& condition, RunOutput& run, double timeoutSeconds,
                           std::string& plotText) {
  ConditionResult result;
  result.position = condition.position;
  result.name = condition.name;
  result.labels = condition.labels;
  result.arguments = condition.given;
  result.seconds = run.seconds;
  if (!run.started) {
    result.status = kNotStartedStatus;
    result.message = run.startError;
    return result;
  }
  // Tested before the signal: a run ended for its timeout has usually died of one too, and would
  // otherwise be reported as merely killed.
  if (run.timedOut) {
    result.status = kTimeoutStatus;
    result.message = "killed after " + secondsText(timeoutSeconds) + " s";
    return result;
  }
  if (!run.exited) {
    result.status = "signal " + std::to_string(run.signal);
    const char* name = strsignal(run.signal);
    result.message = std::string("killed by signal ") + std::to_string(run.signal) +
                     (name != nullptr ? std::string(" (") + name + ")" : std::string());
    return result;
  }
  result.status = std::to_string(run.exitStatus);
  result.notes = notesOfWarnings(run.err);
  // 0 and 1 are both verdicts, passed and failed; a run that ends with 2, say, gets status "2" and
  // the start of its error output as message.
  if (run.exitStatus != 0 && run.exitStatus != 1) {
    result.message = shownMessage(run.err);
    return result;
  }
  CheckerNumbers numbers;
  if (!parseCheckerOutput(run.out, run.exitStatus, numbers, result.resultLine, result.message)) {
    result.resultLine.clear();
    return result;
  }
  result.numbers = numbers;
  result.outcome = run.exitStatus == 0 ? Outcome::passed : Outcome::failed;
  std::string plotData;
  // A plot file that is unreadable or has no rows is no error: the verdict stands, without a plot.
  if (readPlotData(condition.jbm + ".delayCdfPlot.gnuplot.csv", result.plot, &plotData) &&
      !result.plot.empty()) {
    result.hasPlot = true;
    plotText = plotCopyText(condition.position, condition.name, plotData);
    result.plotSha256 = sha256Hex(plotText);
  }
  return result;
}

void collectDiagnostics(ConditionResult& result, RunOutput& run, std::string& text) {
  // Status 1 is a failure here, unlike in collectRun.
  if (!run.started || run.timedOut || !run.exited || run.exitStatus != 0) {
    const std::string why = !run.started   ? run.startError
                            : run.timedOut ? "timed out"
                            : !run.exited  ? "killed by signal " + std::to_string(run.signal)
                                           : shownMessage(run.err);
    result.diagnosticsError = "the diagnostics could not be made: " + why;
    return;
  }
  Diagnostics diagnostics;
  std::vector<Note> notes;
  std::string error;
  if (!parseDiagnosticsJson(run.out, diagnostics, notes, error)) {
    result.diagnosticsError = "the diagnostics could not be read: " + error;
    return;
  }
  // Nothing has been stored in the result before this check, so a disagreement leaves only its
  // reason behind.
  if (!diagnosticsAgree(diagnostics, *result.numbers, result.diagnosticsError)) return;
  result.diagnostics = diagnostics;
  mergeNotes(result.notes, notes);
  text = diagnosticsCopyText(result.position, result.name, run.out);
  result.diagnosticsSha256 = sha256Hex(text);
}

}  // namespace jbmcheck::campaign
