#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "evaluation/netsim_index.h"
#include "input/traces.h"
#include "testing/straightforward_evaluation.h"
#include "tests/evaluation/netsim_lists.h"

namespace jbmcheck {
namespace {

using testing_support::generateNetSimList;
using testing_support::packet;
using testing_support::Random;
using testing_support::steadyTrace;

FrameKey keyOf(const NetSimEntry& entry) { return {entry.rtpTs, entry.rcvTime, entry.rtpSeqNo}; }

FrameMatch frameAt(const std::vector<NetSimEntry>& netSim, std::size_t pos) {
  return {static_cast<std::uint32_t>(pos), netSim[pos].index, netSim[pos].isSid};
}

struct FindResult {
  bool ok = false;
  std::vector<FrameMatch> matches;
  std::size_t merged = 0;
  std::string messages;
};

FindResult findAll(const NetSimIndex& lookup, const std::vector<FrameKey>& keys,
                   std::vector<FrameMatch> before = {}) {
  FindResult r;
  r.matches = std::move(before);
  testing::internal::CaptureStderr();
  r.ok = lookup.findEntries(keys, r.matches, r.merged);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

// findEntries after `before` against a scan of the list for each key:
// the same first entry, index and isSid, the same message for the first key
// that no entry has, and `before` left as it was. Returns the number of keys
// that went to the merge.
std::size_t expectMatchesOfTheScans(const std::vector<NetSimEntry>& netSim,
                                    const NetSimIndex& lookup, const std::vector<FrameKey>& keys,
                                    const std::vector<FrameMatch>& before,
                                    const std::string& label) {
  const FindResult r = findAll(lookup, keys, before);
  std::string expectedMessage;
  bool expectedOk = true;
  EXPECT_EQ(r.matches.size(), before.size() + keys.size()) << label;
  if (r.matches.size() != before.size() + keys.size()) return r.merged;
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(r.matches[k].position, before[k].position) << label << ", match " << k << " before";
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const FrameKey& key = keys[k];
    const FrameMatch& found = r.matches[before.size() + k];
    std::size_t position = 0;
    while (position < netSim.size() &&
           !(netSim[position].rtpSeqNo == key.rtpSeqNo && netSim[position].rtpTs == key.rtpTs &&
             netSim[position].rcvTime == key.rcvTime)) {
      ++position;
    }
    // Only the first key without an entry has a message to compare; the
    // scan has shown that the others have none.
    std::uint32_t index = 0;
    bool isSid = false;
    bool ok = false;
    std::string message;
    if (position < netSim.size()) {
      ok = straightforward::findNetSimEntry(netSim, key.rtpSeqNo, key.rtpTs, key.rcvTime, index,
                                            isSid);
    } else if (expectedOk) {
      testing::internal::CaptureStderr();
      ok = straightforward::findNetSimEntry(netSim, key.rtpSeqNo, key.rtpTs, key.rcvTime, index,
                                            isSid);
      message = testing::internal::GetCapturedStderr();
    }
    const std::string at = label + ", key " + std::to_string(k) + " (" +
                           std::to_string(key.rtpSeqNo) + " " + std::to_string(key.rtpTs) + " " +
                           std::to_string(key.rcvTime) + ")";
    EXPECT_EQ(found.position, position) << at;
    EXPECT_EQ(found.index, ok ? index : 0u) << at;
    EXPECT_EQ(found.isSid, ok && isSid) << at;
    if (!ok && expectedOk) {
      expectedOk = false;
      expectedMessage = message;
    }
  }
  EXPECT_EQ(r.ok, expectedOk) << label;
  EXPECT_EQ(r.messages, expectedMessage) << label;
  return r.merged;
}

// countPacketsBetween against the scans of the list for each pair of
// consecutive frames. Returns the number of frames that went to the merge.
std::size_t expectCountsOfTheScans(const std::vector<NetSimEntry>& netSim,
                                   const NetSimIndex& lookup, const std::vector<FrameMatch>& frames,
                                   const std::string& label) {
  std::vector<PacketCounts> counts(3, PacketCounts{77, 77});
  std::size_t merged = 0;
  lookup.countPacketsBetween(frames, counts, merged);
  EXPECT_EQ(counts.size(), frames.size()) << label;
  if (counts.size() != frames.size()) return merged;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    std::uint32_t nonSid = 0;
    std::uint32_t received = 0;
    if (k > 0) {
      straightforward::countPacketsBetween(netSim, frames[k - 1].index, frames[k].index, nonSid,
                                           received);
    }
    const std::string at = label + ", frame " + std::to_string(k) + " at " +
                           std::to_string(frames[k].position) + ", index " +
                           std::to_string(frames[k].index);
    EXPECT_EQ(counts[k].nonSid, nonSid) << at;
    EXPECT_EQ(counts[k].received, received) << at;
  }
  return merged;
}

TEST(FindNetSimEntries, FirstMatchInListOrderWins) {
  const std::vector<NetSimEntry> netSim = {packet(40, 1, 20, 25), packet(7, 2, 40, 45, true),
                                           packet(3, 2, 40, 45, false), packet(9, 2, 40, 46),
                                           packet(8, 3, 40, 45)};
  NetSimIndex lookup;
  ASSERT_TRUE(lookup.build(netSim));
  const FindResult r = findAll(lookup, {{40, 45, 2}, {40, 46, 2}, {40, 45, 2}});
  ASSERT_TRUE(r.ok) << r.messages;
  ASSERT_EQ(r.matches.size(), 3u);
  for (const std::size_t k : {0u, 2u}) {
    EXPECT_EQ(r.matches[k].position, 1u) << k;
    EXPECT_EQ(r.matches[k].index, 7u) << k;
    EXPECT_TRUE(r.matches[k].isSid) << k;
  }
  EXPECT_EQ(r.matches[1].position, 3u);
  EXPECT_EQ(r.matches[1].index, 9u);
  EXPECT_FALSE(r.matches[1].isSid);
  EXPECT_EQ(r.messages, "");
}

TEST(FindNetSimEntries, NoMatchNamesTheFirstKeyThatNoEntryHas) {
  const std::vector<NetSimEntry> netSim = {packet(1, 65535, 4294967295u, -5), packet(2, 0, 0, 0)};
  NetSimIndex lookup;
  ASSERT_TRUE(lookup.build(netSim));
  const std::vector<FrameMatch> before = {{1, 2, true}};
  const FindResult r = findAll(
      lookup, {{0, 0, 0}, {4294967295u, -6, 65535}, {1, 0, 0}, {4294967295u, -5, 65535}}, before);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages,
            "failed to match jbmTrace entry to netSim entry: rtpSeqNo=65535, rtpTs=4294967295, "
            "rcvTime=-6\n");
  ASSERT_EQ(r.matches.size(), 5u);
  EXPECT_EQ(r.matches[0].position, 1u) << "the matches before stay";
  EXPECT_EQ(r.matches[1].position, 1u);
  EXPECT_EQ(r.matches[1].index, 2u);
  for (const std::size_t k : {2u, 3u}) {
    EXPECT_EQ(r.matches[k].position, 2u) << k;
    EXPECT_EQ(r.matches[k].index, 0u) << k;
    EXPECT_FALSE(r.matches[k].isSid) << k;
  }
  EXPECT_EQ(r.matches[4].position, 0u) << "keys after the first without an entry are matched";
  EXPECT_EQ(r.matches[4].index, 1u);

