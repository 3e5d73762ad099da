// The evaluation computed the plain way, by scanning the netSim list from its
// start for every frame and sorting with plain <. Far too slow for real
// traces, but obviously right: the tests hold the fast evaluation to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::straightforward {

// Compares the three values exactly, so the caller first cuts a frame's unwrapped timestamp to 32
// bits: 2^32 + 160 is looked up as 160. Of several equal entries the first in the list wins,
// whatever its index. On a miss `index` and `isSid` keep their old values.
inline bool findNetSimEntry(const std::vector<NetSimEntry>& netSim, std::uint16_t rtpSeqNo,
                            std::uint32_t rtpTs, std::int32_t rcvTime, std::uint32_t& index,
                            bool& isSid) {
  for (const NetSimEntry& entry : netSim) {
    if (entry.rtpSeqNo == rtpSeqNo && entry.rtpTs == rtpTs && entry.rcvTime == rcvTime) {
      index = entry.index;
      isSid = entry.isSid;
      return true;
    }
  }
  std::fprintf(stderr,
               "failed to match jbmTrace entry to netSim entry: rtpSeqNo=%u, rtpTs=%u, "
               "rcvTime=%d\n",
               static_cast<unsigned>(rtpSeqNo), static_cast<unsigned>(rtpTs),
               static_cast<int>(rcvTime));
  return false;
}

// Counts strictly between the two indices, in list order: with indices 0 to 5, from 1 to 4 it
// looks at 2 and 3. The scan ends at the first index that reaches `toIndex`, so a smaller one
// further on is not counted. When `toIndex` is not above `fromIndex`, both counts stay 0.
inline void countPacketsBetween(const std::vector<NetSimEntry>& netSim, std::uint32_t fromIndex,
                                std::uint32_t toIndex, std::uint32_t& nonSidCount,
                                std::uint32_t& receivedCount) {
  nonSidCount = 0;
  receivedCount = 0;
  std::size_t pos = 0;
  while (pos < netSim.size() && netSim[pos].index <= fromIndex) ++pos;
  while (pos < netSim.size() && netSim[pos].index < toIndex) {
    if (!netSim[pos].isSid) {
      ++nonSidCount;
      if (netSim[pos].rcvTime >= 0) ++receivedCount;
    }
    ++pos;
  }
}

// Follows play time minus timestamp from one played frame to the next and books each change as 20
// ms frames inserted or removed. When a lookup fails, the first three outputs hold the sums so far
// and `jicoRate` is untouched.
inline bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
                              const std::vector<JbmTraceEntry>& jbm, std::uint32_t rtpClockRate,
                              double& inserted, double& removed, double& late, double& jicoRate) {
  inserted = 0.0;
  removed = 0.0;
  late = 0.0;
  std::size_t start = 0;
  while (start < jbm.size() && jbm[start].rcvTime < 0) ++start;
  if (start == jbm.size()) {
    std::fputs("no received frame in jbmTrace to start the JICO rate from\n", stderr);
    return false;
  }

  std::uint32_t previousIndex = 0;
  bool previousIsSid = false;
  if (!findNetSimEntry(netSim, static_cast<std::uint16_t>(jbm[start].rtpSeqNo),
                       static_cast<std::uint32_t>(jbm[start].rtpTs), jbm[start].rcvTime,
                       previousIndex, previousIsSid)) {
    return false;
  }
  // The timestamp is turned into ms: at a clock rate of 16000, 320 ticks are 20 ms, so a frame
  // played at 220 has the offset 200.
  double previousOffset = jbm[start].playTime - static_cast<double>(jbm[start].rtpTs) * 1000.0 /
                                                    static_cast<double>(rtpClockRate);

  for (std::size_t pos = start + 1; pos < jbm.size(); ++pos) {
    const JbmTraceEntry& entry = jbm[pos];
    // A skipped frame leaves the previous values alone, so the next received one is compared
    // across the gap.
    if (!(entry.rtpTs >= 0 && entry.rcvTime >= 0)) continue;
    const double offset = entry.playTime - static_cast<double>(entry.rtpTs) * 1000.0 /
                                               static_cast<double>(rtpClockRate);
    std::uint32_t index = 0;
    bool isSid = false;
    if (!findNetSimEntry(netSim, static_cast<std::uint16_t>(entry.rtpSeqNo),
                         static_cast<std::uint32_t>(entry.rtpTs), entry.rcvTime, index, isSid)) {
      return false;
    }
    // Nothing is booked after a SID frame, yet the current frame still becomes the base of the
    // next step.
    if (!previousIsSid) {
      std::uint32_t n = 0;
      std::uint32_t r = 0;
      countPacketsBetween(netSim, previousIndex, index, n, r);
      const double delta = offset - previousOffset;
      double ins = 0.0;
      double rem = 0.0;
      // 45 ms more gives 2 inserted frames, 50 ms less gives 2 removed; the part below a whole
      // frame is dropped, not carried over.
      if (delta > 0) ins = delta / 20.0;
      if (delta < 0) rem = -delta / 20.0;
      ins = std::floor(ins);
      rem = std::floor(rem);
      // No more can be removed than non-SID packets lie in between: 60 ms less with n = 1 counts
      // 1, not 3.
      if (rem > static_cast<double>(n)) rem = static_cast<double>(n);
      const std::uint32_t remCount = static_cast<std::uint32_t>(rem);
      // Received in between but neither played nor counted as removed: r = 3 with one removed
      // gives 2. The test keeps the unsigned difference from wrapping.
      const std::uint32_t lateStep = r > remCount ? r - remCount : 0;
      inserted += ins;
      removed += rem;
      late += static_cast<double>(lateStep);
    }
    previousIndex = index;
    previousIsSid = isSid;
    previousOffset = offset;
  }

  const double sum = inserted + removed;
  const double total = sum + late;
  jicoRate = total / static_cast<double>(netSim.size()) * 100.0;
  return true;
}

// Takes the lists by value because it sorts them. The reserve is the smallest amount, over the
// quantiles below 90 %, by which the reference delay plus 60 exceeds the cut delay, and it may be
// negative.
inline void calculateDelayReserve(std::vector<double> refDelays, std::vector<double> cutDelays,
                                  std::uint32_t quantileSteps, double& reserve) {
  std::sort(cutDelays.begin(), cutDelays.end());
  std::sort(refDelays.begin(), refDelays.end());
  reserve = 999999.0;
  if (cutDelays.empty() || refDelays.empty()) return;
  const std::uint64_t cutSize = cutDelays.size();
  const std::uint64_t refSize = refDelays.size();
  // 100 steps give i = 0 to 89. With `quantileSteps` 0 or 1 there are none, so the loop never
  // divides by 0 and the reserve stays 999999.
  const std::uint64_t steps = 90 * static_cast<std::uint64_t>(quantileSteps) / 100;
  for (std::uint64_t i = 0; i < steps; ++i) {
    std::uint64_t cutPos = cutSize * i / quantileSteps;
    if (cutPos > cutSize - 1) cutPos = cutSize - 1;
    std::uint64_t refPos = refSize * i / quantileSteps;
    if (refPos > refSize - 1) refPos = refSize - 1;
    const double sum = refDelays[refPos] + 60.0;
    const double d = sum - cutDelays[cutPos];
    if (reserve > d) reserve = d;
  }
}

}  // namespace jbmcheck::straightforward
