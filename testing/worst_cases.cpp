/*
 * Builds network lists together with the JBM traces played from them, in shapes that make matching
 * and counting hard: equal timestamps, duplicates, colliding keys, shuffled lists and timestamps
 * that wrap again and again. A builder empties both outputs, fills the list by position and then
 * turns chosen entries into played frames; entries with a negative receive time are never played.
 * Where the list itself is shuffled, that comes last, because the frames are picked by position.
 * Random values come from engines with fixed seeds, so the order of the draws is part of the data.
 * One more function makes a delay profile near the 32-bit limits.
 */
#include "testing/worst_cases.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::testing_support {

namespace {

// The mixing of the former hash table's key (see formerHashTableKey).
std::uint64_t formerHashTableMix(std::uint64_t x) {
  // Each step can be undone, so different inputs give different results. formerHashTableUnmix
  // mirrors these shifts and factors and has to change with them.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

// The multiplicative inverse of an odd number modulo 2^64: each Newton step
// doubles the number of correct low bits, and an odd number is its own
// inverse on the lowest three.
constexpr std::uint64_t inverseModulo2To64(std::uint64_t odd) {
  // Five steps take the correct low bits from 3 to 6, 12, 24, 48 and 96, which covers all 64.
  std::uint64_t inverse = odd;
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}

// formerHashTableMix backwards: x ^= x >> s is undone by x ^= (x >> s) ^
// (x >> 2s) when 3s >= 64, and each multiplication by the inverse of its
// factor.
std::uint64_t formerHashTableUnmix(std::uint64_t x) {
  // The last step of the mix is undone first. With s = 31 a third term would shift by 93, past all
  // 64 bits, so two are enough; the same holds for 27 (81) and 30 (90).
  x ^= (x >> 31) ^ (x >> 62);
  x *= inverseModulo2To64(0x94D049BB133111EBu);
  x ^= (x >> 27) ^ (x >> 54);
  x *= inverseModulo2To64(0xBF58476D1CE4E5B9u);
  x ^= (x >> 30) ^ (x >> 60);
  return x;
}

// Appends to `jbm` the entries at the positions `lowerPlayed` and
// `upperPlayed` of `netSim` in turn, one of each, 20 ms apart, each pair a
// wrap of the 32-bit timestamp after the one before, as long as both have one.
void playHalvesInTurn(const std::vector<NetSimEntry>& netSim,
                      const std::vector<std::uint32_t>& lowerPlayed,
                      const std::vector<std::uint32_t>& upperPlayed,
                      std::vector<JbmTraceEntry>& jbm) {
  // What the longer list has beyond this stays unplayed.
  const std::size_t pairs = std::min(lowerPlayed.size(), upperPlayed.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    // Pair 0 adds nothing, pair 1 adds 2^32, pair 2 adds 2^33, so the timestamps keep rising even
    // though the low half follows the high one.
    const std::int64_t wrap = static_cast<std::int64_t>(i) << 32;
    // Above every receive time, so that no frame is played before it came.
    const double playTime = 2147483648.0 + 40.0 * static_cast<double>(i);
    const NetSimEntry& low = netSim[lowerPlayed[i]];
    const NetSimEntry& high = netSim[upperPlayed[i]];
    jbm.push_back(playedFrame(low, low.rtpTs + wrap, playTime, jbm.size()));
    jbm.push_back(playedFrame(high, high.rtpTs + wrap, playTime + 20.0, jbm.size()));
  }
}

// Shuffles alike on every platform (std::shuffle need not).
template <typename T>
void shuffleWithSeed(std::vector<T>& values, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  // From the back, each place swaps with one of the first i, itself included. An empty vector or
  // one of a single element draws nothing.
  for (std::size_t i = values.size(); i > 1; --i) {
    std::swap(values[i - 1], values[static_cast<std::size_t>(engine() % i)]);
  }
}

// The two halves played in turn (see buildInterleavedInOrderCondition), with
// `randomWithinHalves` each half in an order at random.
void buildInterleavedCondition(std::uint32_t entries, bool randomWithinHalves,
                               std::vector<NetSimEntry>& netSim, std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  // With an odd count the lower half gets the extra entry: 5 gives 3 lower and 2 upper.
  const std::uint32_t upper = entries / 2;
  const std::uint32_t lower = entries - upper;
  // Spreads the lower half over 2^30 ticks: 4 entries are 2^28 apart. The test for 0 guards the
  // division when there are no entries.
  const std::uint32_t step = lower == 0 ? 1 : std::max<std::uint32_t>(1, (1u << 30) / lower);
  std::vector<std::uint32_t> lowerPlayed;
  std::vector<std::uint32_t> upperPlayed;
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    const bool inUpper = pos >= lower;
    NetSimEntry e;
    e.index = pos;
    e.rtpSeqNo = static_cast<std::uint16_t>(pos);
    // The lower half lies below 2^30, the upper from 3 * 2^30 on. From any upper timestamp back to
    // any lower one is thus more than 2^31, which an unwrapping reader takes for a wrap and not
    // for a step back.
    e.rtpTs = inUpper ? 3u * (1u << 30) + (pos - lower) * step : pos * step;
    // Positions 5, 102, 199 and so on are lost. The others arrive 40 to 46 ms after their 20 ms
    // slot: position 10 at 243.
    e.rcvTime = pos % 97 == 5 ? -1 : static_cast<std::int32_t>(20 * pos + 40 + pos % 7);
    e.frameSize = pos % 50 == 7 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    netSim.push_back(e);
    // Only received positions are listed, so the halves may differ in length. With 8 entries
    // position 5 is lost, and the pairs in order are 0 and 4, 1 and 6, 2 and 7.
    if (e.rcvTime >= 0) (inUpper ? upperPlayed : lowerPlayed).push_back(pos);
  }
  if (randomWithinHalves) {
    // A seed of its own, or halves of equal length would get the same permutation.
    shuffleWithSeed(lowerPlayed, 0x5EED0101);
    shuffleWithSeed(upperPlayed, 0x5EED0102);
  }
  playHalvesInTurn(netSim, lowerPlayed, upperPlayed, jbm);
}

}  // namespace

