#include "evaluation/netsim_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

constexpr std::size_t kBitsPerWord = 64;

// The farthest step of a search near a guess (see firstNotBelowNear): the
// steps reach 15 places out, past the usual bursts of lost or late packets
// that make a frame miss the place after its predecessor's match.
constexpr std::size_t kMaxGallopStep = 8;

bool hasKey(const NetSimEntry& entry, const FrameKey& key) {
  return entry.rtpSeqNo == key.rtpSeqNo && entry.rtpTs == key.rtpTs && entry.rcvTime == key.rcvTime;
}

// The keys are ordered by rtpTs, then by the 32 bits of rcvTime, then by
// rtpSeqNo: the first two as one 64-bit number.
std::uint64_t timeKey(std::uint32_t rtpTs, std::int32_t rcvTime) {
  return (static_cast<std::uint64_t>(rtpTs) << 32) | static_cast<std::uint32_t>(rcvTime);
}

FrameMatch noMatch(const std::vector<NetSimEntry>& netSim) {
  return {static_cast<std::uint32_t>(netSim.size()), 0, false};
}

FrameMatch matchAt(const std::vector<NetSimEntry>& netSim, std::size_t pos) {
  return {static_cast<std::uint32_t>(pos), netSim[pos].index, netSim[pos].isSid};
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

// Writes to `answer` the first position of [0, n) at which `below` turns
// false, or n when it never does, and returns true, when the answer lies near
// `hint` (any value); returns false when it does not. `below` must be true on
// a prefix of the positions and false on the rest. The answer is looked for in
// steps that double outward from the hint, up to kMaxGallopStep: a few reads
// when the hint is right or close, all of them near the hint.
template <typename Below>
bool firstNotBelowNear(std::size_t n, Below below, std::size_t hint, std::size_t& answer) {
  if (n == 0) {
    answer = 0;
    return true;
  }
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
  if (hi - lo > kMaxGallopStep) return false;
  answer = bisect(lo, hi, below);
  return true;
}

// The first position of [lo, n) at which `below` turns false, or n; `below`
// must be true on a prefix of [lo, n) and false on the rest. The steps double
// from lo, so that a merge of sorted queries with a sorted list, each query
// searched from the answer to the one before, reads the list once in order
// when the queries are dense, and costs the logarithm of the distance between
// two answers when they are not.
template <typename Below>
std::size_t gallopFrom(std::size_t lo, std::size_t n, Below below) {
  if (lo >= n || !below(lo)) return lo;
  for (std::size_t step = 1;; step *= 2) {
    // Every position up to lo is below.
    if (step >= n - lo) return bisect(lo + 1, n, below);
    if (!below(lo + step)) return bisect(lo + 1, lo + step, below);
    lo += step;
  }
}

// gallopFrom for merges of dense queries, whose answers are mostly a few
// places apart: the next kLeap places are looked at all at once, the answer
// being the number of those below, without a branch on each; only when all of
// them are below does the search gallop on.
constexpr std::size_t kLeap = 8;

template <typename Below>
std::size_t leapFrom(std::size_t lo, std::size_t n, Below below) {
  if (n - lo < kLeap) return bisect(lo, n, below);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kLeap; ++i) count += below(lo + i) ? 1 : 0;
  return count < kLeap ? lo + count : gallopFrom(lo + kLeap, n, below);
}

// The sorts go by digits of 10 bits, least significant first. Wider digits
// would mean fewer passes, but each pass would then write to more places at
// once than the caches keep at hand: with 11-bit digits, 3 passes over 32 bits
// took three times as long as 4 passes of 10 bits.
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

// A 32-bit value (a timestamp or an index) and the place it came from: a
// position in the netSim list, or the number of a key or a frame.
struct ValueRecord {
  std::uint32_t value = 0;
  std::uint32_t place = 0;
};
constexpr unsigned kValueDigits = (32 + kDigitBits - 1) / kDigitBits;

// The key of a frame not found near its guess, as the sorts and the merge
// move it: its timestamp as the value, the number of the key as the place,
// and the rest of the key, so that the merge need not read the list of keys.
struct FarKey {
  std::uint32_t value = 0;  // rtpTs
  std::uint32_t place = 0;
  std::int32_t rcvTime = 0;
  std::uint16_t rtpSeqNo = 0;
};

