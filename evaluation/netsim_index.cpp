#include "evaluation/evaluation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// How many entries ahead the table build computes the hash and prefetches the
// slot. The slots are hit at random over a table far larger than the caches;
// with the next slots already on their way the build is no longer one memory
// latency per entry.
constexpr std::size_t kPrefetchDistance = 16;

constexpr std::size_t kBitsPerWord = 64;

std::uint64_t mixBits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

std::uint64_t hashKey(std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime) {
  const std::uint64_t tsAndRcv =
      (static_cast<std::uint64_t>(rtpTs) << 32) | static_cast<std::uint32_t>(rcvTime);
  return mixBits(mixBits(tsAndRcv) ^ rtpSeqNo);
}

bool hasKey(const NetSimEntry& entry, std::uint16_t rtpSeqNo, std::uint32_t rtpTs,
            std::int32_t rcvTime) {
  return entry.rtpSeqNo == rtpSeqNo && entry.rtpTs == rtpTs && entry.rcvTime == rcvTime;
}

std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
  std::uint64_t size = 1;
  while (size < n) size <<= 1;
  return size;
}

std::uint64_t hashOf(const NetSimEntry& entry) {
  return hashKey(entry.rtpSeqNo, entry.rtpTs, entry.rcvTime);
}

bool isFirstOfKey(const NetSimIndex& lookup, std::size_t pos) {
  return ((lookup.firstOfKey[pos / kBitsPerWord] >> (pos % kBitsPerWord)) & 1u) != 0;
}

// First position p whose prefix maximum is >= `threshold`, or the list size
// when there is none. The answer is bracketed by steps that double outward
// from `hint`, then found by bisection within the bracket: a few reads when
// the hint is right or close.
template <typename PrefixMax>
std::size_t firstPrefixMaxAtLeast(std::size_t n, PrefixMax prefixMax, std::size_t hint,
                                  std::uint64_t threshold) {
  if (n == 0) return 0;
  hint = std::min(hint, n - 1);
  const auto below = [&](std::size_t pos) { return prefixMax(pos) < threshold; };
  // The answer lies in [lo, hi]: every position before lo is below the
  // threshold, and hi is the list size or a position that reaches it.
  std::size_t lo = 0;
  std::size_t hi = n;
  if (hint < n && !below(hint)) {
    hi = hint;
    std::size_t step = 1;
    while (hi > 0) {
      const std::size_t probe = hi > step ? hi - step : 0;
      if (below(probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
      step *= 2;
    }
  } else {
    lo = hint + 1;  // the hint and every position before it are below
    std::size_t step = 1;
    while (lo < n) {
      const std::size_t probe = std::min(n - 1, lo + step - 1);
      if (!below(probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
      step *= 2;
    }
  }
  while (lo < hi) {
    const std::size_t middle = lo + (hi - lo) / 2;
    if (below(middle)) {
      lo = middle + 1;
    } else {
      hi = middle;
    }
  }
  return lo;
}

// The position from which the timestamps strictly increase round the list,
// or false when they do not.
bool findTimestampOrder(const std::vector<NetSimEntry>& netSim, std::size_t& start) {
  const std::size_t n = netSim.size();
  start = 0;
  std::size_t descents = 0;
  for (std::size_t pos = 0; pos + 1 < n; ++pos) {
    if (netSim[pos + 1].rtpTs <= netSim[pos].rtpTs) {
      if (++descents > 1) return false;
      start = pos + 1;
    }
  }
  return descents == 0 || netSim[n - 1].rtpTs < netSim[0].rtpTs;
}

// The position of the entry whose timestamp is `rtpTs` in a list whose
// timestamps are ordered from `start` round, or the list size when none is.
std::size_t findOrderedTimestamp(const std::vector<NetSimEntry>& netSim, std::size_t start,
                                 std::uint32_t rtpTs) {
  const std::size_t n = netSim.size();
  const auto at = [&](std::size_t rank) { return (start + rank) % n; };
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t middle = lo + (hi - lo) / 2;
    if (netSim[at(middle)].rtpTs < rtpTs) {
      lo = middle + 1;
    } else {
      hi = middle;
    }
  }
  return lo < n && netSim[at(lo)].rtpTs == rtpTs ? at(lo) : n;
}

// Fills `slots` and `firstOfKey` with the first position of every key.
void buildKeyTable(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  const std::size_t n = netSim.size();
  const std::uint64_t slotCount = powerOfTwoAtLeast(2 * static_cast<std::uint64_t>(n));
  lookup.slots.assign(static_cast<std::size_t>(slotCount), kEmptySlot);
  lookup.slotMask = slotCount - 1;
  lookup.firstOfKey.assign((n + kBitsPerWord - 1) / kBitsPerWord, 0);
  // Hashes of the next kPrefetchDistance entries, whose slots are prefetched.
  std::uint64_t ahead[kPrefetchDistance];
  const auto prefetchSlot = [&](std::size_t pos) {
    const std::uint64_t hash = hashOf(netSim[pos]);
    ahead[pos % kPrefetchDistance] = hash;
    __builtin_prefetch(&lookup.slots[static_cast<std::size_t>(hash & lookup.slotMask)], 1);
  };
  for (std::size_t pos = 0; pos < std::min(n, kPrefetchDistance); ++pos) prefetchSlot(pos);
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    std::uint64_t slot = ahead[pos % kPrefetchDistance] & lookup.slotMask;
    if (pos + kPrefetchDistance < n) prefetchSlot(pos + kPrefetchDistance);
    for (;;) {
      const std::uint32_t held = lookup.slots[static_cast<std::size_t>(slot)];
      if (held == kEmptySlot) {
        lookup.slots[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(pos);
        lookup.firstOfKey[pos / kBitsPerWord] |= std::uint64_t{1} << (pos % kBitsPerWord);
        break;
      }
      // A later entry with the same key can never be the first match.
      if (hasKey(netSim[held], entry.rtpSeqNo, entry.rtpTs, entry.rcvTime)) break;
      slot = (slot + 1) & lookup.slotMask;
    }
  }
}

}  // namespace

bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  lookup = NetSimIndex{};
  const std::size_t n = netSim.size();
  if (n > kMaxIndexedNetSimEntries) {
    std::fprintf(stderr, "netSimTraceFile holds too many entries to be evaluated: %zu\n", n);
    return false;
  }

  // A trace in sending order needs no table: its keys are unique, and the
  // table would be the largest structure of a long run.
  lookup.timestampsOrdered = findTimestampOrder(netSim, lookup.timestampStart);
  if (!lookup.timestampsOrdered) buildKeyTable(netSim, lookup);

  lookup.indexNonDecreasing =
      std::is_sorted(netSim.begin(), netSim.end(),
                     [](const NetSimEntry& a, const NetSimEntry& b) { return a.index < b.index; });
  if (!lookup.indexNonDecreasing) {
    lookup.indexPrefixMax.resize(n);
    std::uint32_t largest = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
      largest = std::max(largest, netSim[pos].index);
      lookup.indexPrefixMax[pos] = largest;
    }
  }

  // The counts wrap like the 32-bit counters of a scan would, so a difference
  // of two of them is the count of the range in between.
  lookup.nonSidBefore.assign(n + 1, 0);
  lookup.receivedBefore.assign(n + 1, 0);
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    const bool counted = !entry.isSid;
    lookup.nonSidBefore[pos + 1] = lookup.nonSidBefore[pos] + (counted ? 1u : 0u);
    lookup.receivedBefore[pos + 1] =
        lookup.receivedBefore[pos] + (counted && entry.rcvTime >= 0 ? 1u : 0u);
  }
  return true;
}