// The list holds each packet twice and runs backwards while the trace runs forwards. For 3 packets
// the list has sequence numbers 2, 1, 0, 2, 1, 0 with indices 2, 1, 0, 3, 2, 1, so the copies
// agree in everything a lookup compares but not in their index.
void buildWorstMatchingCondition(std::uint32_t packets, std::vector<NetSimEntry>& netSim,
                                 std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    // Tests before it decrements, so it counts down to 0 without wrapping and does nothing for 0
    // packets.
    for (std::uint32_t p = packets; p-- > 0;) {
      NetSimEntry e;
      e.index = p + copy;
      e.rtpSeqNo = static_cast<std::uint16_t>(p);
      e.rtpTs = p * 20;
      e.rcvTime = static_cast<std::int32_t>(p * 20 + 40 + p % 7);
      e.frameSize = p % 50 == 0 ? 6 : 33;
      e.isSid = e.frameSize == 6;
      netSim.push_back(e);
    }
  }
  // One frame per packet, though the list has two that match it.
  for (std::uint32_t p = 0; p < packets; ++p) {
    JbmTraceEntry e;
    e.lineNo = static_cast<std::int32_t>(p + 1);
    e.rtpSeqNo = p;
    e.rtpTs = static_cast<std::int64_t>(p) * 20;
    e.rcvTime = static_cast<std::int32_t>(p * 20 + 40 + p % 7);
    // Offsets that grow by two frames twice, then shrink by four.
    e.playTime = static_cast<double>(p) * 20 + 200 + (p % 3) * 40.0;
    jbm.push_back(e);
  }
}

// The timestamp comes separately because the trace holds it unwrapped in 64 bits, while the entry
// has only the low 32. `lineCount` is the number of frames already in the trace.
JbmTraceEntry playedFrame(const NetSimEntry& entry, std::int64_t unwrappedTs, double playTime,
                          std::size_t lineCount) {
  JbmTraceEntry frame;
  frame.lineNo = static_cast<std::int32_t>(lineCount + 1);
  frame.rtpSeqNo = entry.rtpSeqNo;
  frame.rtpTs = unwrappedTs;
  frame.rcvTime = entry.rcvTime;
  frame.playTime = playTime;
  return frame;
}

// The timestamp fills the upper 32 bits and the receive time the lower; the cast to unsigned keeps
// a negative receive time from spreading its sign into the timestamp. The sequence number joins
// between the two mixes.
std::uint64_t formerHashTableKey(std::uint16_t rtpSeqNo, std::uint32_t rtpTs,
                                 std::int32_t rcvTime) {
  const std::uint64_t tsAndRcv =
      (static_cast<std::uint64_t>(rtpTs) << 32) | static_cast<std::uint32_t>(rcvTime);
  return formerHashTableMix(formerHashTableMix(tsAndRcv) ^ rtpSeqNo);
}

