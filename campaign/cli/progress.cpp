/*
 * Keeps the counts of a campaign and redraws them in place on one terminal line. The counting
 * calls only change numbers; nothing appears until a drawing call runs, and off a terminal those
 * do nothing. After startDiagnostics, show stays in its diagnostics form, which gives no estimate.
 */
#include "campaign/cli/progress.h"

#include <string>

namespace jbmcheck::campaign {

ProgressLine::ProgressLine(std::FILE* out, bool onTerminal, std::size_t total)
    : out_(out), onTerminal_(onTerminal), total_(total) {}

void ProgressLine::count(Outcome outcome) {
  ++done_;
  if (outcome == Outcome::failed) ++failed_;
  if (outcome == Outcome::error) ++errors_;
}

void ProgressLine::startDiagnostics(std::size_t total) {
  diagnosing_ = true;
  diagnosticsTotal_ = total;
}

void ProgressLine::countDiagnostics() { ++diagnosticsDone_; }

void ProgressLine::show(double elapsedSeconds) const {
  if (!onTerminal_) return;
  if (diagnosing_) {
    std::fprintf(out_, "\r\033[K%zu/%zu done, %zu failed, %zu errors; diagnostics %zu/%zu, %.0f s",
                 done_, total_, failed_, errors_, diagnosticsDone_, diagnosticsTotal_,
                 elapsedSeconds);
    return;
  }
  // The rest is taken to run at the mean pace so far: 10 of 40 done after 20 s gives 20 / 10 * 30
  // = 60 s. With none done there is no pace to divide by.
  const std::string left =
      done_ > 0 && done_ < total_
          ? printed(", about %.0f s left", elapsedSeconds / static_cast<double>(done_) *
                                               static_cast<double>(total_ - done_))
          : std::string();
  std::fprintf(out_, "\r\033[K%zu/%zu done, %zu failed, %zu errors, %.0f s%s", done_, total_,
               failed_, errors_, elapsedSeconds, left.c_str());
}

void ProgressLine::showWriting() const {
  if (onTerminal_) {
    std::fprintf(out_, "\r\033[K%zu/%zu done, %zu failed, %zu errors; writing the report", done_,
                 total_, failed_, errors_);
  }
}

void ProgressLine::clear() const {
  if (onTerminal_) std::fputs("\r\033[K", out_);
}

}  // namespace jbmcheck::campaign
