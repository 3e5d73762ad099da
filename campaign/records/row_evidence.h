// What a condition's row is made of and must agree with: the checker's exit
// status, its verdict lines and its result line, and the notes. The rules
// here are the ones the campaign makes a row by when the checker's run ends
// (run/checker_output.h) and the ones a report read back is held to, so that
// a row whose stored outcome or numbers were changed is refused rather than
// believed.
#pragma once

#include <string>
#include <string_view>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The checker's verdict words, and how every message about its output that
// cannot be read begins.
inline constexpr std::string_view kPassedWord = "passed";
inline constexpr std::string_view kFailedWord = "FAILED";
inline constexpr std::string_view kUnreadable = "the checker's output could not be read";

// A field's text as a message shows it: one over 40 bytes cut, "..." after.
std::string shownField(std::string_view text);

// A number as the checker prints it ("%f", "%.1f", "nan"), read as strtod
// reads it: the text must be the number whole.
bool checkerNumber(std::string_view text, double& value);

// Reads the reserve and the JICO rate of the checker's result line `line`
// (fields 4 and 5, found from the right, since the file names of fields 1
// and 3 may hold ';') and checks the checker's one rule, three times: both
// verdicts `delayVerdict` and `jicoVerdict` "passed", the line's last field 1
// and `exitStatus` 0; otherwise "FAILED" at least once, 0 and 1. Returns
// false, with `error` saying what is wrong, when the line is not such a
// result line or breaks the rule; the numbers are then unspecified.
bool readResultLine(std::string_view line, int exitStatus, const std::string& delayVerdict,
                    const std::string& jicoVerdict, double& reserve, double& jicoRate,
                    std::string& error);

// Whether `diagnostics` give the reserve, the JICO rate and the counts of the
// checker's numbers `numbers`, each in the checker's format. Returns false,
// with `error` naming each difference, when they do not: the diagnostics would
// explain another computation than the checker's.
bool diagnosticsAgree(const Diagnostics& diagnostics, const CheckerNumbers& numbers,
                      std::string& error);

// Whether the stored fields of `row`, read back from a report, are what its
// evidence makes them:
// - its status is one a run ends with: the checker's exit status (0 to 255),
//   "signal N", kTimeoutStatus, kNotStartedStatus or kRefusedStatus;
// - numbers (and a result line) only with status 0 or 1; with them, the
//   verdicts are "passed" or "FAILED" and agree with the result line and the
//   status (readResultLine), the reserve and the JICO rate are the result
//   line's, the frame counts whole numbers of 0 or more and the value counts
//   0 to INT_MAX, as the checker prints them, and the row's diagnostics,
//   where it has them, agree with them (diagnosticsAgree); a plot or
//   diagnostics only with them;
// - its outcome is the one the checker's run gives (passed for status 0 with
//   a result line, failed for 1, error otherwise) as conditionOutcome makes
//   it with its notes: noted only where the checker passed it and it has a
//   note. A report does not record which notes --strict counted when it was
//   written, so that a passed condition with notes may be either.
// Returns false, with `error` saying what disagrees (not naming the row,
// which the caller does), otherwise.
bool rowAgreesWithEvidence(const ConditionResult& row, std::string& error);

}  // namespace jbmcheck::campaign
