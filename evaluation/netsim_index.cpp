#include "evaluation/netsim_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

constexpr std::size_t kBitsPerWord = 64;

// The farthest step of a search that starts at a guess (see firstNotBelow):
// the steps reach 15 places out, past the usual bursts of lost or late
// packets that make a frame miss the place after its predecessor's match.
constexpr std::size_t kMaxGallopStep = 8;

bool hasKey(const NetSimEntry& entry, std::uint16_t rtpSeqNo, std::uint32_t rtpTs,
            std::int32_t rcvTime) {
  return entry.rtpSeqNo == rtpSeqNo && entry.rtpTs == rtpTs && entry.rcvTime == rcvTime;
}

// The keys are ordered by rtpTs, then by the 32 bits of rcvTime, then by
// rtpSeqNo: the first two as one 64-bit number.
std::uint64_t timeKey(std::uint32_t rtpTs, std::int32_t rcvTime) {
  return (static_cast<std::uint64_t>(rtpTs) << 32) | static_cast<std::uint32_t>(rcvTime);
}

bool keyBelow(const NetSimEntry& entry, std::uint64_t time, std::uint16_t rtpSeqNo) {
  const std::uint64_t entryTime = timeKey(entry.rtpTs, entry.rcvTime);
  return entryTime < time || (entryTime == time && entry.rtpSeqNo < rtpSeqNo);
}

bool isFirstOfKey(const NetSimIndex& lookup, std::size_t pos) {
  return ((lookup.firstOfKey[pos / kBitsPerWord] >> (pos % kBitsPerWord)) & 1u) != 0;
}

