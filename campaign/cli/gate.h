// What a CI job gates on: the campaign's exit status, the log lines that
// name each condition that failed, had an error or has a note, the count of
// the conditions whose notes --strict counts (StrictNotes, results.h), and
// the summary line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The log lines of `condition`, without line ends, their names and texts with
// control characters escaped: "failed NAME: delay reserve -109.4 ms" (and/or
// "JICO rate 6.050000 %", the failed criteria joined by ", "), "error NAME:
// STATUS: MESSAGE", then "note NAME: KIND: TEXT" per note. A condition that
// passed without notes has none. The numbers are printed as the result line
// prints them.
std::vector<std::string> logLines(const ConditionResult& condition);

// The outcome's lines alone (no notes), and the note lines alone: a terminal
// shows each as soon as it is known, the checker's run before its
// diagnostics.
std::vector<std::string> outcomeLogLines(const ConditionResult& condition);
std::vector<std::string> noteLogLines(const ConditionResult& condition, std::size_t firstNote = 0);

// What the campaign's exit status and summary are made of besides the
// summary of its results.
struct Gate {
  std::size_t diagnosticsErrors = 0;  // conditions with a diagnosticsError
  bool strict = false;                // --strict was given
  // Conditions with a note that --strict counts: the noted ones and the
  // failed ones with such a note, which stay failed but make the status an
  // error, as their notes did before there was a noted outcome.
  std::size_t strictNotes = 0;
};

// The gate of `results`, its notes counted only with `strict`, all but those
// of the kinds `allowedNotes`.
Gate gateOf(const CampaignResults& results, bool strict, const std::vector<NoteKind>& allowedNotes);

// The campaign's exit status (exit_status.h): kStatusNothingChecked for no
// condition, else kStatusError when one had an error, is noted, had a
// diagnostics error or a note that --strict counts, else kStatusFailed when
// one failed, else kStatusPassed.
int statusOf(const Summary& summary, const Gate& gate);

// "partial: shards 1, 2 missing" ("shard 1" for one) for a partial merge, ""
// for a whole report.
std::string partialText(const CampaignResults& results);

// The summary line, with its line end: "N conditions: P passed, F failed, E
// errors, W with notes in T s; report: OUTPUT/index.html", with ", D
// diagnostics errors" after the errors where there are any, ", K noted"
// after them under --strict or where a condition is noted (a merge of shards
// run with --strict), " (S counted as errors by --strict)" after the notes
// under --strict and "; `partial`"
// after the time where it is not empty. The conditions with notes are
// counted always, so that a log shows them also where they change no status.
// For no condition: "0 conditions: nothing was checked in T s; report: ...".
// OUTPUT has its control characters escaped.
std::string summaryLine(const Summary& summary, const Gate& gate, const std::string& partial,
                        double seconds, const std::string& output);

}  // namespace jbmcheck::campaign
