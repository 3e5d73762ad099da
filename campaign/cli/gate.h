// What a CI job gates on besides the verdicts: the log lines that name each
// condition that failed, had an error or has a note, and which notes count
// under --strict.
#pragma once

#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The kinds of note that --strict counts: all but the allowed ones.
class StrictNotes {
 public:
  StrictNotes() = default;
  explicit StrictNotes(std::vector<NoteKind> allowed) : allowed_(std::move(allowed)) {}

  // Whether `condition` has a note that --strict counts.
  bool counts(const ConditionResult& condition) const;

 private:
  std::vector<NoteKind> allowed_;
};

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

}  // namespace jbmcheck::campaign