// The first position of [lo, hi) at which `below` turns false, or hi; `below`
// must be true on a prefix of the range and false on the rest. It branches on
// each read: the processor runs ahead into the half it guesses and so starts
// the next reads early, which measured faster than a search without branches
// both within the caches and beyond them.
template <typename Below>
std::size_t bisect(std::size_t lo, std::size_t hi, Below below) {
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

// The first position of [0, n) at which `below` turns false, or n when it
// never does; `below` must be true on a prefix of the positions and false on
// the rest. The answer is looked for in steps that double outward from `hint`
// (any value), up to kMaxGallopStep, and when they do not reach it, by a
// bisection of the whole range: a few reads when the hint is right or close,
// and never many more than a bisection. The whole range is bisected rather
// than what the steps left, and a far answer is not galloped to: the first
// reads of a bisection of the whole range are the same for every search and
// stay in the caches, while reads far out from each hint would fetch places
// that no earlier search has touched.
template <typename Below>
std::size_t firstNotBelow(std::size_t n, Below below, std::size_t hint) {
  if (n == 0) return 0;
  hint = std::min(hint, n - 1);
  // The answer lies in [lo, hi]: every position before lo is below, and hi is
  // n or a position that is not.
  std::size_t lo = 0;
  std::size_t hi = n;
  if (!below(hint)) {
    hi = hint;
    for (std::size_t step = 1; step <= kMaxGallopStep && hi > 0; step *= 2) {
      const std::size_t probe = hi > step ? hi - step : 0;
      if (below(probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
  } else {
    lo = hint + 1;  // the hint and every position before it are below
    for (std::size_t step = 1; step <= kMaxGallopStep && lo < n; step *= 2) {
      const std::size_t probe = std::min(n - 1, lo + step - 1);
      if (!below(probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
  }
  return hi - lo <= kMaxGallopStep ? bisect(lo, hi, below) : bisect(0, n, below);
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

// The sorts of the keys go by digits of 10 bits, least significant first.
// Wider digits would mean fewer passes, but each pass would then write to more
// places at once than the caches keep at hand: with 11-bit digits, 3 passes
// over 32 bits took three times as long as 4 passes of 10 bits.
constexpr unsigned kDigitBits = 10;
constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;

// Sorts `records` by the number whose digits digitOf(record, d) gives, digit 0
// the least significant, with a least significant digit radix sort: stable,
// so that records that tie keep their order, and linear in the number of
// records whatever their values are. A digit that all records share takes no
// pass.
template <typename Record, typename DigitOf>
void radixSort(std::vector<Record>& records, unsigned digitCount, DigitOf digitOf) {
  const std::size_t n = records.size();
  if (n < 2) return;
  std::vector<std::uint32_t> counts(digitCount * kDigitValues, 0);
  for (const Record& record : records) {
    for (unsigned d = 0; d < digitCount; ++d) ++counts[d * kDigitValues + digitOf(record, d)];
  }
  std::vector<Record> sorted(n);
  for (unsigned d = 0; d < digitCount; ++d) {
    std::uint32_t* next = &counts[d * kDigitValues];
    if (next[digitOf(records[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t value = 0; value < kDigitValues; ++value) {
      const std::uint32_t count = next[value];
      next[value] = sum;
      sum += count;
    }
    for (const Record& record : records) sorted[next[digitOf(record, d)]++] = record;
    records.swap(sorted);
  }
}

// An entry as the timestamp sort moves it.
struct TimestampRecord {
  std::uint32_t rtpTs = 0;
  std::uint32_t position = 0;
};
constexpr unsigned kTimestampDigits = (32 + kDigitBits - 1) / kDigitBits;

std::size_t timestampDigitOf(const TimestampRecord& record, unsigned digit) {
  return static_cast<std::size_t>((record.rtpTs >> (digit * kDigitBits)) & (kDigitValues - 1));
}

// An entry whose timestamp other entries share, as the sort of their run
// moves it: the whole key, time above rtpSeqNo.
struct KeyRecord {
  std::uint64_t time = 0;  // timeKey of rtpTs and rcvTime
  std::uint32_t position = 0;
  std::uint16_t rtpSeqNo = 0;
};
constexpr unsigned kKeyDigits = (80 + kDigitBits - 1) / kDigitBits;

std::size_t keyDigitOf(const KeyRecord& record, unsigned digit) {
  const unsigned low = digit * kDigitBits;
  const std::uint64_t bits = low >= 16 ? record.time >> (low - 16)
                                       : (static_cast<std::uint64_t>(record.rtpSeqNo) >> low) |
                                             (record.time << (16 - low));
  return static_cast<std::size_t>(bits & (kDigitValues - 1));
}

bool sameKey(const KeyRecord& a, const KeyRecord& b) {
  return a.time == b.time && a.rtpSeqNo == b.rtpSeqNo;
}

// Runs of one timestamp shorter than this are sorted by comparisons, longer
// ones by the radix sort, whose passes over the counts of every digit value
// cost more than the comparisons of a short run: on a list made of runs of
// one length, the two took the same time at runs of 100 to 200 entries.
constexpr std::size_t kLongRun = 128;

// Sorts a run by key, keeping the list order within each key.
void sortRun(std::vector<KeyRecord>& run) {
  if (run.size() >= kLongRun) {
    radixSort(run, kKeyDigits, keyDigitOf);
    return;
  }
  // The positions differ, so this order is the one a stable sort would give.
  std::sort(run.begin(), run.end(), [](const KeyRecord& a, const KeyRecord& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.rtpSeqNo != b.rtpSeqNo) return a.rtpSeqNo < b.rtpSeqNo;
    return a.position < b.position;
  });
}

// Fills `keyOrder`, `keyTimestamps`, `rankOfPosition` and `firstOfKey`. The
// entries are sorted by timestamp alone, which is most of the key and orders
// most keys: only the runs of entries that share a timestamp are then sorted
// by the rest.
void buildKeyOrder(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  const std::size_t n = netSim.size();
  std::vector<TimestampRecord> order(n);
  for (std::size_t pos = 0; pos < n; ++pos) {
    order[pos].rtpTs = netSim[pos].rtpTs;
    order[pos].position = static_cast<std::uint32_t>(pos);
  }
  radixSort(order, kTimestampDigits, timestampDigitOf);

  // `order` keeps the first entry of each key, in key order, at its front.
  // The sorts are stable, so of the entries with one key the first in list
  // order comes first.
  lookup.rankOfPosition.resize(n);
  std::size_t keys = 0;
  std::vector<KeyRecord> run;
  for (std::size_t i = 0, end = 0; i < n; i = end) {
    const std::uint32_t rtpTs = order[i].rtpTs;
    for (end = i + 1; end < n && order[end].rtpTs == rtpTs;) ++end;
    if (end - i == 1) {
      lookup.rankOfPosition[order[i].position] = static_cast<std::uint32_t>(keys);
      order[keys++] = order[i];
      continue;
    }
    run.clear();
    for (std::size_t k = i; k < end; ++k) {
      const NetSimEntry& entry = netSim[order[k].position];
      run.push_back({timeKey(rtpTs, entry.rcvTime), order[k].position, entry.rtpSeqNo});
    }
    sortRun(run);
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (k == 0 || !sameKey(run[k], run[k - 1])) order[keys++] = {rtpTs, run[k].position};
      lookup.rankOfPosition[run[k].position] = static_cast<std::uint32_t>(keys - 1);
    }
  }

  lookup.keyOrder.resize(keys);
  lookup.keyTimestamps.resize(keys);
  lookup.firstOfKey.assign((n + kBitsPerWord - 1) / kBitsPerWord, 0);
  for (std::size_t rank = 0; rank < keys; ++rank) {
    const std::uint32_t pos = order[rank].position;
    lookup.keyOrder[rank] = pos;
    lookup.keyTimestamps[rank] = order[rank].rtpTs;
    lookup.firstOfKey[pos / kBitsPerWord] |= std::uint64_t{1} << (pos % kBitsPerWord);
  }
}

// The position of the first entry with the key, or the list size when there
// is none. The guess is one after the previous match and the frames come in
// timestamp order, so the search starts after the key of the entry before
// the guess; in a list in sending order, that is at the guess.
std::size_t findFirstOfKey(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                           std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                           std::size_t guess) {
  const std::size_t n = netSim.size();
  if (n == 0) return n;
  if (lookup.timestampsOrdered) {
    // Rank r of the timestamps is at position (start + r) % n.
    const std::size_t start = lookup.timestampStart;
    const auto at = [&](std::size_t rank) {
      return rank < n - start ? start + rank : rank - (n - start);
    };
    const std::size_t guessRank =
        guess < n ? (guess >= start ? guess - start : guess + (n - start)) : 0;
    const std::size_t rank = firstNotBelow(
        n, [&](std::size_t r) { return netSim[at(r)].rtpTs < rtpTs; }, guessRank);
    if (rank < n && hasKey(netSim[at(rank)], rtpSeqNo, rtpTs, rcvTime)) return at(rank);
    return n;
  }
  // The timestamps of the key order are at hand; only where they tie is the
  // rest of the key read from the list.
  const std::uint64_t time = timeKey(rtpTs, rcvTime);
  const std::size_t keys = lookup.keyOrder.size();
  const std::size_t afterGuess =
      guess > 0 && guess <= n ? std::size_t{lookup.rankOfPosition[guess - 1]} + 1 : 0;
  const std::size_t rank = firstNotBelow(
      keys,
      [&](std::size_t r) {
        const std::uint32_t keyTs = lookup.keyTimestamps[r];
        return keyTs < rtpTs ||
               (keyTs == rtpTs && keyBelow(netSim[lookup.keyOrder[r]], time, rtpSeqNo));
      },
      afterGuess);
  if (rank < keys && hasKey(netSim[lookup.keyOrder[rank]], rtpSeqNo, rtpTs, rcvTime)) {
    return lookup.keyOrder[rank];
  }
  return n;
}

}  // namespace

bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  lookup = NetSimIndex{};
  const std::size_t n = netSim.size();
  if (n > kMaxIndexedNetSimEntries) {
    std::fprintf(stderr, "netSimTraceFile holds too many entries to be evaluated: %zu\n", n);
    return false;
  }

  // A trace in sending order needs no key order: its keys are unique and
  // sorted already, round from timestampStart.
  lookup.timestampsOrdered = findTimestampOrder(netSim, lookup.timestampStart);
  if (!lookup.timestampsOrdered) buildKeyOrder(netSim, lookup);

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
  std::size_t found = position;
  if (found >= netSim.size() || !hasKey(netSim[found], rtpSeqNo, rtpTs, rcvTime) ||
      !(lookup.timestampsOrdered || isFirstOfKey(lookup, found))) {
    found = findFirstOfKey(netSim, lookup, rtpSeqNo, rtpTs, rcvTime, position);
  }
  if (found < netSim.size()) {
    position = found;
    index = netSim[found].index;
    isSid = netSim[found].isSid;
    return true;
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
  const std::size_t n = netSim.size();
  const std::size_t first = firstNotBelow(
      n, [&](std::size_t pos) { return prefixMax(pos) <= fromIndex; }, firstHint);
  // The run ends at the first entry from `first` on whose index reaches
  // toIndex. When toIndex <= fromIndex, or when the index at `first` (its
  // prefix maximum) does, that is `first` itself, and the run is empty.
  // Otherwise no entry before `first` reaches toIndex (none exceeds
  // fromIndex), so the end is the first position of the whole list whose
  // prefix maximum reaches toIndex.
  if (toIndex <= fromIndex || first >= n || prefixMax(first) >= toIndex) return;
  const std::size_t end = firstNotBelow(
      n, [&](std::size_t pos) { return prefixMax(pos) < toIndex; }, std::max(endHint, first + 1));
  nonSidCount = lookup.nonSidBefore[end] - lookup.nonSidBefore[first];
  receivedCount = lookup.receivedBefore[end] - lookup.receivedBefore[first];
}

}  // namespace jbmcheck