template <typename Record>
std::size_t valueDigitOf(const Record& record, unsigned digit) {
  return static_cast<std::size_t>((record.value >> (digit * kDigitBits)) & (kDigitValues - 1));
}

// Runs shorter than this are sorted by comparisons, longer ones by the radix
// sort, whose passes over the counts of every digit value cost more than the
// comparisons of a short run: on a list made of runs of one length, the two
// took the same time at runs of 100 to 200 entries.
constexpr std::size_t kLongRun = 128;

// Sorts by value, keeping the order of the places within each value. Records
// already in order, as the timestamps of frames mostly are, take one pass.
template <typename Record>
void sortByValue(std::vector<Record>& records) {
  const auto before = [](const Record& a, const Record& b) {
    return a.value < b.value || (a.value == b.value && a.place < b.place);
  };
  if (std::is_sorted(records.begin(), records.end(), before)) return;
  if (records.size() >= kLongRun) {
    radixSort(records, kValueDigits, valueDigitOf<Record>);
  } else {
    // The places differ, so this order is the one a stable sort would give.
    std::sort(records.begin(), records.end(), before);
  }
}

// A key whose timestamp other keys share, as the sort of their run moves it:
// the whole key, time above rtpSeqNo.
struct KeyRecord {
  std::uint64_t time = 0;  // timeKey of rtpTs and rcvTime
  std::uint32_t place = 0;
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

// The runs of at most this many records are sorted as plain numbers, one per
// record: the rest of its key (rcvTime as unsigned above rtpSeqNo, 48 bits)
// above its number within the run (16 bits). The numbers are unique, so any
// sort of them orders the run by key and the records of one key as they came;
// a sort of 8-byte numbers with one comparison each took half the time of a
// sort of the records by their three fields.
constexpr std::size_t kLongestPackedRun = std::size_t{1} << 16;
constexpr unsigned kPackedNumberBits = 16;
constexpr unsigned kPackedKeyDigits = (48 + kDigitBits - 1) / kDigitBits;

std::size_t packedKeyDigitOf(const std::uint64_t& packed, unsigned digit) {
  return static_cast<std::size_t>((packed >> (kPackedNumberBits + digit * kDigitBits)) &
                                  (kDigitValues - 1));
}

// What the sorts of runs keep from one run to the next.
struct RunScratch {
  std::vector<std::uint64_t> packed;
  std::vector<KeyRecord> records;
};

// Sorts a run of records of one timestamp by key, keeping the order the
// records of one key came in.
void sortRun(std::vector<KeyRecord>& run, RunScratch& scratch) {
  const std::size_t size = run.size();
  if (size > kLongestPackedRun) {
    radixSort(run, kKeyDigits, keyDigitOf);
    return;
  }
  std::vector<std::uint64_t>& packed = scratch.packed;
  packed.resize(size);
  for (std::size_t k = 0; k < size; ++k) {
    packed[k] = ((run[k].time & 0xFFFFFFFFu) << 32) |
                (static_cast<std::uint64_t>(run[k].rtpSeqNo) << kPackedNumberBits) | k;
  }
  if (size >= kLongRun) {
    radixSort(packed, kPackedKeyDigits, packedKeyDigitOf);
  } else {
    std::sort(packed.begin(), packed.end());
  }
  scratch.records.assign(run.begin(), run.end());
  constexpr std::uint64_t kNumberMask = (std::uint64_t{1} << kPackedNumberBits) - 1;
  for (std::size_t k = 0; k < size; ++k) run[k] = scratch.records[packed[k] & kNumberMask];
}

// Goes through the runs of records of one timestamp in `order`, sorted by
// value, and calls visit(i, end, run) with each run [i, end) in turn: `run`
// holds the whole keys of its records, which keyOf(record) gives, sorted by
// key with the records of one key in their order, when the run is longer than
// one record; it is empty when it is not. The visit may rewrite the records of
// the run, but not their values.
template <typename Record, typename KeyOf, typename Visit>
void sortRunsByKey(std::vector<Record>& order, KeyOf keyOf, Visit visit) {
  const std::size_t n = order.size();
  std::vector<KeyRecord> run;
  RunScratch scratch;
  for (std::size_t i = 0, end = 0; i < n; i = end) {
    const std::uint32_t rtpTs = order[i].value;
    for (end = i + 1; end < n && order[end].value == rtpTs;) ++end;
    run.clear();
    if (end - i > 1) {
      for (std::size_t k = i; k < end; ++k) run.push_back(keyOf(order[k]));
      sortRun(run, scratch);
    }
    visit(i, end, run);
  }
}

// Fills `keyOrder`. The entries are sorted by timestamp alone, which is most
// of the key and orders most keys: only the runs of entries that share a
// timestamp are then sorted by the rest.
void buildKeyOrder(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  const std::size_t n = netSim.size();
  std::vector<ValueRecord> order(n);
  bool sorted = true;  // a list in timestamp order with runs of shared ones
  for (std::size_t pos = 0; pos < n; ++pos) {
    order[pos].value = netSim[pos].rtpTs;
    order[pos].place = static_cast<std::uint32_t>(pos);
    sorted = sorted && (pos == 0 || netSim[pos].rtpTs >= netSim[pos - 1].rtpTs);
  }
  if (!sorted) radixSort(order, kValueDigits, valueDigitOf<ValueRecord>);

  // The first entry of each key, in key order. The sorts are stable, so of
  // the entries with one key the first in list order comes first.
  lookup.keyOrder.reserve(n);
  sortRunsByKey(
      order,
      [&](const ValueRecord& record) {
        const NetSimEntry& entry = netSim[record.place];
        return KeyRecord{timeKey(entry.rtpTs, entry.rcvTime), record.place, entry.rtpSeqNo};
      },
      [&](std::size_t i, std::size_t end, const std::vector<KeyRecord>& run) {
        if (run.empty()) {
          lookup.keyOrder.push_back({order[i].value, order[i].place, 0, 0, false});
          return;
        }
        for (std::size_t k = 0; k < end - i; ++k) {
          if (k > 0 && sameKey(run[k], run[k - 1])) continue;
          lookup.keyOrder.push_back({order[i].value, run[k].place,
                                     static_cast<std::int32_t>(run[k].time & 0xFFFFFFFFu),
                                     run[k].rtpSeqNo, true});
        }
      });
}

// The keys of a list in sending order, by rank: rank r is at position
// (timestampStart + r) mod n. The timestamps are unique, so the only entry
// that can have a key is the one with its timestamp.
struct SendingOrder {
  const std::vector<NetSimEntry>& netSim;
  std::size_t start;  // timestampStart