// Picks keys whose hashes are multiples of 2^32, so that the lower 32 bits are 0 in each of them
// and a table that takes its slot from those bits puts them all in one place.
void buildFormerHashTableCollisionsCondition(std::uint32_t entries,
                                             std::vector<NetSimEntry>& netSim,
                                             std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  std::vector<NetSimEntry> keys;
  // Ends only when enough keys are left after duplicates are removed; otherwise it goes on with
  // the next k.
  for (std::uint64_t k = 1; keys.size() < entries; ++k) {
    // The key whose former hash is k * 2^32, found by running the hash
    // backwards.
    const auto rtpSeqNo = static_cast<std::uint16_t>(k * 40503u);
    // Undoes formerHashTableKey from the outside in: the outer mix, the sequence number, then the
    // inner mix.
    const std::uint64_t tsAndRcv = formerHashTableUnmix(formerHashTableUnmix(k << 32) ^ rtpSeqNo);
    if ((tsAndRcv & 0x80000000u) != 0) continue;  // a negative receive time
    NetSimEntry e;
    e.rtpSeqNo = rtpSeqNo;
    // The halves come apart as formerHashTableKey joined them.
    e.rtpTs = static_cast<std::uint32_t>(tsAndRcv >> 32);
    e.rcvTime = static_cast<std::int32_t>(tsAndRcv & 0x7FFFFFFFu);
    keys.push_back(e);
    if (keys.size() < entries) continue;
    // A JBM trace plays each timestamp once at most.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const NetSimEntry& a, const NetSimEntry& b) { return a.rtpTs < b.rtpTs; });
    // std::unique drops only neighbours, so it needs the sorting above. The stable sort keeps the
    // key with the smallest k.
    keys.erase(
        std::unique(keys.begin(), keys.end(),
                    [](const NetSimEntry& a, const NetSimEntry& b) { return a.rtpTs == b.rtpTs; }),
        keys.end());
  }
  // Only now is the order final, so index, size and SID flag are given by rank in timestamp order.
  for (std::uint32_t rank = 0; rank < entries; ++rank) {
    NetSimEntry& e = keys[rank];
    e.index = rank;
    e.frameSize = rank % 50 == 0 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    // Ranks 3, 13, 23 and so on stay unplayed, which leaves received packets between played
    // frames.
    if (rank % 10 != 3) {
      // playTime - rtpTs stays 2^31: no frame is inserted or removed.
      jbm.push_back(
          playedFrame(e, e.rtpTs, 2147483648.0 + static_cast<double>(e.rtpTs), jbm.size()));
    }
  }
  netSim = std::move(keys);
  // Leaves a list that starts with index 1 before 0, so it is no longer sorted by timestamp. The
  // trace is already built and stays in order.
  if (entries >= 2) std::swap(netSim[0], netSim[1]);
}

// Each half is played upwards, so the positions looked up jump between two rising sequences.
void buildInterleavedInOrderCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                      std::vector<JbmTraceEntry>& jbm) {
  buildInterleavedCondition(entries, false, netSim, jbm);
}

// The same list as in order; only the trace differs, with each half played in a shuffled order.
void buildInterleavedAtRandomCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                       std::vector<JbmTraceEntry>& jbm) {
  buildInterleavedCondition(entries, true, netSim, jbm);
}

// The trace goes up in timestamp while the list is in random order, so an entry's place says
// nothing of its index or its timestamp.
void buildShuffledListCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  for (std::uint32_t p = 0; p < entries; ++p) {
    NetSimEntry e;
    e.index = p;
    e.rtpSeqNo = static_cast<std::uint16_t>(p);
    e.rtpTs = 20 * p;
    e.rcvTime = p % 97 == 5 ? -1 : static_cast<std::int32_t>(20 * p + 40 + p % 7);
    e.frameSize = p % 50 == 0 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    netSim.push_back(e);
    if (e.rcvTime >= 0) {
      // The integer division adds 20 ms for each 1000 packets: packet 999 is played 200 ms after
      // its timestamp, packet 1000 at 20220, which is 220 after.
      const double playTime = 20.0 * p + 200.0 + 20.0 * (p / 1000);
      jbm.push_back(playedFrame(e, e.rtpTs, playTime, jbm.size()));
    }
  }
  // Comes after the loop, which needs the packets in order to give rising play times.
  shuffleWithSeed(netSim, 0x5EED0103);
}

