// The progress line of a campaign: on a terminal, one line on standard error
// redrawn in place as conditions end (done, failed, errors, seconds, an
// estimate of the seconds left). Off a terminal (a pipe, a log file) nothing
// is drawn, so that the only lines there are the campaign's messages.
#pragma once

#include <cstddef>
#include <cstdio>

#include "campaign/results.h"

namespace jbmcheck::campaign {

class ProgressLine {
 public:
  // Draws on `out` when `onTerminal`, for a campaign of `total` conditions.
  ProgressLine(std::FILE* out, bool onTerminal, std::size_t total);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts one more condition as done, with its outcome.
  void count(Outcome outcome);

  // Draws the line anew, `elapsedSeconds` after the campaign began.
  void show(double elapsedSeconds) const;

  // Erases the line, so that a message or the summary starts at the line's
  // beginning.
  void clear() const;

 private:
  std::FILE* out_;
  bool onTerminal_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::size_t errors_ = 0;
};

}  // namespace jbmcheck::campaign