  // The ranks found by the merge come in the order of their positions: their
  // entries are read by the merge itself, one after the other.
  static constexpr bool kChecksWhileMerging = true;

  std::size_t size() const { return netSim.size(); }
  std::size_t position(std::size_t rank) const {
    const std::size_t toEnd = netSim.size() - start;
    return rank < toEnd ? start + rank : rank - toEnd;
  }
  std::uint32_t timestamp(std::size_t rank) const { return netSim[position(rank)].rtpTs; }
  bool timestampsUnique() const { return true; }
  bool aloneAt(std::size_t /*rank*/) const { return true; }
  bool below(std::size_t rank, const FrameKey& key, std::uint64_t /*time*/) const {
    return timestamp(rank) < key.rtpTs;
  }
  // The rank after that of the key of the entry at `pos`.
  std::size_t rankAfter(std::size_t pos) const {
    return (pos >= start ? pos - start : pos + (netSim.size() - start)) + 1;
  }
};

// The key order of a list not in sending order: rank r holds the first entry
// of the r-th key.
struct KeyOrder {
  const std::vector<NetSimEntry>& netSim;
  const NetSimIndex& lookup;

  // The entries of ranks found by the merge lie anywhere in the list: their
  // keys are checked afterwards, in the order of the frames.
  static constexpr bool kChecksWhileMerging = false;