// The first half shares the timestamp 0 and differs only in random sequence numbers and receive
// times; the second half is an ordinary stream. Among the first, a search by timestamp alone
// narrows nothing down.
void buildOneTimestampCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  std::mt19937_64 engine(0x5EED0104);
  const std::uint32_t run = entries / 2;
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    NetSimEntry e;
    e.index = pos;
    e.frameSize = 33;
    if (pos < run) {
      e.rtpSeqNo = static_cast<std::uint16_t>(engine());
      e.rtpTs = 0;
      // The mask keeps 31 bits, so the receive time is never negative and the entry counts as
      // received.
      e.rcvTime = static_cast<std::int32_t>(engine() & 0x7FFFFFFFu);
    } else {
      e.rtpSeqNo = static_cast<std::uint16_t>(pos);
      // The + 1 keeps the stream clear of the shared timestamp 0: with 10 entries, positions 5 to
      // 9 get 20 to 100.
      e.rtpTs = 20 * (pos - run + 1);
      e.rcvTime = static_cast<std::int32_t>(e.rtpTs + 40 + pos % 7);
    }
    netSim.push_back(e);
  }
  // Just one of the run is played, from its middle, because validation refuses a timestamp that
  // repeats.
  if (run > 0) {
    const NetSimEntry& first = netSim[run / 2];
    jbm.push_back(playedFrame(first, 0, static_cast<double>(first.rcvTime), jbm.size()));
  }
  // The ordinary frames follow the one above, whose play time is its random receive time. Without
  // a run, for 0 or 1 entries, they start from 0.
  const double start = jbm.empty() ? 0.0 : jbm.back().playTime + 20.0;
  for (std::uint32_t pos = run; pos < entries; ++pos) {
    const NetSimEntry& e = netSim[pos];
    jbm.push_back(playedFrame(e, e.rtpTs, start + 200.0 + e.rtpTs, jbm.size()));
  }
}

// Runs of 127 entries share a timestamp, with random sequence numbers and receive times to tell
// them apart, and one entry of each run is played.
void buildShortRunsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                             std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  constexpr std::uint32_t kRun = 127;
  std::mt19937_64 engine(0x5EED0106);
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    NetSimEntry e;
    e.index = pos;
    e.rtpSeqNo = static_cast<std::uint16_t>(engine());
    // Positions 0 to 126 get 0, positions 127 to 253 get 20.
    e.rtpTs = 20 * (pos / kRun);
    e.rcvTime = static_cast<std::int32_t>(engine() & 0x7FFFFFFFu);
    e.frameSize = 33;
    netSim.push_back(e);
  }
  for (std::uint32_t start = 0; start < entries; start += kRun) {
    // The last run may be shorter: 300 entries end in one of 46, and the draw has to stay within
    // it.
    const std::uint32_t length = std::min(kRun, entries - start);
    const NetSimEntry& e = netSim[start + static_cast<std::uint32_t>(engine() % length)];
    // 2^31 lies above any receive time of 31 bits, so no frame is played before it arrived.
    jbm.push_back(playedFrame(e, e.rtpTs, 2147483648.0 + e.rtpTs, jbm.size()));
  }
}

// Only odd positions are played, and their indices are drawn at random from the even numbers up to
// their pair's, so the index ranges to count over start and end in scattered places and often run
// backwards.
void buildScatteredCountsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                   std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  std::mt19937_64 engine(0x5EED0105);
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    const std::uint32_t pair = pos / 2;
    NetSimEntry e;
    e.rtpSeqNo = static_cast<std::uint16_t>(pos);
    e.rtpTs = 2 * pos + 2;
    e.rcvTime = static_cast<std::int32_t>(pos);
    // Position 1 of each 100 is odd, so the SID frames are among the played ones.
    e.frameSize = pos % 100 == 1 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    if (pos % 2 == 0) {
      e.index = 2 * pair;
    } else {
      // Position 7 is in pair 3 and gets 0, 2, 4 or 6, never more than the index of the entry
      // before it.
      e.index = 2 * static_cast<std::uint32_t>(engine() % (pair + 1));
      // playTime - rtpTs stays 200 ms.
      jbm.push_back(playedFrame(e, e.rtpTs, 200.0 + e.rtpTs, jbm.size()));
    }
    netSim.push_back(e);
  }
}

