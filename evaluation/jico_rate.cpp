#include "evaluation/evaluation.h"
#include "evaluation/netsim_index.h"

#include <algorithm>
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

// The frames are matched and counted a block at a time. Short blocks keep
// their lists in the caches until the block's steps are added up; long ones
// make the merges of the lookups not answered near their guesses cheaper, as
// each merge reads the order of the list from its start. The longest blocks
// take a quarter of as many frames as the list has entries, their lists then
// some 18 bytes per entry at most, and never more than kLongestBlock frames:
// the blocks' lists are made while both traces are held, where a long run
// has its peak of memory, and a few merges more cost less than 60 MB more.
constexpr std::size_t kShortestBlock = 4096;
constexpr std::size_t kLongestBlockShare = 4;
constexpr std::size_t kLongestBlock = std::size_t{1} << 18;

// Play-out time minus media time: frames played one after the other without a
// concealment operation between them keep the same offset.
double playOutOffset(const JbmTraceEntry& entry, std::uint32_t rtpClockRate) {
  return entry.playTime - static_cast<double>(entry.rtpTs) * kMillisecondsPerSecond /
                              static_cast<double>(rtpClockRate);
}

// Frames without a timestamp or a receive time were made up by the buffer
// (concealment): they are not matched, and the next real frame is compared
// with the last real one. The start frame is matched whatever its timestamp.
bool isMatched(const JbmTraceEntry& entry) { return entry.rtpTs >= 0 && entry.rcvTime >= 0; }

// The JBM trace holds the sequence number at full width and the timestamp
// unwrapped; the packets carry them on 16 and 32 bits.
FrameKey keyOf(const JbmTraceEntry& entry) {
  return {static_cast<std::uint32_t>(entry.rtpTs), entry.rcvTime,
          static_cast<std::uint16_t>(entry.rtpSeqNo)};
}

// Adds the operations of one step from a frame whose packet is not a SID
// packet to the next frame, whose offset differs by `delta`, and returns
// whether the step counted any.
bool addOperations(double delta, const PacketCounts& between, double& inserted, double& removed,
                   double& late, JicoStep& step) {
  double insertedFrames = 0.0;
  double removedFrames = 0.0;
  if (delta > 0) insertedFrames = delta / kFrameDurationMs;
  if (delta < 0) removedFrames = -delta / kFrameDurationMs;
  insertedFrames = std::floor(insertedFrames);
  removedFrames = std::floor(removedFrames);
  // Only packets that lay between the two frames can have been removed.
  if (removedFrames > between.nonSid) removedFrames = static_cast<double>(between.nonSid);
  // Received packets between the frames that no removal accounts for were
  // never played: they came too late.
  std::uint32_t lateFrames = 0;
  if (between.received > removedFrames) {
    lateFrames = between.received - static_cast<std::uint32_t>(removedFrames);
  }
  inserted += insertedFrames;
  removed += removedFrames;
  late += static_cast<double>(lateFrames);
  step.inserted = insertedFrames;
  step.removed = removedFrames;
  step.late = static_cast<double>(lateFrames);
  return insertedFrames != 0.0 || removedFrames != 0.0 || lateFrames != 0;
}

}  // namespace

bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
                       const std::vector<JbmTraceEntry>& jbm, std::uint32_t rtpClockRate,
                       double& inserted, double& removed, double& late, double& jicoRate) {
  return calculateJicoRate(netSim, jbm, rtpClockRate, inserted, removed, late, jicoRate, nullptr);
}

bool calculateJicoRate(const std::vector<NetSimEntry>& netSim,
                       const std::vector<JbmTraceEntry>& jbm, std::uint32_t rtpClockRate,
                       double& inserted, double& removed, double& late, double& jicoRate,
                       std::vector<JicoStep>* steps) {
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
  if (!lookup.build(netSim)) return false;

  // The frames are matched and the packets between them counted a block at a
  // time, then the block's steps are added up in order. matches[0] is the
  // previous frame's match, carried over from the block before.
  std::vector<FrameKey> keys;
  std::vector<double> offsets;
  std::vector<std::size_t> positions;  // of the block's frames in `jbm`, for `steps`
  std::size_t framesBefore = 0;        // frames of the blocks before, the start frame included
  std::vector<FrameMatch> matches;
  std::vector<PacketCounts> counts;
  double previousOffset = 0.0;
  const std::size_t longestBlock =
      std::max(kShortestBlock, std::min(netSim.size() / kLongestBlockShare, kLongestBlock));
  std::size_t blockFrames = kShortestBlock;
  for (std::size_t next = start; next < jbm.size();) {
    keys.clear();
    offsets.clear();
    positions.clear();
    for (; next < jbm.size() && keys.size() < blockFrames; ++next) {
      const JbmTraceEntry& entry = jbm[next];
      if (next == start || isMatched(entry)) {
        keys.push_back(keyOf(entry));
        offsets.push_back(playOutOffset(entry, rtpClockRate));
        if (steps != nullptr) positions.push_back(next);
      }
    }
    if (!matches.empty()) {
      matches.front() = matches.back();
      matches.resize(1);
    }
    const std::size_t firstOfBlock = matches.size();
    std::size_t mergedKeys = 0;
    const bool allMatched = lookup.findEntries(keys, matches, mergedKeys);
    if (!allMatched) {
      // The steps up to the frame that matched nothing are still added.
      matches.erase(
          std::find_if(matches.begin() + static_cast<std::ptrdiff_t>(firstOfBlock), matches.end(),
                       [&](const FrameMatch& match) { return match.position == netSim.size(); }),
          matches.end());
    }
    std::size_t mergedFrames = 0;
    lookup.countPacketsBetween(matches, counts, mergedFrames);

    for (std::size_t k = firstOfBlock; k < matches.size(); ++k) {
      const double offset = offsets[k - firstOfBlock];
      // A SID packet starts a silence period, in which the buffer may move the
      // play-out without concealing speech: that step counts no operation.
      if (k > 0 && !matches[k - 1].isSid) {
        JicoStep step;
        if (addOperations(offset - previousOffset, counts[k], inserted, removed, late, step) &&
            steps != nullptr) {
          step.jbmPosition = positions[k - firstOfBlock];
          step.frame = framesBefore + (k - firstOfBlock);
          steps->push_back(step);
        }
      }
      previousOffset = offset;
    }
    if (!allMatched) return false;  // findEntries has said which frame
    framesBefore += keys.size();

    // A block whose lookups mostly went to the merges makes the next one as
    // long as blocks get, one where a good share did twice as long, and one
    // where hardly any did half as long.
    const std::size_t merged = mergedKeys + mergedFrames;
    if (merged > keys.size() / 2) {
      blockFrames = longestBlock;
    } else if (merged > keys.size() / 8) {
      blockFrames = std::min(2 * blockFrames, longestBlock);
    } else if (merged < keys.size() / 64) {
      blockFrames = std::max(blockFrames / 2, kShortestBlock);
    }
  }

  jicoRate = (inserted + removed + late) / static_cast<double>(netSim.size()) * kPercent;
  return true;
}

}  // namespace jbmcheck