  std::size_t size() const { return lookup.keyOrder.size(); }
  std::size_t position(std::size_t rank) const { return lookup.keyOrder[rank].position; }
  std::uint32_t timestamp(std::size_t rank) const { return lookup.keyOrder[rank].rtpTs; }
  bool timestampsUnique() const { return false; }
  // Whether no other rank has the timestamp of this one: the key of a frame
  // with that timestamp can then be at no other rank.
  bool aloneAt(std::size_t rank) const { return !lookup.keyOrder[rank].timestampShared; }
  // A rank alone with the key's timestamp counts as not below the key: the
  // key is there or nowhere.
  bool below(std::size_t rank, const FrameKey& key, std::uint64_t time) const {
    const KeyPlace& place = lookup.keyOrder[rank];
    if (place.rtpTs != key.rtpTs) return place.rtpTs < key.rtpTs;
    if (!place.timestampShared) return false;
    const std::uint64_t placeTime = timeKey(place.rtpTs, place.rcvTime);
    return placeTime < time || (placeTime == time && place.rtpSeqNo < key.rtpSeqNo);
  }
  std::size_t rankAfter(std::size_t pos) const {
    const NetSimEntry& entry = netSim[pos];
    const FrameKey key{entry.rtpTs, entry.rcvTime, entry.rtpSeqNo};
    const std::uint64_t time = timeKey(key.rtpTs, key.rcvTime);
    return bisect(0, size(), [&](std::size_t r) { return below(r, key, time); }) + 1;
  }
};

// How many reads ahead the loops over entries at random places of the list
// ask for the entry they will read: the hardware finds the address of a place
// of a large list (its page) one read at a time, and fetches many only when
// they are asked for ahead.
constexpr std::size_t kReadAhead = 16;

template <typename Entry>
void prefetchEntry(const std::vector<Entry>& list, std::size_t pos) {
  if (pos < list.size()) __builtin_prefetch(list.data() + pos);
}

// Keys in a row not found near their guesses after which the searches near
// the guesses are left out for most keys (see findCandidates).
constexpr std::size_t kFarRun = 16;

// Finds the rank where each key is or would be, at its guessed rank or near
// it, and writes the position of the entry there to found[k].position when
// that entry has the key's timestamp (the list's size when it has not), for
// verifyCandidates to check. Each guess is one after the rank of the key
// before. The keys neither at their guesses nor near them are left to the
// merge, in `far`, and the guess after such a key is one after its own, as
// though it had been there: a frame far from the one before, and the next
// close to it, are where the frames of two streams played in turn would be.
// The guesses are ranks, not positions, and follow from the timestamps of the
// order alone where each is the only one of its value, so the reads of the
// list do not wait for one another.
template <typename Order>
void findCandidates(const Order& order, const std::vector<FrameKey>& keys, std::size_t guess,
                    std::size_t n, FrameMatch* found, std::vector<FarKey>& far) {
  const std::size_t ranks = order.size();
  std::size_t farRun = 0;  // keys in a row not at or near their guesses
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const FrameKey& key = keys[k];
    std::size_t rank = guess;
    if (guess >= ranks || order.timestamp(guess) != key.rtpTs || !order.aloneAt(guess)) {
      const std::uint64_t time = timeKey(key.rtpTs, key.rcvTime);
      // Where the keys come in an order unlike the list's, the searches near
      // the guesses fail one after the other: after kFarRun of them, only one
      // key in kFarRun is searched for near its guess, to see whether the
      // order has come back.
      const bool tryNear = farRun < kFarRun || farRun % kFarRun == 0;
      if (!tryNear ||
          !firstNotBelowNear(
              ranks, [&](std::size_t r) { return order.below(r, key, time); }, guess, rank)) {
        found[k].position = static_cast<std::uint32_t>(n);
        far.push_back({key.rtpTs, static_cast<std::uint32_t>(k), key.rcvTime, key.rtpSeqNo});
        ++farRun;
        ++guess;
        continue;
      }
    }
    farRun = 0;
    const bool sameTimestamp = rank < ranks && order.timestamp(rank) == key.rtpTs;
    found[k].position = static_cast<std::uint32_t>(sameTimestamp ? order.position(rank) : n);
    guess = sameTimestamp ? rank + 1 : rank;
  }
}

