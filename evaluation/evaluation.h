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

// Replaces `cutDelays` by playTime - rcvTime of every received and played frame.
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

}  // namespace jbmcheck