  // An empty list, and an index before any build: that of an empty list.
  const std::vector<NetSimEntry> empty;
  ASSERT_TRUE(lookup.build(empty));
  const NetSimIndex unbuilt;
  const NetSimIndex* const indices[] = {&lookup, &unbuilt};
  for (const NetSimIndex* index : indices) {
    const char* label = index == &lookup ? "empty list" : "before any build";
    const FindResult none = findAll(*index, {{0, 0, 0}});
    EXPECT_FALSE(none.ok) << label;
    EXPECT_EQ(none.messages,
              "failed to match jbmTrace entry to netSim entry: rtpSeqNo=0, rtpTs=0, rcvTime=0\n")
        << label;
    ASSERT_EQ(none.matches.size(), 1u) << label;
    EXPECT_EQ(none.matches[0].position, 0u) << label;
  }
}

// An index answers for the list it was last built over: before any build,
// for an empty list (see FindNetSimEntries.NoMatchNamesTheFirstKeyThatNoEntryHas);
// after a build, for that list alone, whatever it held.
TEST(NetSimIndex, BuildReplacesWhatTheIndexHeld) {
  NetSimIndex lookup;
  EXPECT_EQ(lookup.keyLookup(), NetSimIndex::KeyLookup::kSendingOrder);
  EXPECT_EQ(lookup.runBounds(), NetSimIndex::RunBounds::kIndexIncreasing);
  std::vector<PacketCounts> counts(2);
  std::size_t merged = 1;
  lookup.countPacketsBetween({}, counts, merged);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(merged, 0u);

  std::vector<NetSimEntry> reversed = steadyTrace(1000);
  std::reverse(reversed.begin(), reversed.end());
  ASSERT_TRUE(lookup.build(reversed));
  EXPECT_EQ(lookup.keyLookup(), NetSimIndex::KeyLookup::kKeyOrder);
  EXPECT_EQ(lookup.runBounds(), NetSimIndex::RunBounds::kFewNewMaxima);

  const std::vector<NetSimEntry> steady = steadyTrace(1000);
  ASSERT_TRUE(lookup.build(steady));
  EXPECT_EQ(lookup.keyLookup(), NetSimIndex::KeyLookup::kSendingOrder);
  EXPECT_EQ(lookup.runBounds(), NetSimIndex::RunBounds::kIndexIncreasing);
  EXPECT_LT(lookup.bytes(), 9 * steady.size()) << "nothing kept of the list before";
  std::vector<FrameKey> keys;
  std::vector<FrameMatch> frames;
  for (const std::size_t pos : {0u, 1u, 500u, 999u, 3u}) {
    keys.push_back(keyOf(reversed[pos]));
    frames.push_back(frameAt(steady, pos));
  }
  expectMatchesOfTheScans(steady, lookup, keys, {}, "rebuilt");
  expectCountsOfTheScans(steady, lookup, frames, "rebuilt");
}