// Replaces each candidate by its match when its entry has the key, and by no
// match when it has not. The reads of the entries, at random places of the
// list when it is not in the order of the keys, go in a loop of their own that
// waits for none of them.
void verifyCandidates(const std::vector<NetSimEntry>& netSim, const std::vector<FrameKey>& keys,
                      FrameMatch* found) {
  const std::size_t n = netSim.size();
  const std::size_t m = keys.size();
  for (std::size_t k = 0; k < m; ++k) {
    if (k + kReadAhead < m) prefetchEntry(netSim, found[k + kReadAhead].position);
    const std::size_t pos = found[k].position;
    found[k] = pos < n && hasKey(netSim[pos], keys[k]) ? matchAt(netSim, pos) : noMatch(netSim);
  }
}

// Matches the keys `queries`, sorted by the whole key, by one merge with the
// order of the list, and writes the match of each whose entry has the key to
// found[place]; where the merge does not check the entries itself, it writes
// the candidate's position there instead, for verifyCandidates.
template <typename Order>
void mergeMatches(const Order& order, const std::vector<NetSimEntry>& netSim,
                  const std::vector<FarKey>& queries, FrameMatch* found) {
  const std::size_t ranks = order.size();
  // The first rank whose timestamp is not below the query's, and the first
  // whose key is not below the previous query's.
  std::size_t timestampRank = 0;
  std::size_t keyRank = 0;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    // The answers go to the frames' places, at random in the block.
    if (q + kReadAhead < queries.size()) {
      __builtin_prefetch(found + queries[q + kReadAhead].place, 1);
    }
    const FarKey& query = queries[q];
    const FrameKey key{query.value, query.rcvTime, query.rtpSeqNo};
    if (q == 0 || key.rtpTs != queries[q - 1].value) {
      timestampRank = leapFrom(timestampRank, ranks,
                               [&](std::size_t r) { return order.timestamp(r) < key.rtpTs; });
      keyRank = timestampRank;
    }
    if (keyRank == ranks || order.timestamp(keyRank) != key.rtpTs) continue;  // no such timestamp
    if (!order.aloneAt(keyRank)) {
      const std::uint64_t time = timeKey(key.rtpTs, key.rcvTime);
      keyRank =
          gallopFrom(keyRank, ranks, [&](std::size_t r) { return order.below(r, key, time); });
      if (keyRank == ranks) continue;
    }
    const std::size_t pos = order.position(keyRank);
    if constexpr (Order::kChecksWhileMerging) {
      if (hasKey(netSim[pos], key)) found[query.place] = matchAt(netSim, pos);
    } else {
      found[query.place].position = static_cast<std::uint32_t>(pos);
    }
  }
}

// findNetSimEntries in one order of the list. Returns the number of keys that
// went to the merge.
template <typename Order>
std::size_t findAll(const Order& order, const std::vector<NetSimEntry>& netSim,
                    const std::vector<FrameKey>& keys, std::size_t guess, FrameMatch* found) {
  std::vector<FarKey> far;
  findCandidates(order, keys, guess, netSim.size(), found, far);
  if (Order::kChecksWhileMerging || far.empty()) verifyCandidates(netSim, keys, found);
  if (far.empty()) return 0;
  sortByValue(far);
  // Keys that share a timestamp need an order among them only where the list
  // has entries that share it as well.
  if (!order.timestampsUnique()) {
    sortRunsByKey(
        far,
        [](const FarKey& key) {
          return KeyRecord{timeKey(key.value, key.rcvTime), key.place, key.rtpSeqNo};
        },
        [&](std::size_t i, std::size_t /*end*/, const std::vector<KeyRecord>& run) {
          for (std::size_t k = 0; k < run.size(); ++k) {
            far[i + k] = {far[i].value, run[k].place,
                          static_cast<std::int32_t>(run[k].time & 0xFFFFFFFFu), run[k].rtpSeqNo};
          }
        });
  }
  mergeMatches(order, netSim, far, found);
  if (!Order::kChecksWhileMerging) verifyCandidates(netSim, keys, found);
  return far.size();
}

