#include "evaluation/evaluation.h"
#include "evaluation/netsim_index.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kFrameDurationMs = kFrameDuration;
constexpr double kPercent = 100.0;

// Play-out time minus media time: frames played one after the other without a
// concealment operation between them keep the same offset.
double playOutOffset(const JbmTraceEntry& entry, std::uint32_t rtpClockRate) {
  return entry.playTime - static_cast<double>(entry.rtpTs) * kMillisecondsPerSecond /
                              static_cast<double>(rtpClockRate);
}

// The JBM trace holds the sequence number at full width and the timestamp
// unwrapped; the packets carry them on 16 and 32 bits.
// `position` is the guess on the way in and the match's position on the way
// out.
bool matchFrame(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                const JbmTraceEntry& entry, std::size_t& position, std::uint32_t& index,
                bool& isSid) {
  return findNetSimEntryNear(netSim, lookup, static_cast<std::uint16_t>(entry.rtpSeqNo),
                             static_cast<std::uint32_t>(entry.rtpTs), entry.rcvTime, position,
                             index, isSid);
}

}  // namespace

bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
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

  NetSimIndex lookup;
  if (!buildNetSimIndex(netSim, lookup)) return false;

  // The played frames come in the order of their packets, so each is first
  // looked for right after the previous frame's packet.
  std::size_t previousPosition = 0;
  std::uint32_t previousIndex = 0;
  bool previousIsSid = false;
  if (!matchFrame(netSim, lookup, jbm[start], previousPosition, previousIndex, previousIsSid)) {
    return false;
  }
  double previousOffset = playOutOffset(jbm[start], rtpClockRate);

  for (std::size_t pos = start + 1; pos < jbm.size(); ++pos) {
    const JbmTraceEntry& entry = jbm[pos];
    // Frames without a timestamp or a receive time were made up by the buffer
    // (concealment); the next real frame is compared with the last real one.
    if (entry.rtpTs < 0 || entry.rcvTime < 0) continue;

    const double offset = playOutOffset(entry, rtpClockRate);
    std::size_t position = previousPosition + 1;
    std::uint32_t index = 0;
    bool isSid = false;
    if (!matchFrame(netSim, lookup, entry, position, index, isSid)) return false;

    // A SID packet starts a silence period, in which the buffer may move the
    // play-out without concealing speech: that step counts no operation.
    if (!previousIsSid) {
      std::uint32_t nonSidBetween = 0;
      std::uint32_t receivedBetween = 0;
      countPacketsBetweenNear(netSim, lookup, previousIndex, index, previousPosition + 1, position,
                              nonSidBetween, receivedBetween);

      const double delta = offset - previousOffset;
      double insertedFrames = 0.0;
      double removedFrames = 0.0;
      if (delta > 0) insertedFrames = delta / kFrameDurationMs;
      if (delta < 0) removedFrames = -delta / kFrameDurationMs;
      insertedFrames = std::floor(insertedFrames);
      removedFrames = std::floor(removedFrames);
      // Only packets that lay between the two frames can have been removed.
      if (removedFrames > nonSidBetween) removedFrames = static_cast<double>(nonSidBetween);
      // Received packets between the frames that no removal accounts for were
      // never played: they came too late.
      std::uint32_t lateFrames = 0;
      if (receivedBetween > removedFrames) {
        lateFrames = receivedBetween - static_cast<std::uint32_t>(removedFrames);
      }
      inserted += insertedFrames;
      removed += removedFrames;
      late += static_cast<double>(lateFrames);
    }

    previousPosition = position;
    previousIndex = index;
    previousIsSid = isSid;
    previousOffset = offset;
  }

  jicoRate = (inserted + removed + late) / static_cast<double>(netSim.size()) * kPercent;
  return true;
}

}  // namespace jbmcheck
