// The lookups that match the frames of a JBM trace to their packets in the
// netSim list and count the packets between two frames, in constant or
// logarithmic time instead of a scan of the list each. Internal to the
// evaluation: calculateJicoRate is what callers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/traces.h"

namespace jbmcheck {

// Lookup structures over one netSim list, built once so that matching a frame
// and counting the packets between two frames take constant or logarithmic
// time instead of a scan of the list. They hold positions in the list, not
// copies of its entries: every query also takes the list the index was built
// from, unchanged since.
struct NetSimIndex {
  // The first position of every key (rtpSeqNo, rtpTs, rcvTime), in ascending
  // order of rtpTs, then rcvTime (as unsigned), then rtpSeqNo, and the rtpTs
  // of each: a key is found by a binary search of them, whatever the key
  // values are. rankOfPosition holds the rank in that order of the key of
  // each position, so that a search can start after the key of the previous
  // match: the frames of a JBM trace come in timestamp order.
  std::vector<std::uint32_t> keyOrder;
  std::vector<std::uint32_t> keyTimestamps;
  std::vector<std::uint32_t> rankOfPosition;
  // One bit per position, set when no earlier entry has the same key: an entry
  // found at a guessed position is the first match exactly when its bit is set,
  // so a guess right after the previous match needs no search.
  std::vector<std::uint64_t> firstOfKey;
  // Set when the rtpTs values, read from position `timestampStart` to the end
  // and on from the start, strictly increase (a trace in sending order, with
  // at most one wrap of the 32-bit timestamp). Every timestamp, and so every
  // key, is then unique and found by a search of the timestamps that starts
  // at the guessed position: `keyOrder`, `keyTimestamps`, `rankOfPosition`
  // and `firstOfKey` stay empty.
  bool timestampsOrdered = false;
  std::size_t timestampStart = 0;
  // indexPrefixMax[p] is the largest `index` over the positions [0, p]. It is
  // non-decreasing, so the first entry whose index reaches a value is found by
  // a search of it, started near where the previous answer was.
  std::vector<std::uint32_t> indexPrefixMax;
  // Set when `index` never decreases along the list: each index is then its
  // own prefix maximum, and `indexPrefixMax` stays empty.
  bool indexNonDecreasing = false;
  // Entry counts over the positions [0, p), modulo 2^32: non-SID entries, and
  // non-SID entries that were received.
  std::vector<std::uint32_t> nonSidBefore;
  std::vector<std::uint32_t> receivedBefore;
};

// The largest netSim list that can be indexed: positions are held on 32 bits.
inline constexpr std::uint64_t kMaxIndexedNetSimEntries = 0xFFFFFFFFu;

// Builds `lookup` over `netSim`, replacing what it held. Returns false, with a
// message, when the list holds more than kMaxIndexedNetSimEntries entries;
// `lookup` is then empty.
bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup);

// Finds the first entry of `netSim`, in list order, whose rtpSeqNo, rtpTs and
// rcvTime equal the arguments, and writes its index and isSid. Returns false,
// with a message naming the three values, when no entry matches; the outputs
// are then not written. REQUIRES: `lookup` was built from `netSim`.
bool findNetSimEntry(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                     std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                     std::uint32_t& index, bool& isSid);

// findNetSimEntry that tries the entry at `position` first (any value is
// allowed) and, on success, also writes the position of the match to
// `position`. Frames matched in list order find their packet at the guess
// "one after the previous match" without a search; when the guess fails, the
// search starts just after the key of the entry before the guess, which is
// where the next frame's packet is in timestamp order.
bool findNetSimEntryNear(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                         std::size_t& position, std::uint32_t& index, bool& isSid);

// Counts the entries of the run that starts at the first entry whose index is
// greater than `fromIndex` and goes on while the index is less than `toIndex`,
// or to the end of the list: the non-SID entries in `nonSidCount`, and those of
// them that were received in `receivedCount`. On a list in ascending index
// order these are the non-SID packets strictly between the two indices.
// REQUIRES: `lookup` was built from `netSim`.
void countPacketsBetween(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         std::uint32_t fromIndex, std::uint32_t toIndex, std::uint32_t& nonSidCount,
                         std::uint32_t& receivedCount);

// countPacketsBetween whose searches start at guesses of the run's first
// position (`firstHint`) and of the position where it ends (`endHint`). The
// counts do not depend on the guesses, only the time does: a search costs the
// logarithm of the distance between the guess and the answer.
void countPacketsBetweenNear(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                             std::uint32_t fromIndex, std::uint32_t toIndex, std::size_t firstHint,
                             std::size_t endHint, std::uint32_t& nonSidCount,
                             std::uint32_t& receivedCount);

}  // namespace jbmcheck