// The counts of the positions [runStart, runEnd): the counts before wrap
// like the 32-bit counters of a scan would, so their difference is right.
PacketCounts countsBetween(const NetSimIndex& lookup, std::size_t runStart, std::size_t runEnd) {
  const PacketCounts& before = lookup.countsBefore[runStart];
  const PacketCounts& through = lookup.countsBefore[runEnd];
  return {through.nonSid - before.nonSid, through.received - before.received};
}

// Whether the index at `pos` exceeds every earlier index (see newMaximum).
bool isNewMaximum(const NetSimIndex& lookup, std::size_t pos) {
  return ((lookup.newMaximum[pos / kBitsPerWord] >> (pos % kBitsPerWord)) & 1u) != 0;
}

// The words of newMaximum that a search for the next new maximum reads.
constexpr std::size_t kNearWords = 4;

// Writes to `next` the first position after `pos` whose index exceeds every
// earlier index, or n when there is none, and returns true, when it lies within
// kNearWords words of newMaximum; returns false when it does not.
bool nextNewMaximumNear(const NetSimIndex& lookup, std::size_t n, std::size_t pos,
                        std::size_t& next) {
  const std::size_t from = pos + 1;
  if (from >= n) {
    next = n;
    return true;
  }
  const std::size_t lastWord = lookup.newMaximum.size() - 1;
  std::size_t word = from / kBitsPerWord;
  const std::size_t farthest = std::min(word + kNearWords - 1, lastWord);
  std::uint64_t bits = lookup.newMaximum[word] & (~std::uint64_t{0} << (from % kBitsPerWord));
  while (bits == 0) {
    if (word == farthest) {
      next = n;
      return word == lastWord;
    }
    bits = lookup.newMaximum[++word];
  }
  next = word * kBitsPerWord + static_cast<std::size_t>(std::countr_zero(bits));
  return true;
}

// countPacketsBetween, with prefixMax(pos) the largest index over [0, pos].
//
// A run from index `from` to index `to` starts at the first entry whose prefix
// maximum exceeds `from` (the first entry whose index does), and ends at the
// first whose prefix maximum reaches `to`: every entry in between has an index
// below `to`, and the entry there has one that reaches it. So each frame's
// index bounds two runs: the end of the run from the frame before and the
// start of the run to the frame after. When `to` does not exceed `from`, the
// run is empty and its bounds are not needed.
// nearBounds(pos, index, needEnd, needStart, runEnd, runStart) finds the
// bounds of the frame at `pos` (those needed) near it and returns true, or
// returns false when they are not near.
template <typename PrefixMax, typename NearBounds>
std::size_t countRuns(const NetSimIndex& lookup, const std::vector<FrameMatch>& frames,
                      std::vector<PacketCounts>& counts, std::size_t n, PrefixMax prefixMax,
                      NearBounds nearBounds) {
  const std::size_t m = frames.size();
  counts.resize(m);
  const auto between = [&](std::size_t runStart, std::size_t runEnd) {
    return countsBetween(lookup, runStart, runEnd);
  };
  // While the bounds are found near the guesses, each frame's counts are
  // written as soon as its bounds are known. From the first frame whose bounds
  // are not, the bounds are kept in the frames' own counts instead (the end of
  // the run from the frame before in `nonSid`, the start of the run to the
  // next in `received`) until the merge has found them all.
  std::size_t firstFar = m;
  std::size_t previousStart = 0;
  std::size_t startBeforeFar = 0;
  std::vector<ValueRecord> far;
  for (std::size_t k = 0; k < m; ++k) {
    const std::uint32_t index = frames[k].index;
    const bool fromBefore = k > 0 && index > frames[k - 1].index;
    const bool toNext = k + 1 < m && frames[k + 1].index > index;
    std::size_t runEnd = 0;
    std::size_t runStart = 0;
    const bool near = !(fromBefore || toNext) ||
                      nearBounds(frames[k].position, index, fromBefore, toNext, runEnd, runStart);
    if (near && k < firstFar) {
      counts[k] = fromBefore ? between(previousStart, runEnd) : PacketCounts{};
      previousStart = runStart;
      continue;
    }
    if (k < firstFar) {
      firstFar = k;
      startBeforeFar = previousStart;
    }
    counts[k] = {static_cast<std::uint32_t>(runEnd), static_cast<std::uint32_t>(runStart)};
    if (!near) far.push_back({index, static_cast<std::uint32_t>(k)});
  }
  if (firstFar == m) return 0;

  // The bounds not found near the guesses, by one merge of the sorted indices
  // with the prefix maxima.
  sortByValue(far);
  std::size_t end = 0;
  std::size_t start = 0;
  for (const ValueRecord& frame : far) {
    end = gallopFrom(end, n, [&](std::size_t pos) { return prefixMax(pos) < frame.value; });
    start = gallopFrom(std::max(start, end), n,
                       [&](std::size_t pos) { return prefixMax(pos) <= frame.value; });
    counts[frame.place] = {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(start)};
  }

  // From the last frame back, so that the start of each run, kept by the
  // frame before, is still there when the frame's counts replace its bounds.
  for (std::size_t k = m; k-- > firstFar;) {
    const std::size_t runStart = k == firstFar ? startBeforeFar : counts[k - 1].received;
    const bool fromBefore = k > 0 && frames[k].index > frames[k - 1].index;
    counts[k] = fromBefore ? between(runStart, counts[k].nonSid) : PacketCounts{};
  }
  return far.size();
}

