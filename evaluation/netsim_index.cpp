// The netSim index: how it answers, for which lists and frames, and why.
//
// For every played frame of a JBM trace the JICO rate needs the first entry
// of the netSim list with the frame's key, and the non-SID and received
// entries of the run between the frame before and this one. A scan of the
// list for each frame gives them (testing/straightforward_evaluation.h) and
// is quadratic; the index gives the same answers, bit for bit, in constant
// time per frame on the traces a simulator and a codec write, and in about
// the time of a sort on any other (testing/worst_cases.h holds the hardest
// lists known). calculateJicoRate asks for a block of frames at a time and
// lengthens the blocks while many of them go to the merges below.
//
// The build reads the list once, finds which of the orders below it has, and
// builds only what the queries on such a list read. The counts of non-SID and
// received entries before each position (countsBefore_, 8 bytes per entry)
// are always built: the counts of any run are two reads.
//
// Matching a frame's key (KeyLookup, findEntries):
//
//   the list                          index holds            the keys are ranked by
//   --------------------------------  ---------------------  --------------------------------------
//   rtpTs strictly increasing from    timestampStart_ only   the list's own timestamps: rank r is
//   one position, round the end to    (kSendingOrder)        position (timestampStart_ + r) mod n,
//   it (sending order, at most one                           and a timestamp is the whole key
//   wrap): every simulator trace
//   any other                         keyOrder_, 16 bytes    the first position of each distinct
//                                     per key (kKeyOrder)    key, sorted by rtpTs, rcvTime (as
//                                                            unsigned), rtpSeqNo
//
// and each key of a block, in either order:
//
//   where its rank is                 how it is found                          cost
//   --------------------------------  ---------------------------------------  ------------------
//   one after the previous key's      one read                                 constant
//   match (the guess)
//   within 15 ranks of the guess      steps doubling out from the guess        constant
//                                     (firstNotBelowNear)
//   anywhere else                     set aside; the block's keys set aside    a sort of them and
//                                     are sorted by key and merged with the    a pass over the
//                                     ranks (leapFrom, gallopFrom)             ranks
//
// Frames come in timestamp order, mostly one packet after the other, so the
// guess is right for nearly every frame of a real trace, and the search near
// it covers the bursts of lost and late packets. The guesses are ranks, not
// positions, so the reads for one frame do not wait for those of the frame
// before. After 16 keys in a row set aside, only one key in 16 is looked for
// near its guess until one is found again: the order has gone, and the
// searches would fail one after the other. A candidate entry is checked
// against the whole key: in sending order by the merge itself, which then
// reads the list in order; in key order afterwards, in the frames' order,
// asking for the entry 16 reads ahead.
//
// Counting the entries between two frames (RunBounds, countPacketsBetween):
//
//   the list's indices                index holds as well    the ends of the run to a frame
//   --------------------------------  ---------------------  --------------------------------------
//   strictly increase: every          nothing                the entries after the frame before
//   simulator trace                   (kIndexIncreasing)     and of the frame itself: no search
//   never decrease                    nothing                the ends of the entries with the
//                                     (kIndexNonDecreasing)  frame's index, within 15 places of
//                                                            its entry, else by the merge
//   otherwise, at most 64 entries     indexPrefixMax_ (4     among those few entries, counted
//   raise the largest index so far    bytes per entry),      without a branch on each
//                                     newMaximum_ (1 bit),
//                                     fewNewMaxima_
//                                     (kFewNewMaxima)
//   otherwise                         indexPrefixMax_,       the frame's own entry when it raises
//                                     newMaximum_            the largest index so far, the next
//                                     (kNewMaxima)           such entry (within four words of
//                                                            bits) for the run after it, else by
//                                                            the merge
//
// The merge sorts the indices of the frames whose ends were not found and
// merges them with the prefix maxima (with the indices themselves when they
// never decrease). A run from index `from` to index `to` starts at the first
// entry whose prefix maximum exceeds `from` and ends at the first whose prefix
// maximum reaches `to` (see countRuns).
//
// The index so takes 8 bytes per entry of a simulator trace, some 24 for a
// list with its timestamps out of order and some 28 with its indices out of
// order too, beside the list's own 20 (NetSimIndex.StaysSmallBesideTheList).
//
// The sorts: the key order sorts the list's entries by timestamp with the
// radix sort (radix_sort.h; left out when the list is in timestamp order
// already), then each run of entries that share a timestamp by the rest of
// the key: a run of at most 2^16 as one 64-bit number per entry (rcvTime and
// rtpSeqNo above its number within the run), by comparisons below 128 entries
// and by the radix sort above; a longer run as 16-byte records of the whole
// key, by the radix sort. The keys and the indices set aside for the merges
// are sorted in the same way; those already in order take one pass.
// bench/README.md ("Worst cases of the JICO rate") has the measurements that
// chose each of these.
#include "evaluation/netsim_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "evaluation/radix_sort.h"
#include "evaluation/searches.h"