TEST(CountPacketsBetween, ScansTheListInItsOwnOrder) {
  // Positions:  0    1          2          3    4    5    6             7
  // index:      5    1 (SID)    7 (lost)   3    9    2    4294967295    0
  const std::vector<NetSimEntry> netSim = {packet(5, 0, 0, 10),           packet(1, 0, 0, 10, true),
                                           packet(7, 0, 0, -1),           packet(3, 0, 0, 10),
                                           packet(9, 0, 0, 10),           packet(2, 0, 0, 10),
                                           packet(4294967295u, 0, 0, 10), packet(0, 0, 0, 10)};
  const struct {
    const char* label;
    std::size_t from;  // positions of the two frames
    std::size_t to;
    std::uint32_t nonSid;
    std::uint32_t received;
  } cases[] = {
      {"run ends before the end at index 9", 0, 4, 2, 1},
      {"run takes lower indices after the start", 5, 4, 3, 2},
      {"run starts before the frame before", 3, 4, 3, 2},
      {"SID entry in the run is passed over", 1, 2, 1, 1},
      {"run ends at its first entry", 1, 0, 0, 0},
      {"run from index 0 ends at its first entry", 7, 5, 0, 0},
      {"toIndex below fromIndex", 2, 3, 0, 0},
      {"toIndex equal to fromIndex", 4, 4, 0, 0},
      {"largest fromIndex", 6, 7, 0, 0},
      {"largest toIndex", 1, 6, 5, 4},
  };
  NetSimIndex lookup;
  ASSERT_TRUE(lookup.build(netSim));
  std::vector<FrameMatch> allFrames;
  for (const auto& c : cases) {
    std::vector<PacketCounts> counts;
    std::size_t merged = 0;
    lookup.countPacketsBetween({frameAt(netSim, c.from), frameAt(netSim, c.to)}, counts, merged);
    ASSERT_EQ(counts.size(), 2u) << c.label;
    EXPECT_EQ(counts[0].nonSid, 0u) << c.label;
    EXPECT_EQ(counts[0].received, 0u) << c.label;
    EXPECT_EQ(counts[1].nonSid, c.nonSid) << c.label;
    EXPECT_EQ(counts[1].received, c.received) << c.label;
    allFrames.push_back(frameAt(netSim, c.from));
    allFrames.push_back(frameAt(netSim, c.to));
  }
  // All the cases as one list of frames, and the steps from each case to the
  // next with them.
  expectCountsOfTheScans(netSim, lookup, allFrames, "all cases");
  EXPECT_EQ(expectCountsOfTheScans(netSim, lookup, {}, "no frame"), 0u);
  EXPECT_EQ(expectCountsOfTheScans(netSim, lookup, {frameAt(netSim, 3)}, "one frame"), 0u);
}