void reportNoMatch(const FrameKey& key) {
  std::fprintf(stderr,
               "failed to match jbmTrace entry to netSim entry: rtpSeqNo=%u, rtpTs=%u, "
               "rcvTime=%d\n",
               static_cast<unsigned>(key.rtpSeqNo), static_cast<unsigned>(key.rtpTs),
               static_cast<int>(key.rcvTime));
}

}  // namespace

bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  lookup = NetSimIndex{};
  const std::size_t n = netSim.size();
  if (n > kMaxIndexedNetSimEntries) {
    std::fprintf(stderr, "netSimTraceFile holds too many entries to be evaluated: %zu\n", n);
    return false;
  }

  // One pass finds the orders the lookups can rely on and counts the entries.
  lookup.countsBefore.resize(n + 1);
  std::size_t timestampDescents = 0;
  std::size_t lastDescent = 0;
  bool indexNonDecreasing = true;
  bool indexIncreasing = true;
  std::uint32_t nonSid = 0;
  std::uint32_t received = 0;
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    lookup.countsBefore[pos] = {nonSid, received};
    nonSid += entry.isSid ? 0u : 1u;
    received += !entry.isSid && entry.rcvTime >= 0 ? 1u : 0u;
    if (pos + 1 == n) break;
    const NetSimEntry& following = netSim[pos + 1];
    if (following.rtpTs <= entry.rtpTs) {
      ++timestampDescents;
      lastDescent = pos + 1;
    }
    indexNonDecreasing = indexNonDecreasing && following.index >= entry.index;
    indexIncreasing = indexIncreasing && following.index > entry.index;
  }
  lookup.countsBefore[n] = {nonSid, received};

  // A trace in sending order needs no key order: its keys are unique and
  // sorted already, round from timestampStart.
  lookup.timestampsOrdered =
      timestampDescents == 0 || (timestampDescents == 1 && netSim[n - 1].rtpTs < netSim[0].rtpTs);
  if (lookup.timestampsOrdered) {
    lookup.timestampStart = lastDescent;
  } else {
    buildKeyOrder(netSim, lookup);
  }

  lookup.indexIncreasing = indexIncreasing;
  lookup.indexNonDecreasing = indexNonDecreasing;
  if (!indexNonDecreasing) {
    lookup.indexPrefixMax.resize(n);
    lookup.newMaximum.assign((n + kBitsPerWord - 1) / kBitsPerWord, 0);
    std::uint32_t largest = 0;
    std::size_t newMaxima = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
      const std::uint32_t index = netSim[pos].index;
      if (pos == 0 || index > largest) {
        largest = index;
        lookup.newMaximum[pos / kBitsPerWord] |= std::uint64_t{1} << (pos % kBitsPerWord);
        if (++newMaxima <= kFewNewMaxima) {
          lookup.fewNewMaxima.push_back({static_cast<std::uint32_t>(pos), index});
        }
      }
      lookup.indexPrefixMax[pos] = largest;
    }
    if (newMaxima > kFewNewMaxima) lookup.fewNewMaxima.clear();
  }
  return true;
}

