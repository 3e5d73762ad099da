// The progress line of a campaign: on a terminal, one line on standard error
// redrawn in place as conditions end (done, failed, errors, seconds, an
// estimate of the seconds left). Off a terminal (a pipe, a log file) nothing
// is drawn, so that the only lines there are the campaign's messages.
#pragma once

#include <cstddef>
#include <cstdio>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

class ProgressLine {
 public:
  // Draws on `out` when `onTerminal`, for a campaign of `total` conditions.
  ProgressLine(std::FILE* out, bool onTerminal, std::size_t total);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts one more condition as done, with its outcome.
  void count(Outcome outcome);

  // The checker's runs are over; the diagnostics of `total` conditions
  // follow, counted one by one.
  void startDiagnostics(std::size_t total);
  void countDiagnostics();

  // Draws the line anew, `elapsedSeconds` after the campaign began.
  void show(double elapsedSeconds) const;

  // Says that the report is being written, which for thousands of conditions
  // takes seconds.
  void showWriting() const;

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
  bool diagnosing_ = false;
  std::size_t diagnosticsTotal_ = 0;
  std::size_t diagnosticsDone_ = 0;
};

}  // namespace jbmcheck::campaign