namespace jbmcheck {

namespace {

constexpr std::size_t kBitsPerWord = 64;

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

// A 32-bit value (a timestamp or an index) and the place it came from: a
// position in the netSim list, or the number of a key or a frame.
struct ValueRecord {
  std::uint32_t value = 0;
  std::uint32_t place = 0;
};
constexpr unsigned kValueDigits = radixDigitsFor(32);

// The key of a frame not found near its guess, as the sorts and the merge
// move it: its timestamp as the value, the number of the key as the place,
// and the rest of the key, so that the merge need not read the list of keys.
struct FarKey {
  std::uint32_t value = 0;  // rtpTs
  std::uint32_t place = 0;
  std::int32_t rcvTime = 0;
  std::uint16_t rtpSeqNo = 0;
};

// The digits of the records for the radix sort, as function objects, which
// the sort's loops take in inline where a function's address would be called.
constexpr auto valueDigitOf = [](const auto& record, unsigned digit) {
  return radixDigit(record.value, digit);
};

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
    radixSort<kValueDigits>(records, valueDigitOf);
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
constexpr unsigned kKeyDigits = radixDigitsFor(80);

constexpr auto keyDigitOf = [](const KeyRecord& record, unsigned digit) {
  const unsigned low = digit * kRadixDigitBits;
  const std::uint64_t bits = low >= 16 ? record.time >> (low - 16)
                                       : (static_cast<std::uint64_t>(record.rtpSeqNo) >> low) |
                                             (record.time << (16 - low));
  return static_cast<std::size_t>(bits & (kRadixDigitValues - 1));
};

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
constexpr unsigned kPackedKeyDigits = radixDigitsFor(48);

constexpr auto packedKeyDigitOf = [](const std::uint64_t& packed, unsigned digit) {
  return radixDigit(packed >> kPackedNumberBits, digit);
};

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
    radixSort<kKeyDigits>(run, keyDigitOf);
    return;
  }
  std::vector<std::uint64_t>& packed = scratch.packed;
  packed.resize(size);
  for (std::size_t k = 0; k < size; ++k) {
    packed[k] = ((run[k].time & 0xFFFFFFFFu) << 32) |
                (static_cast<std::uint64_t>(run[k].rtpSeqNo) << kPackedNumberBits) | k;
  }
  if (size >= kLongRun) {
    radixSort<kPackedKeyDigits>(packed, packedKeyDigitOf);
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
void buildKeyOrder(const std::vector<NetSimEntry>& netSim, std::vector<KeyPlace>& keyOrder) {
  const std::size_t n = netSim.size();
  std::vector<ValueRecord> order(n);
  bool sorted = true;  // a list in timestamp order with runs of shared ones
  for (std::size_t pos = 0; pos < n; ++pos) {
    order[pos].value = netSim[pos].rtpTs;
    order[pos].place = static_cast<std::uint32_t>(pos);
    sorted = sorted && (pos == 0 || netSim[pos].rtpTs >= netSim[pos - 1].rtpTs);
  }
  if (!sorted) radixSort<kValueDigits>(order, valueDigitOf);

  // The first entry of each key, in key order. The sorts are stable, so of
  // the entries with one key the first in list order comes first.
  keyOrder.reserve(n);
  sortRunsByKey(
      order,
      [&](const ValueRecord& record) {
        const NetSimEntry& entry = netSim[record.place];
        return KeyRecord{timeKey(entry.rtpTs, entry.rcvTime), record.place, entry.rtpSeqNo};
      },
      [&](std::size_t i, std::size_t end, const std::vector<KeyRecord>& run) {
        if (run.empty()) {
          keyOrder.push_back({order[i].value, order[i].place, 0, 0, false});
          return;
        }
        for (std::size_t k = 0; k < end - i; ++k) {
          if (k > 0 && sameKey(run[k], run[k - 1])) continue;
          keyOrder.push_back({order[i].value, run[k].place,
                              static_cast<std::int32_t>(run[k].time & 0xFFFFFFFFu), run[k].rtpSeqNo,
                              true});
        }
      });
}

// The keys of a list in sending order, by rank: rank r is at position
// (timestampStart_ + r) mod n. The timestamps are unique, so the only entry
// that can have a key is the one with its timestamp.
struct SendingOrder {
  const std::vector<NetSimEntry>& netSim;
  std::size_t start;  // NetSimIndex::timestampStart_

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
  const std::vector<KeyPlace>& keys;

  // The entries of ranks found by the merge lie anywhere in the list: their
  // keys are checked afterwards, in the order of the frames.
  static constexpr bool kChecksWhileMerging = false;

  std::size_t size() const { return keys.size(); }
  std::size_t position(std::size_t rank) const { return keys[rank].position; }
  std::uint32_t timestamp(std::size_t rank) const { return keys[rank].rtpTs; }
  bool timestampsUnique() const { return false; }
  // Whether no other rank has the timestamp of this one: the key of a frame
  // with that timestamp can then be at no other rank.
  bool aloneAt(std::size_t rank) const { return !keys[rank].timestampShared; }
  // A rank alone with the key's timestamp counts as not below the key: the
  // key is there or nowhere.
  bool below(std::size_t rank, const FrameKey& key, std::uint64_t time) const {
    const KeyPlace& place = keys[rank];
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

// findEntries in one order of the list. Returns the number of keys that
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
PacketCounts countsBetween(const std::vector<PacketCounts>& countsBefore, std::size_t runStart,
                           std::size_t runEnd) {
  const PacketCounts& before = countsBefore[runStart];
  const PacketCounts& through = countsBefore[runEnd];
  return {through.nonSid - before.nonSid, through.received - before.received};
}

// Whether the index at `pos` exceeds every earlier index: its bit of
// `newMaximum` (NetSimIndex::newMaximum_) is set.
bool isNewMaximum(const std::vector<std::uint64_t>& newMaximum, std::size_t pos) {
  return ((newMaximum[pos / kBitsPerWord] >> (pos % kBitsPerWord)) & 1u) != 0;
}

// The words of newMaximum that a search for the next new maximum reads.
constexpr std::size_t kNearWords = 4;

// Writes to `next` the first position after `pos` whose index exceeds every
// earlier index, or n when there is none, and returns true, when it lies within
// kNearWords words of newMaximum; returns false when it does not.
bool nextNewMaximumNear(const std::vector<std::uint64_t>& newMaximum, std::size_t n,
                        std::size_t pos, std::size_t& next) {
  const std::size_t from = pos + 1;
  if (from >= n) {
    next = n;
    return true;
  }
  const std::size_t lastWord = newMaximum.size() - 1;
  std::size_t word = from / kBitsPerWord;
  const std::size_t farthest = std::min(word + kNearWords - 1, lastWord);
  std::uint64_t bits = newMaximum[word] & (~std::uint64_t{0} << (from % kBitsPerWord));
  while (bits == 0) {
    if (word == farthest) {
      next = n;
      return word == lastWord;
    }
    bits = newMaximum[++word];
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
std::size_t countRuns(const std::vector<PacketCounts>& countsBefore,
                      const std::vector<FrameMatch>& frames, std::vector<PacketCounts>& counts,
                      std::size_t n, PrefixMax prefixMax, NearBounds nearBounds) {
  const std::size_t m = frames.size();
  counts.resize(m);
  const auto between = [&](std::size_t runStart, std::size_t runEnd) {
    return countsBetween(countsBefore, runStart, runEnd);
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

// The list of a default-constructed index.
const std::vector<NetSimEntry>& emptyList() {
  static const std::vector<NetSimEntry> empty;
  return empty;
}

}  // namespace

// What build() makes of an empty list.
NetSimIndex::NetSimIndex()
    : netSim_(&emptyList()),
      keyLookup_(KeyLookup::kSendingOrder),
      runBounds_(RunBounds::kIndexIncreasing),
      countsBefore_(1) {}

bool NetSimIndex::build(const std::vector<NetSimEntry>& netSim) {
  *this = NetSimIndex();
  const std::size_t n = netSim.size();
  if (n > kMaxIndexedNetSimEntries) {
    std::fprintf(stderr, "netSimTraceFile holds too many entries to be evaluated: %zu\n", n);
    return false;
  }
  netSim_ = &netSim;

  // One pass finds the orders the lookups can rely on and counts the entries.
  countsBefore_.resize(n + 1);
  std::size_t timestampDescents = 0;
  std::size_t lastDescent = 0;
  bool indexNonDecreasing = true;
  bool indexIncreasing = true;
  std::uint32_t nonSid = 0;
  std::uint32_t received = 0;
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    countsBefore_[pos] = {nonSid, received};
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
  countsBefore_[n] = {nonSid, received};

  // A trace in sending order needs no key order: its keys are unique and
  // sorted already, round from timestampStart_.
  if (timestampDescents == 0 || (timestampDescents == 1 && netSim[n - 1].rtpTs < netSim[0].rtpTs)) {
    keyLookup_ = KeyLookup::kSendingOrder;
    timestampStart_ = lastDescent;
  } else {
    keyLookup_ = KeyLookup::kKeyOrder;
    buildKeyOrder(netSim, keyOrder_);
  }

  if (indexIncreasing) {
    runBounds_ = RunBounds::kIndexIncreasing;
  } else if (indexNonDecreasing) {
    runBounds_ = RunBounds::kIndexNonDecreasing;
  } else {
    indexPrefixMax_.resize(n);
    newMaximum_.assign((n + kBitsPerWord - 1) / kBitsPerWord, 0);
    std::uint32_t largest = 0;
    std::size_t newMaxima = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
      const std::uint32_t index = netSim[pos].index;
      if (pos == 0 || index > largest) {
        largest = index;
        newMaximum_[pos / kBitsPerWord] |= std::uint64_t{1} << (pos % kBitsPerWord);
        if (++newMaxima <= kFewNewMaxima) {
          fewNewMaxima_.push_back({static_cast<std::uint32_t>(pos), index});
        }
      }
      indexPrefixMax_[pos] = largest;
    }
    if (newMaxima > kFewNewMaxima) fewNewMaxima_.clear();
    runBounds_ = fewNewMaxima_.empty() ? RunBounds::kNewMaxima : RunBounds::kFewNewMaxima;
  }
  return true;
}

std::size_t NetSimIndex::bytes() const {
  return sizeof(KeyPlace) * keyOrder_.capacity() +
         sizeof(std::uint32_t) * indexPrefixMax_.capacity() +
         sizeof(std::uint64_t) * newMaximum_.capacity() +
         sizeof(NewMaximum) * fewNewMaxima_.capacity() +
         sizeof(PacketCounts) * countsBefore_.capacity();
}

bool NetSimIndex::findEntries(const std::vector<FrameKey>& keys, std::vector<FrameMatch>& matches,
                              std::size_t& merged) const {
  const std::vector<NetSimEntry>& netSim = *netSim_;
  const std::size_t n = netSim.size();
  const std::size_t first = matches.size();
  const bool afterMatch = first > 0 && matches.back().position < n;
  matches.resize(first + keys.size());
  FrameMatch* const found = matches.data() + first;
  if (keyLookup_ == KeyLookup::kSendingOrder) {
    const SendingOrder order{netSim, timestampStart_};
    merged = findAll(order, netSim, keys,
                     afterMatch ? order.rankAfter(matches[first - 1].position) : 0, found);
  } else {
    const KeyOrder order{netSim, keyOrder_};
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

void NetSimIndex::countPacketsBetween(const std::vector<FrameMatch>& frames,
                                      std::vector<PacketCounts>& counts,
                                      std::size_t& merged) const {
  const std::vector<NetSimEntry>& netSim = *netSim_;
  merged = 0;
  switch (runBounds_) {
    case RunBounds::kIndexIncreasing:
      // Each frame's entry is the first whose index reaches the frame's index,
      // and the entry after it the first whose index exceeds it.
      counts.resize(frames.size());
      for (std::size_t k = 0; k < frames.size(); ++k) {
        if (k + kReadAhead < frames.size()) {
          prefetchEntry(countsBefore_, frames[k + kReadAhead].position);
          prefetchEntry(countsBefore_, std::size_t{frames[k + kReadAhead].position} + 1);
        }
        counts[k] = k > 0 && frames[k].index > frames[k - 1].index
                        ? countsBetween(countsBefore_, std::size_t{frames[k - 1].position} + 1,
                                        frames[k].position)
                        : PacketCounts{};
      }
      return;
    case RunBounds::kIndexNonDecreasing: {
      // The entries of one index lie side by side: the bounds of a frame are
      // at the ends of the entries with its index.
      const std::size_t n = netSim.size();
      const auto prefixMax = [&](std::size_t pos) { return netSim[pos].index; };
      merged = countRuns(
          countsBefore_, frames, counts, n, prefixMax,
          [&](std::size_t pos, std::uint32_t index, bool needEnd, bool needStart,
              std::size_t& runEnd, std::size_t& runStart) {
            return (!needEnd ||
                    firstNotBelowNear(
                        n, [&](std::size_t p) { return prefixMax(p) < index; }, pos, runEnd)) &&
                   (!needStart || firstNotBelowNear(
                                      n, [&](std::size_t p) { return prefixMax(p) <= index; },
                                      pos + 1, runStart));
          });
      return;
    }
    case RunBounds::kFewNewMaxima:
    case RunBounds::kNewMaxima: {
      // The runs end and start at the new maxima: where there are few, a
      // search of them finds the bounds of every frame. Otherwise a frame
      // whose index exceeds every earlier index ends the run from the frame
      // before, and the next such entry starts the run to the next frame; the
      // runs of any other frame end and start where an earlier entry is,
      // found by the merge.
      const std::size_t n = netSim.size();
      merged = countRuns(
          countsBefore_, frames, counts, n, [&](std::size_t pos) { return indexPrefixMax_[pos]; },
          [&](std::size_t pos, std::uint32_t index, bool /*needEnd*/, bool needStart,
              std::size_t& runEnd, std::size_t& runStart) {
            const std::vector<NewMaximum>& few = fewNewMaxima_;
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
            if (!isNewMaximum(newMaximum_, pos)) return false;
            runEnd = pos;
            return !needStart || nextNewMaximumNear(newMaximum_, n, pos, runStart);
          });
      return;
    }
  }
}

}  // namespace jbmcheck