// A run that starts at the next entry with a larger index than any before,
// far past the frame before: the next larger index lies beyond the part of
// the list searched near the frame, and there are too many larger indices to
// search them all.
TEST(CountPacketsBetween, RunStartsPastALongStretchOfSmallerIndices) {
  std::vector<NetSimEntry> netSim;
  for (std::uint32_t pos = 0; pos < 800; ++pos) {
    const std::uint32_t index = pos < 100 ? 1000 + pos : pos < 700 ? pos % 50 : 2000 + pos;
    netSim.push_back(packet(index, static_cast<std::uint16_t>(pos), 20 * pos,
                            static_cast<std::int32_t>(pos % 9 == 0 ? -1 : 20 * pos), pos % 7 == 0));
  }
  NetSimIndex lookup;
  ASSERT_TRUE(lookup.build(netSim));
  ASSERT_EQ(lookup.runBounds(), NetSimIndex::RunBounds::kNewMaxima);
  const struct {
    const char* label;
    std::vector<std::size_t> positions;
  } cases[] = {
      {"from the last larger index before the stretch to one after it", {99, 750}},
      {"from within the first rise", {50, 750, 99, 799}},
      {"from within the stretch", {300, 720, 650, 99, 710}},
  };
  for (const auto& c : cases) {
    std::vector<FrameMatch> frames;
    for (const std::size_t pos : c.positions) frames.push_back(frameAt(netSim, pos));
    expectCountsOfTheScans(netSim, lookup, frames, c.label);
  }
}

