// The exit statuses of jbmcheck-campaign: a named constant for each, which
// every mode returns (a comparison's too, from compare/), and one table of
// what each means, from which the help text's "Exit status:" paragraphs are
// made (cli/help.h) and which README and the manual pages cite.
#pragma once

namespace jbmcheck::campaign {

// A campaign's statuses (a run, --explain, --merge, --diagnose).
inline constexpr int kStatusPassed = 0;
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusError = 2;
// A campaign of no condition checked nothing, which is not a pass.
inline constexpr int kStatusNothingChecked = 3;
// --history: the store could not be opened, has another schema version or
// refused the write; the report stays as written. Also --trend's.
inline constexpr int kStatusHistoryError = 4;
inline constexpr int kStatusUsage = 64;
inline constexpr int kStatusInterrupted = 130;

// A comparison's statuses (--compare, and a run with --baseline); its usage
// error is kStatusUsage.
inline constexpr int kStatusNoRegression = 0;
inline constexpr int kStatusRegressed = 1;
// A report could not be read, or the comparison could not be written.
inline constexpr int kStatusNotCompared = 2;

// A trend's statuses (--trend), besides kStatusHistoryError and kStatusUsage.
inline constexpr int kStatusTrendWritten = 0;
inline constexpr int kStatusDrifted = 1;
inline constexpr int kStatusTrendNotWritten = 2;

// Whose status it is: the help text says each kind in a paragraph of its own.
enum class StatusKind { campaign, comparison, trend, import };

struct ExitStatus {
  StatusKind kind;
  int status;
  const char* meaning;  // as the help text says it, after the number
};

// In the order the help text gives them.
inline constexpr ExitStatus kExitStatuses[] = {
    {StatusKind::campaign, kStatusPassed, "every condition passed both criteria"},
    {StatusKind::campaign, kStatusFailed, "at least one failed a criterion and none had an error"},
    {StatusKind::campaign, kStatusError,
     "at least one could not be checked (the checker ended with 255, was killed by a signal or "
     "timed out, or an input changed while it ran) or its diagnostics could not be made or "
     "disagree with the checker's result line, or with --strict one has a note not allowed; or "
     "the runs could not be started, the report could not be written or the program ran out of "
     "memory (see the manual)"},
    {StatusKind::campaign, kStatusNothingChecked,
     "there was no condition to check (none in CONDITIONS, none in the shard, or none in the "
     "shards merged)"},
    {StatusKind::campaign, kStatusHistoryError,
     "with --history, the report was written but the history store could not be opened, has "
     "another schema version or refused the write, or the report could not be read back "
     "(nothing of the campaign is recorded)"},
    {StatusKind::campaign, kStatusUsage,
     "a usage or conditions-file error, or an output folder refused (see the manual), before "
     "any run"},
    {StatusKind::campaign, kStatusInterrupted, "interrupted, no report written"},
    {StatusKind::comparison, kStatusNoRegression,
     "no condition regressed (passed before and failed, error or noted now; a kind of note "
     "the baseline did not have, or with --strict any note, not allowed by --allow-note; or a "
     "number beyond a tolerance), whatever the campaign's own status; worse and better "
     "numbers within the tolerances do not fail"},
    {StatusKind::comparison, kStatusRegressed, "at least one regressed"},
    {StatusKind::comparison, kStatusNotCompared,
     "a report could not be read or the comparison could not be written (a campaign with "
     "--baseline that wrote no report keeps its own status)"},
    {StatusKind::comparison, kStatusUsage, "a usage error, or the comparison's folder refused"},
    {StatusKind::trend, kStatusTrendWritten,
     "the trend was written and no condition drifted beyond --drift or --jico-drift"},
    {StatusKind::trend, kStatusDrifted, "at least one drifted"},
    {StatusKind::trend, kStatusTrendNotWritten, "the trend could not be written"},
    {StatusKind::trend, kStatusHistoryError,
     "the history store could not be opened or read, or has another schema version"},
    {StatusKind::trend, kStatusUsage, "a usage error, or the trend's folder refused"},
    {StatusKind::import, kStatusPassed, "every report is recorded, or was before"},
    {StatusKind::import, kStatusError,
     "a report could not be read (the reports before it stay recorded)"},
    {StatusKind::import, kStatusHistoryError,
     "the history store could not be opened, has another schema version or refused the write "
     "(likewise)"},
    {StatusKind::import, kStatusUsage, "a usage error"},
};

}  // namespace jbmcheck::campaign
