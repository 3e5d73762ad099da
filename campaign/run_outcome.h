// What a campaign makes of a finished run: the checker's run of a condition
// gives the condition's result, and the diagnostics process that follows it
// gives the condition's diagnostics, checked against the checker's numbers.
#pragma once

#include <string>

#include "campaign/conditions.h"
#include "campaign/results.h"
#include "campaign/runner.h"

namespace jbmcheck::campaign {

// The result of `condition` from the checker's run `run`: its status, message
// and notes, and where it ended with 0 or 1 and printed a result line, its
// numbers, its outcome and the rows of its plot data file (the file's bytes
// in `plotText`, left as they are when there is none). A run that did not
// start, timed out, was killed by a signal, ended with another status, or
// printed no readable result line or one whose counts, verdicts and status
// disagree (parseCheckerOutput) is an error of the condition, its message
// saying why.
ConditionResult collectRun(const Condition& condition, RunOutput& run, std::string& plotText);

// Adds to `result` what the diagnostics process `run` of its condition gave:
// the diagnostics, and their notes merged into the checker's, with what the
// process printed moved into `text`. A process that fails, or diagnostics
// whose reserve, JICO rate or counts differ from the checker's, set
// `result.diagnosticsError` instead and leave the rest as it was: the
// diagnostics would explain another computation than the checker's.
// REQUIRES: `result.numbers` is set (the checker's run finished).
void collectDiagnostics(ConditionResult& result, RunOutput& run, std::string& text);

}  // namespace jbmcheck::campaign