// Keys that differ from one another in a single bit, at each of the 80 bits
// of the key, every key several times: the key order tells every bit apart,
// the sign bit of rcvTime included, and the first copy in list order wins,
// both when the entries sharing a timestamp are few (sorted by comparisons)
// and when they are many (by digits).
TEST(FindNetSimEntries, TellsApartKeysThatDifferInOneBit) {
  struct Key {
    std::uint16_t seq;
    std::uint32_t ts;
    std::int32_t rcv;
  };
  const auto flipped = [](Key key, unsigned bit) {
    if (bit < 16) {
      key.seq = static_cast<std::uint16_t>(key.seq ^ (1u << bit));
    } else if (bit < 48) {
      key.rcv = static_cast<std::int32_t>(static_cast<std::uint32_t>(key.rcv) ^ (1u << (bit - 16)));
    } else {
      key.ts ^= 1u << (bit - 48);
    }
    return key;
  };
  const Key base = {0x5A5A, 0x9C3E71A4u, 0x2B1D0F37};
  // In the first list 8 keys share the timestamp of the base, 2 entries each
  // (16 entries, sorted by comparisons); in the other 49 keys, 21 entries
  // each (1029 entries, sorted by digits).
  const std::vector<unsigned> someBits = {0, 7, 15, 16, 40, 46, 47};
  std::vector<unsigned> allBits;
  for (unsigned bit = 0; bit < 80; ++bit) allBits.push_back(bit);
  const struct {
    const std::vector<unsigned>* bits;
    std::uint32_t copies;
  } lists[] = {{&someBits, 2}, {&allBits, 21}};
  for (const auto& list : lists) {
    const std::vector<unsigned>* bits = list.bits;
    std::vector<Key> keys = {base};
    for (const unsigned bit : *bits) keys.push_back(flipped(base, bit));
    std::vector<NetSimEntry> netSim;
    for (std::uint32_t copy = 0; copy < list.copies; ++copy) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        // An order at random: neither the keys' nor that of their timestamps.
        const Key& key = keys[(k * 37 + copy * 11) % keys.size()];
        netSim.push_back(packet(static_cast<std::uint32_t>(netSim.size()), key.seq, key.ts, key.rcv,
                                copy % 2 == 1));
      }
    }
    NetSimIndex lookup;
    ASSERT_TRUE(lookup.build(netSim));
    ASSERT_EQ(lookup.keyLookup(), NetSimIndex::KeyLookup::kKeyOrder);
    // Every query on its own, and all of them at once: in the order made
    // here, and sorted as the merge takes them.
    std::vector<FrameKey> queries;
    for (const Key& key : keys) {
      for (const unsigned bit : {0u, 15u, 16u, 46u, 47u, 48u, 79u}) {
        for (const Key& query : {key, flipped(flipped(key, bit), 20)}) {
          queries.push_back({query.ts, query.rcv, query.seq});
        }
      }
    }
    const std::string label = std::to_string(bits->size()) + " bits";
    for (const FrameKey& query : queries) {
      expectMatchesOfTheScans(netSim, lookup, {query}, {}, label + ", on its own");
    }
    expectMatchesOfTheScans(netSim, lookup, queries, {}, label + ", all at once");
    std::sort(queries.begin(), queries.end(), [](const FrameKey& a, const FrameKey& b) {
      return std::tuple(a.rtpTs, static_cast<std::uint32_t>(a.rcvTime), a.rtpSeqNo) <
             std::tuple(b.rtpTs, static_cast<std::uint32_t>(b.rcvTime), b.rtpSeqNo);
    });
    expectMatchesOfTheScans(netSim, lookup, queries, {}, label + ", sorted");
  }
}

TEST(NetSimIndex, StaysSmallBesideTheList) {
  // A list entry takes 20 bytes.
  const struct {
    const char* label;
    bool timestampsInOrder;
    bool indicesInOrder;
    std::size_t bytesPerEntry;
  } cases[] = {
      // A trace in sending order needs no key order.
      {"in sending order", true, true, 9},
      {"timestamps out of order", false, true, 25},
      {"timestamps and indices out of order", false, false, 29},
  };
  for (const auto& c : cases) {
    // One more than a power of two: the worst size for structures that
    // round their size up to one.
    std::vector<NetSimEntry> netSim = steadyTrace((1u << 16) + 1);
    if (!c.timestampsInOrder) std::swap(netSim[5].rtpTs, netSim[7].rtpTs);
    if (!c.indicesInOrder) std::swap(netSim[5].index, netSim[7].index);
    NetSimIndex lookup;
    ASSERT_TRUE(lookup.build(netSim));
    EXPECT_EQ(lookup.keyLookup() == NetSimIndex::KeyLookup::kSendingOrder, c.timestampsInOrder)
        << c.label;
    EXPECT_EQ(lookup.runBounds() == NetSimIndex::RunBounds::kIndexIncreasing, c.indicesInOrder)
        << c.label;
    // The bounds leave no room for a key order (16 bytes per key) in sending
    // order, nor for the prefix maxima (4 bytes) where the indices increase.
    EXPECT_LT(lookup.bytes(), c.bytesPerEntry * netSim.size()) << c.label;
  }
}

