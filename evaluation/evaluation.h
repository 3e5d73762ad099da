// Evaluation of the codec under test: the rate of jitter-induced concealment
// operations (JICO) and the delay criterion against the reference delays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/traces.h"

namespace jbmcheck {

// The fixed values the checker evaluates a condition with.
inline constexpr std::uint32_t kRtpClockRate = 1000;   // timestamp units per second
inline constexpr std::uint32_t kQuantileSteps = 1000;  // of which the lower 90 % are compared
inline constexpr double kDelayMargin = 60.0;           // ms the CuT may exceed the reference by

// Matches every received and played frame of `jbm` to its packet in `netSim`
// and counts the frames inserted, removed and received but never played.
// `jicoRate` is their sum in percent of the netSim entries. Returns false, with
// a message, when a frame has no packet or no frame was received; `jicoRate` is
// then not written and the totals hold what was counted so far.
bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
                       const std::vector<JbmTraceEntry>& jbm, std::uint32_t rtpClockRate,
                       double& inserted, double& removed, double& late, double& jicoRate);

// One step of the JICO rate that counted an operation: from the last frame
// received and played before the JBM entry at `jbmPosition` to that entry.
// `frame` numbers the frames that the steps go between (0 for the start
// frame), so that two steps follow one another when their frames do.
struct JicoStep {
  std::size_t jbmPosition = 0;
  std::size_t frame = 0;
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
};

// calculateJicoRate, which also appends to `steps` every step that counted an
// operation, in the order of the JBM trace, when `steps` is not null. The
// totals are the same, added in the same order.
bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
                       const std::vector<JbmTraceEntry>& jbm, std::uint32_t rtpClockRate,
                       double& inserted, double& removed, double& late, double& jicoRate,
                       std::vector<JicoStep>* steps);

// The delay of a received and played frame: playTime - rcvTime + 0.0. A play
// time of -0 received at 0 would give -0.0, which sorts and prints apart from
// 0.0 at no meaning ("-0.000000" in a plot row); adding 0.0 makes it 0.0 and
// leaves every other value as it is.
inline double cutDelay(const JbmTraceEntry& entry) {
  return entry.playTime - static_cast<double>(entry.rcvTime) + 0.0;
}

// Replaces `cutDelays` by the delay of every received and played frame.
void collectCutDelays(const std::vector<JbmTraceEntry>& jbm, std::vector<double>& cutDelays);

// Sorts a delay list in ascending order, values that are not a number last.
// Every reader of sorted delay lists (the reserve, the plot, the statistics)
// takes them in this order, so that one sorting serves all.
void sortDelays(std::vector<double>& delays);

// The smallest margin (reference + kDelayMargin) - CuT over the lower 90
// percent of the `quantileSteps` quantiles of both lists (999999.0 when no
// step runs, or when a list is empty).
// REQUIRES: both lists are sorted by sortDelays.
void calculateDelayReserve(const std::vector<double>& sortedRef,
                           const std::vector<double>& sortedCut, std::uint32_t quantileSteps,
                           double& reserve);

// Where a delay reserve was set: the step of the quantile (the first on a
// tie; quantileSteps when no step set it) and the two values compared there.
struct ReserveStep {
  std::uint32_t step = 0;
  double cut = 0.0;
  double refWithMargin = 0.0;
};

// calculateDelayReserve, which also tells where the reserve was set.
void calculateDelayReserve(const std::vector<double>& sortedRef,
                           const std::vector<double>& sortedCut, std::uint32_t quantileSteps,
                           double& reserve, ReserveStep& where);

}  // namespace jbmcheck
