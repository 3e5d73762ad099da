// The hardest inputs we know for the evaluation's searches, shared by the
// tests that check they finish and the benchmarks that time them. Apart from
// buildWorstMatchingCondition, every JBM trace built here is one that
// validateJbmTrace accepts from a file (timestamps on 32 bits) and unwraps to
// what the builder returns. Each builder empties both lists first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::testing_support {

// A netSim list in descending index order, every key twice (the first copy
// must win), and a JBM trace that plays its frames in ascending order: every
// frame misses the position after its predecessor's match, and every count of
// packets between two frames spans the list's whole order. `packets` is the
// number of keys; the list has twice as many entries.
void buildWorstMatchingCondition(std::uint32_t packets, std::vector<NetSimEntry>& netSim,
                                 std::vector<JbmTraceEntry>& jbm);

// The JBM trace line of a frame of `entry`, as validateJbmTrace leaves it:
// line `lineCount` + 1 of the trace, its timestamp `unwrappedTs`.
JbmTraceEntry playedFrame(const NetSimEntry& entry, std::int64_t unwrappedTs, double playTime,
                          std::size_t lineCount);

// A regression case of a former design. The matching once found a frame's
// packet in an open-addressing hash table of a power of two of slots, probed
// from the slot given by the low bits of formerHashTableKey, and keys that
// all fell into one slot made it quadratic (5.2 s at 10^5 entries). The
// matching now merges sorted keys; the case is kept to guard against a
// matching that hashes its keys coming back with that worst case, and it still
// gives the present matching a list out of sending order whose distinct keys
// spread over the whole key range.

// The key hash of that former table: a copy of it, kept only to build and
// check keys that all fall into one slot.
std::uint64_t formerHashTableKey(std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime);

// `entries` keys that all fall into slot 0 of the former hash table,
// whatever its size up to 2^32 slots (their former hashes are multiples of
// 2^32), with distinct timestamps and receive times that are not negative.
// The list is in timestamp order but for its first two entries, so it is not
// in sending order (the former matching built its table for it, one probe
// more per entry); the JBM trace plays every entry but one in ten, in
// timestamp order, so that its frames find their packets at the guessed
// positions.
void buildFormerHashTableCollisionsCondition(std::uint32_t entries,
                                             std::vector<NetSimEntry>& netSim,
                                             std::vector<JbmTraceEntry>& jbm);

// A list in sending order whose timestamps lie in two ranges far apart, the
// lower half of the list in [0, 2^30) and the upper in [3 * 2^30, 2^32), and
// a JBM trace that plays a frame of each half in turn (going back to the
// lower range wraps the timestamp): every frame misses the position after its
// predecessor's match by half the list. One entry in 97 is lost and one in 50
// is a SID frame. In order within each half...
void buildInterleavedInOrderCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                      std::vector<JbmTraceEntry>& jbm);

// ... or each half played in an order at random, which validation allows as
// long as the halves alternate: the searches then have no order to the
// caches' liking.
void buildInterleavedAtRandomCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                       std::vector<JbmTraceEntry>& jbm);

// A list of one frame per packet in sending order (one in 97 lost, one in 50
// a SID frame), shuffled, and a JBM trace that plays the received frames in
// order, the buffer one frame deeper every 1000 frames: every frame misses the
// guessed position, and the matches land at random places of the list.
void buildShuffledListCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                std::vector<JbmTraceEntry>& jbm);

// Half the list shares one timestamp, with receive times and sequence numbers
// at random over their whole ranges: the key order then rests on the sort of
// that one long run by the rest of the key. The other half is in sending order
// after it; the JBM trace plays one frame of the run and then the other half.
void buildOneTimestampCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                std::vector<JbmTraceEntry>& jbm);

// Runs of 127 entries that share a timestamp, with receive times and
// sequence numbers at random (127 entries is the longest run that the key
// order sorts by comparisons rather than by digits), and a JBM trace that
// plays one entry of each run, one at random.
void buildShortRunsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                             std::vector<JbmTraceEntry>& jbm);

// Entries in pairs: one whose index is the largest so far and that is never
// played, then one whose index repeats that of a random earlier pair, which
// the JBM trace plays. The packets between two frames then start after a
// random earlier pair, far from the frame's packet where the count's search
// begins, and at a different place each time.
void buildScatteredCountsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                   std::vector<JbmTraceEntry>& jbm);

// buildWorstMatchingCondition by the number of netSim entries.
void buildReversedDuplicatesCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                      std::vector<JbmTraceEntry>& jbm);

// buildInterleavedAtRandomCondition on a list shuffled after the frames were
// drawn from it: the list is in no order the matching can use but that of its
// keys, and the frames come in no order of the keys, so that every frame is
// matched by the merge with the key order and every match lands at a random
// place of the list.
void buildShuffledHalvesCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                  std::vector<JbmTraceEntry>& jbm);

// Half the list shares the timestamp 0 and the other half 2^31 + 1, with
// receive times and sequence numbers at random, and the JBM trace plays a
// frame of each half in turn, at random within each (going back to 0 wraps
// the timestamp): many frames look for their keys within each of two long
// runs of one timestamp, in no order, so that the merge sorts the frames by
// the whole key and searches within the runs.
void buildTwoTimestampsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                 std::vector<JbmTraceEntry>& jbm);

// A list in sending order whose indices come in runs of 20 entries with one
// index (one in 97 lost, one in 50 a SID frame), and a JBM trace that plays one
// entry of each run, one at random: the packets between two frames start and
// end at the ends of the runs, mostly beyond the search near the frames.
void buildIndexRunsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                             std::vector<JbmTraceEntry>& jbm);

// The worst cases of the frame matching and the packet counts, each built by
// the number of netSim entries it is to have.
struct MatchingWorstCase {
  const char* name;
  const char* benchmarkName;
  void (*build)(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                std::vector<JbmTraceEntry>& jbm);
  bool validJbmTrace;  // validateJbmTrace accepts it (see the top of this file)
};

inline constexpr MatchingWorstCase kMatchingWorstCases[] = {
    {"keys in one slot of the former hash table (a regression case)", "CollidingKeys",
     buildFormerHashTableCollisionsCondition, true},
    {"frames from the two halves of the list in turn", "InterleavedHalves",
     buildInterleavedInOrderCondition, true},
    {"frames from the two halves of the list in turn, at random within each",
     "InterleavedHalvesAtRandom", buildInterleavedAtRandomCondition, true},
    {"a shuffled list", "ShuffledList", buildShuffledListCondition, true},
    {"one timestamp for half the list", "OneTimestamp", buildOneTimestampCondition, true},
    {"runs of 127 entries with one timestamp", "ShortRuns", buildShortRunsCondition, true},
    {"counts that start at random earlier places", "ScatteredCounts", buildScatteredCountsCondition,
     true},
    {"a reversed list with every key twice", "ReversedDuplicates", buildReversedDuplicatesCondition,
     false},
    {"frames from the two halves of a shuffled list in turn, at random within each",
     "ShuffledHalvesAtRandom", buildShuffledHalvesCondition, true},
    {"frames from two timestamps in turn, each shared by half the list", "TwoTimestampsInTurn",
     buildTwoTimestampsCondition, true},
    {"one frame of each run of 20 entries with one index", "IndexRuns", buildIndexRunsCondition,
     true},
};

// Delays that swing between the 32-bit limits: depths near 2^32 ms, which
// the pass-by-pass lowering would lower 20 ms at a time.
std::vector<std::int32_t> worstLoweringProfile(std::uint32_t packets);

}  // namespace jbmcheck::testing_support