// ---------------------------------------------------------------------------
// The fast lookups against the plain scans, on generated traces.

// Orders in which frames come to the lookups: that of their packets in the
// list, with the skips of lost and late packets; that of the keys; none at
// all; backwards; and two streams played in turn.
enum class Arrival { kListOrder, kKeyOrder, kRandom, kReversed, kTwoStreams };
constexpr Arrival kArrivals[] = {Arrival::kListOrder, Arrival::kKeyOrder, Arrival::kRandom,
                                 Arrival::kReversed, Arrival::kTwoStreams};

// Positions of the list, some of them repeated, in the order of `arrival`.
std::vector<std::size_t> arrivingPositions(Random& random, const std::vector<NetSimEntry>& netSim,
                                           Arrival arrival) {
  std::vector<std::size_t> positions;
  if (netSim.empty()) return positions;
  // Some 400 frames at most, so that the scans they are held to stay short.
  const double kept = std::min(1.0, 400.0 / static_cast<double>(netSim.size()));
  const double skip = random.pick({0.0, 0.1, 0.5});
  for (std::size_t pos = 0; pos < netSim.size(); ++pos) {
    if (random.chance(skip) || !random.chance(kept)) continue;
    positions.push_back(pos);
    if (random.chance(0.02)) positions.push_back(pos);
  }
  switch (arrival) {
    case Arrival::kListOrder:
      break;
    case Arrival::kKeyOrder:
      std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        return netSim[a].rtpTs < netSim[b].rtpTs;
      });
      break;
    case Arrival::kRandom:
      random.shuffle(positions);
      break;
    case Arrival::kReversed:
      std::reverse(positions.begin(), positions.end());
      break;
    case Arrival::kTwoStreams: {
      std::vector<std::size_t> turns;
      const std::size_t half = (positions.size() + 1) / 2;
      for (std::size_t i = 0; i < half; ++i) {
        turns.push_back(positions[i]);
        if (half + i < positions.size()) turns.push_back(positions[half + i]);
      }
      positions = turns;
      break;
    }
  }
  return positions;
}

// Keys of the entries at `positions`, some of them changed so that no entry
// or another entry has them, and some made up.
std::vector<FrameKey> keysAt(Random& random, const std::vector<NetSimEntry>& netSim,
                             const std::vector<std::size_t>& positions, double changedShare) {
  std::vector<FrameKey> keys;
  for (const std::size_t pos : positions) {
    FrameKey key = keyOf(netSim[pos]);
    if (random.chance(changedShare)) {
      switch (random.below(4)) {
        case 0:
          key.rcvTime += 1;
          break;
        case 1:
          key.rtpSeqNo = static_cast<std::uint16_t>(key.rtpSeqNo + 1);
          break;
        case 2:
          key.rtpTs += 1;
          break;
        default:
          key = {random.any32() % 60, static_cast<std::int32_t>(random.below(60)),
                 static_cast<std::uint16_t>(random.below(60))};
          break;
      }
    }
    keys.push_back(key);
  }
  return keys;
}

// The match that findEntries takes its first guess from: none, a frame
// of the list, or one that matched nothing.
std::vector<FrameMatch> matchBefore(Random& random, const std::vector<NetSimEntry>& netSim) {
  switch (random.below(3)) {
    case 0:
      return {};
    case 1:
      if (!netSim.empty()) return {frameAt(netSim, random.below(netSim.size()))};
      return {};
    default:
      return {{static_cast<std::uint32_t>(netSim.size()), 0, false}};
  }
}

