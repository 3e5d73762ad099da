// What a campaign makes of a finished run: the checker's run of a condition
// gives the condition's result, and the diagnostics process that follows it
// gives the condition's diagnostics, checked against the checker's numbers.
#pragma once

#include <string>

#include "campaign/conditions/conditions.h"
#include "campaign/records/results.h"
#include "campaign/records/row_evidence.h"  // diagnosticsAgree
#include "campaign/run/runner.h"

namespace jbmcheck::campaign {

// The result of `condition` from the checker's run `run`: its status, message
// and notes, and where it ended with 0 or 1 and printed a result line, its
// numbers, its outcome and the rows of its plot data file (with the file's
// bytes its plot copy in `plotText`, plotCopyText in report_files.h; left as
// it is when the file has no rows). A run that did not start, timed out
// (after `timeoutSeconds`, which its message gives as --timeout took it:
// "killed after 0.5 s"), was killed by a signal, ended with another status, or
// printed no readable result line or one whose counts, verdicts and status
// disagree (parseCheckerOutput) is an error of the condition, its message
// saying why.
ConditionResult collectRun(const Condition& condition, RunOutput& run, double timeoutSeconds,
                           std::string& plotText);

// Adds to `result` what the diagnostics process `run` of its condition gave:
// the diagnostics, and their notes merged into the checker's, with what the
// process printed made the condition's diagnostics copy in `text`
// (diagnosticsCopyText in diagnostics_json.h). A process that fails, or
// diagnostics that do not agree with the checker's numbers
// (diagnosticsAgree), set `result.diagnosticsError` instead and leave the rest
// as it was.
// REQUIRES: `result.numbers` is set (the checker's run finished).
void collectDiagnostics(ConditionResult& result, RunOutput& run, std::string& text);

}  // namespace jbmcheck::campaign