bool findNetSimEntry(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                     std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                     std::uint32_t& index, bool& isSid) {
  std::size_t position = netSim.size();
  return findNetSimEntryNear(netSim, lookup, rtpSeqNo, rtpTs, rcvTime, position, index, isSid);
}

bool findNetSimEntryNear(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                         std::size_t& position, std::uint32_t& index, bool& isSid) {
  if (position < netSim.size() && hasKey(netSim[position], rtpSeqNo, rtpTs, rcvTime) &&
      (lookup.timestampsOrdered || isFirstOfKey(lookup, position))) {
    index = netSim[position].index;
    isSid = netSim[position].isSid;
    return true;
  }
  if (lookup.timestampsOrdered) {
    const std::size_t found = findOrderedTimestamp(netSim, lookup.timestampStart, rtpTs);
    if (found < netSim.size() && hasKey(netSim[found], rtpSeqNo, rtpTs, rcvTime)) {
      position = found;
      index = netSim[found].index;
      isSid = netSim[found].isSid;
      return true;
    }
  } else if (!lookup.slots.empty()) {
    std::uint64_t slot = hashKey(rtpSeqNo, rtpTs, rcvTime) & lookup.slotMask;
    for (;;) {
      const std::uint32_t held = lookup.slots[static_cast<std::size_t>(slot)];
      if (held == kEmptySlot) break;
      const NetSimEntry& entry = netSim[held];
      if (hasKey(entry, rtpSeqNo, rtpTs, rcvTime)) {
        position = held;
        index = entry.index;
        isSid = entry.isSid;
        return true;
      }
      slot = (slot + 1) & lookup.slotMask;
    }
  }
  std::fprintf(stderr,
               "failed to match jbmTrace entry to netSim entry: rtpSeqNo=%u, rtpTs=%u, "
               "rcvTime=%d\n",
               static_cast<unsigned>(rtpSeqNo), static_cast<unsigned>(rtpTs),
               static_cast<int>(rcvTime));
  return false;
}

void countPacketsBetween(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         std::uint32_t fromIndex, std::uint32_t toIndex, std::uint32_t& nonSidCount,
                         std::uint32_t& receivedCount) {
  countPacketsBetweenNear(netSim, lookup, fromIndex, toIndex, 0, 0, nonSidCount, receivedCount);
}

void countPacketsBetweenNear(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                             std::uint32_t fromIndex, std::uint32_t toIndex, std::size_t firstHint,
                             std::size_t endHint, std::uint32_t& nonSidCount,
                             std::uint32_t& receivedCount) {
  nonSidCount = 0;
  receivedCount = 0;
  // The first entry whose index exceeds fromIndex is the first position whose
  // prefix maximum does.
  const auto prefixMax = [&](std::size_t pos) {
    return lookup.indexNonDecreasing ? netSim[pos].index : lookup.indexPrefixMax[pos];
  };
  const std::size_t first = firstPrefixMaxAtLeast(netSim.size(), prefixMax, firstHint,
                                                  static_cast<std::uint64_t>(fromIndex) + 1);
  // The run ends at the first entry from `first` on whose index reaches
  // toIndex. When toIndex <= fromIndex that is `first` itself, and the run is
  // empty. Otherwise no entry before `first` reaches toIndex (none exceeds
  // fromIndex), so the end is the first position of the whole list whose
  // prefix maximum reaches toIndex.
  if (toIndex <= fromIndex || first >= netSim.size()) return;
  const std::size_t end =
      firstPrefixMaxAtLeast(netSim.size(), prefixMax, std::max(endHint, first), toIndex);
  if (end <= first) return;
  nonSidCount = lookup.nonSidBefore[end] - lookup.nonSidBefore[first];
  receivedCount = lookup.receivedBefore[end] - lookup.receivedBefore[first];
}

}  // namespace jbmcheck