TEST(NetSimIndex, AnswersLikeTheScansOfTheList) {
  Random random(0x5EED0001);
  // Both ways of answering must be taken: near the guesses and by the merge.
  std::size_t callsAllNear = 0;
  std::size_t callsWithMerge = 0;
  std::size_t countCallsAllNear = 0;
  std::size_t countCallsWithMerge = 0;
  for (int round = 0; round < 300; ++round) {
    const std::vector<NetSimEntry> netSim = generateNetSimList(random);
    NetSimIndex lookup;
    ASSERT_TRUE(lookup.build(netSim));
    for (const Arrival arrival : kArrivals) {
      const std::string label = "round " + std::to_string(round) + ", arrival " +
                                std::to_string(static_cast<int>(arrival));
      const std::vector<std::size_t> positions = arrivingPositions(random, netSim, arrival);
      const std::vector<FrameKey> keys =
          keysAt(random, netSim, positions, random.pick({0.0, 0.0, 0.05, 0.5}));
      const std::size_t merged =
          expectMatchesOfTheScans(netSim, lookup, keys, matchBefore(random, netSim), label);
      ++(merged == 0 ? callsAllNear : callsWithMerge);

      std::vector<FrameMatch> frames;
      for (const std::size_t pos : positions) frames.push_back(frameAt(netSim, pos));
      const std::size_t mergedFrames = expectCountsOfTheScans(netSim, lookup, frames, label);
      ++(mergedFrames == 0 ? countCallsAllNear : countCallsWithMerge);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(callsAllNear, 100u);
  EXPECT_GT(callsWithMerge, 100u);
  EXPECT_GT(countCallsAllNear, 100u);
  EXPECT_GT(countCallsWithMerge, 100u);
}

// Keys asked in a different order, or after a different match, get the same
// answers: the guesses change only the time. Each key's answer must not
// depend on which way it was found.
TEST(NetSimIndex, GuessesChangeNoAnswer) {
  Random random(0x5EED0002);
  for (int round = 0; round < 150; ++round) {
    const std::vector<NetSimEntry> netSim = generateNetSimList(random);
    NetSimIndex lookup;
    ASSERT_TRUE(lookup.build(netSim));
    const std::vector<std::size_t> positions =
        arrivingPositions(random, netSim, Arrival::kListOrder);
    const std::vector<FrameKey> keys = keysAt(random, netSim, positions, 0.1);
    const FindResult inOrder = findAll(lookup, keys);
    for (const Arrival arrival : kArrivals) {
      // The same keys in another order: a permutation of their places.
      std::vector<std::size_t> places(keys.size());
      for (std::size_t k = 0; k < places.size(); ++k) places[k] = k;
      if (arrival == Arrival::kRandom) random.shuffle(places);
      if (arrival == Arrival::kReversed) std::reverse(places.begin(), places.end());
      std::vector<FrameKey> reordered;
      for (const std::size_t k : places) reordered.push_back(keys[k]);
      const std::vector<FrameMatch> before = matchBefore(random, netSim);
      const FindResult r = findAll(lookup, reordered, before);
      const std::string label = "round " + std::to_string(round) + ", arrival " +
                                std::to_string(static_cast<int>(arrival));
      ASSERT_EQ(r.matches.size(), before.size() + keys.size()) << label;
      for (std::size_t i = 0; i < places.size(); ++i) {
        const FrameMatch& got = r.matches[before.size() + i];
        const FrameMatch& expected = inOrder.matches[places[i]];
        ASSERT_EQ(got.position, expected.position) << label << ", key " << places[i];
        ASSERT_EQ(got.index, expected.index) << label << ", key " << places[i];
        ASSERT_EQ(got.isSid, expected.isSid) << label << ", key " << places[i];
      }
    }
  }
}

}  // namespace
}  // namespace jbmcheck