bool findNetSimEntries(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                       const std::vector<FrameKey>& keys, std::vector<FrameMatch>& matches,
                       std::size_t& merged) {
  const std::size_t n = netSim.size();
  const std::size_t first = matches.size();
  const bool afterMatch = first > 0 && matches.back().position < n;
  matches.resize(first + keys.size());
  FrameMatch* const found = matches.data() + first;
  if (lookup.timestampsOrdered) {
    const SendingOrder order{netSim, lookup.timestampStart};
    merged = findAll(order, netSim, keys,
                     afterMatch ? order.rankAfter(matches[first - 1].position) : 0, found);
  } else {
    const KeyOrder order{netSim, lookup};
    merged = findAll(order, netSim, keys,
                     afterMatch ? order.rankAfter(matches[first - 1].position) : 0, found);
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (found[k].position == n) {
      reportNoMatch(keys[k]);
      return false;
    }
  }
  return true;
}

void countPacketsBetween(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         const std::vector<FrameMatch>& frames, std::vector<PacketCounts>& counts,
                         std::size_t& merged) {
  merged = 0;
  if (lookup.indexIncreasing) {
    // Each frame's entry is the first whose index reaches the frame's index,
    // and the entry after it the first whose index exceeds it.
    counts.resize(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (k + kReadAhead < frames.size()) {
        prefetchEntry(lookup.countsBefore, frames[k + kReadAhead].position);
        prefetchEntry(lookup.countsBefore, std::size_t{frames[k + kReadAhead].position} + 1);
      }
      counts[k] =
          k > 0 && frames[k].index > frames[k - 1].index
              ? countsBetween(lookup, std::size_t{frames[k - 1].position} + 1, frames[k].position)
              : PacketCounts{};
    }
  } else if (lookup.indexNonDecreasing) {
    // The entries of one index lie side by side: the bounds of a frame are at
    // the ends of the entries with its index.
    const std::size_t n = netSim.size();
    const auto prefixMax = [&](std::size_t pos) { return netSim[pos].index; };
    merged = countRuns(
        lookup, frames, counts, n, prefixMax,
        [&](std::size_t pos, std::uint32_t index, bool needEnd, bool needStart, std::size_t& runEnd,
            std::size_t& runStart) {
          return (!needEnd ||
                  firstNotBelowNear(
                      n, [&](std::size_t p) { return prefixMax(p) < index; }, pos, runEnd)) &&
                 (!needStart ||
                  firstNotBelowNear(
                      n, [&](std::size_t p) { return prefixMax(p) <= index; }, pos + 1, runStart));
        });
  } else {
    // The runs end and start at the new maxima: where there are few, a search
    // of them finds the bounds of every frame. Otherwise a frame whose index
    // exceeds every earlier index ends the run from the frame before, and the
    // next such entry starts the run to the next frame; the runs of any other
    // frame end and start where an earlier entry is, found by the merge.
    const std::size_t n = netSim.size();
    merged = countRuns(
        lookup, frames, counts, n, [&](std::size_t pos) { return lookup.indexPrefixMax[pos]; },
        [&](std::size_t pos, std::uint32_t index, bool /*needEnd*/, bool needStart,
            std::size_t& runEnd, std::size_t& runStart) {
          const std::vector<NewMaximum>& few = lookup.fewNewMaxima;
          if (!few.empty()) {
            // The new maxima below the index, and those up to it, counted
            // without a branch on each: they come first, in ascending order.
            std::size_t below = 0;
            std::size_t upTo = 0;
            for (const NewMaximum& maximum : few) {
              below += maximum.index < index ? 1 : 0;
              upTo += maximum.index <= index ? 1 : 0;
            }
            runEnd = below < few.size() ? std::size_t{few[below].position} : n;
            runStart = upTo < few.size() ? std::size_t{few[upTo].position} : n;
            return true;
          }
          if (!isNewMaximum(lookup, pos)) return false;
          runEnd = pos;
          return !needStart || nextNewMaximumNear(lookup, n, pos, runStart);
        });
  }
}

}  // namespace jbmcheck