// The count is halved because each packet is listed twice; 7 entries therefore give a list of 6.
void buildReversedDuplicatesCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                      std::vector<JbmTraceEntry>& jbm) {
  buildWorstMatchingCondition(entries / 2, netSim, jbm);
}

// Gives the same trace as buildInterleavedAtRandomCondition, as the seeds are the same. The list
// is shuffled only afterwards, since the frames were picked by position.
void buildShuffledHalvesCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                  std::vector<JbmTraceEntry>& jbm) {
  buildInterleavedCondition(entries, true, netSim, jbm);
  shuffleWithSeed(netSim, 0x5EED0107);
}

// The whole list has just two timestamps, played in turn, so that each step forward changes
// between two large groups of equal ones.
void buildTwoTimestampsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                                 std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  std::mt19937_64 engine(0x5EED0108);
  const std::uint32_t lower = entries - entries / 2;
  std::vector<std::uint32_t> lowerPlayed;
  std::vector<std::uint32_t> upperPlayed;
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    NetSimEntry e;
    e.index = pos;
    e.rtpSeqNo = static_cast<std::uint16_t>(engine());
    // From 2^31 + 1 back to 0 is the smallest step that validateJbmTrace takes for a wrap; at 2^31
    // it would refuse the trace. Unwrapped, the frames have 0, 2^31 + 1, 2^32, 2^32 + 2^31 + 1 and
    // so on.
    e.rtpTs = pos < lower ? 0u : (1u << 31) + 1u;
    e.rcvTime = static_cast<std::int32_t>(engine() & 0x7FFFFFFFu);
    e.frameSize = pos % 50 == 7 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    netSim.push_back(e);
    (pos < lower ? lowerPlayed : upperPlayed).push_back(pos);
  }
  shuffleWithSeed(lowerPlayed, 0x5EED0109);
  shuffleWithSeed(upperPlayed, 0x5EED010A);
  playHalvesInTurn(netSim, lowerPlayed, upperPlayed, jbm);
}

// Blocks of 20 neighbours share one index while their timestamps go on rising, so an index does
// not name a single entry. At most one entry of a block is played.
void buildIndexRunsCondition(std::uint32_t entries, std::vector<NetSimEntry>& netSim,
                             std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  constexpr std::uint32_t kRun = 20;
  std::mt19937_64 engine(0x5EED010B);
  for (std::uint32_t pos = 0; pos < entries; ++pos) {
    NetSimEntry e;
    // Positions 0 to 19 get index 0, 20 to 39 index 1.
    e.index = pos / kRun;
    e.rtpSeqNo = static_cast<std::uint16_t>(pos);
    e.rtpTs = 20 * pos;
    e.rcvTime = pos % 97 == 5 ? -1 : static_cast<std::int32_t>(20 * pos + 40 + pos % 7);
    e.frameSize = pos % 50 == 0 ? 6 : 33;
    e.isSid = e.frameSize == 6;
    netSim.push_back(e);
  }
  for (std::uint32_t start = 0; start < entries; start += kRun) {
    const std::uint32_t length = std::min(kRun, entries - start);
    const NetSimEntry& e = netSim[start + static_cast<std::uint32_t>(engine() % length)];
    // When the draw hits a lost entry, its block stays unplayed; no second draw is made.
    if (e.rcvTime < 0) continue;
    jbm.push_back(playedFrame(e, e.rtpTs, 200.0 + e.rtpTs, jbm.size()));
  }
}

// One delay in 97 lies near the upper 32-bit limit, the others near the lower one, which gives
// differences of almost 2^32 wherever the two meet unfilled.
std::vector<std::int32_t> worstLoweringProfile(std::uint32_t packets) {
  std::vector<std::int32_t> profile;
  for (std::uint32_t p = 0; p < packets; ++p) {
    // The remainders stay below 1000 and 1013 and point away from the limits, so neither sum can
    // overflow: packet 0 gets INT32_MAX, packet 1 INT32_MIN + 1, packet 97 INT32_MAX - 97.
    profile.push_back(p % 97 == 0 ? INT32_MAX - static_cast<std::int32_t>(p % 1000)
                                  : INT32_MIN + static_cast<std::int32_t>(p % 1013));
  }
  return profile;
}

}  // namespace jbmcheck::testing_support
