#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "evaluation/evaluation.h"
#include "evaluation/netsim_index.h"
#include "input/traces.h"
#include "testing/straightforward_evaluation.h"

namespace jbmcheck {
namespace {

constexpr std::uint32_t kClockRate = 1000;
constexpr double kOffsetMs = 100.0;
constexpr double kUnset = -7.25;
const char kNoStartMessage[] = "no received frame in jbmTrace to start the JICO rate from\n";

NetSimEntry packet(std::uint32_t index, std::uint16_t seq, std::uint32_t ts, std::int32_t rcvTime,
                   bool isSid = false) {
  NetSimEntry entry;
  entry.index = index;
  entry.rtpSeqNo = seq;
  entry.rtpTs = ts;
  entry.rcvTime = rcvTime;
  entry.isSid = isSid;
  return entry;
}

// One-frame packets in index order: packet i has sequence number i, timestamp
// 20 i and arrives at 20 i + 5.
std::vector<NetSimEntry> steadyTrace(std::size_t count) {
  std::vector<NetSimEntry> netSim;
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    netSim.push_back(
        packet(n, static_cast<std::uint16_t>(n), 20 * n, static_cast<std::int32_t>(20 * n + 5)));
  }
  return netSim;
}

// The JBM line of the frame of `p`, played `offsetMs` after its media time.
JbmTraceEntry frameOf(const NetSimEntry& p, double offsetMs) {
  JbmTraceEntry entry;
  entry.rtpSeqNo = p.rtpSeqNo;
  entry.rtpTs = p.rtpTs;
  entry.rcvTime = p.rcvTime;
  entry.playTime = static_cast<double>(p.rtpTs) + offsetMs;
  return entry;
}

JbmTraceEntry madeUpFrame(std::uint32_t seq, std::int64_t rtpTs, std::int32_t rcvTime,
                          double playTime) {
  JbmTraceEntry entry;
  entry.rtpSeqNo = seq;
  entry.rtpTs = rtpTs;
  entry.rcvTime = rcvTime;
  entry.playTime = playTime;
  return entry;
}

struct JicoResult {
  bool ok = false;
  double inserted = kUnset;
  double removed = kUnset;
  double late = kUnset;
  double jicoRate = kUnset;
  std::string messages;
};

JicoResult runFast(const std::vector<NetSimEntry>& netSim, const std::vector<JbmTraceEntry>& jbm,
                   std::uint32_t rtpClockRate = kClockRate) {
  JicoResult r;
  testing::internal::CaptureStderr();
  r.ok = calculateJicoRate(netSim, jbm, rtpClockRate, r.inserted, r.removed, r.late, r.jicoRate);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

JicoResult runStraightforward(const std::vector<NetSimEntry>& netSim,
                              const std::vector<JbmTraceEntry>& jbm,
                              std::uint32_t rtpClockRate = kClockRate) {
  JicoResult r;
  testing::internal::CaptureStderr();
  r.ok = straightforward::calculateJicoRate(netSim, jbm, rtpClockRate, r.inserted, r.removed,
                                            r.late, r.jicoRate);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// ---------------------------------------------------------------------------
// One step between two received and played frames.

struct StepCase {
  const char* label;
  std::size_t packetCount;
  std::vector<std::size_t> sidPackets;
  std::vector<std::size_t> lostPackets;
  std::size_t fromPacket;
  std::size_t toPacket;
  double offsetChangeMs;
  double inserted;
  double removed;
  double late;
};

TEST(JicoRate, OneStepCountsOperationsFromTheOffsetChange) {
  const StepCase cases[] = {
      {"growth of 50 ms: floor of 2.5", 10, {}, {}, 0, 1, 50.0, 2, 0, 0},
      {"growth of 19 ms", 10, {}, {}, 0, 1, 19.0, 0, 0, 0},
      {"growth of exactly 40 ms", 10, {}, {}, 0, 1, 40.0, 2, 0, 0},
      {"growth just short of 40 ms", 10, {}, {}, 0, 1, 39.999, 1, 0, 0},
      {"growth not limited by the packets between", 10, {}, {}, 0, 1, 200.0, 10, 0, 0},
      {"shrink of 60 ms, 5 non-SID between, 4 received", 10, {}, {3}, 0, 6, -60.0, 0, 3, 1},
      {"shrink of 100 ms limited by 2 packets between", 10, {}, {}, 0, 3, -100.0, 0, 2, 0},
      {"shrink of 40 ms with no packet between", 10, {}, {}, 0, 1, -40.0, 0, 0, 0},
      {"shrink of 19.999 ms", 10, {}, {}, 0, 3, -19.999, 0, 0, 2},
      {"unchanged offset, 2 received between", 10, {}, {}, 0, 3, 0.0, 0, 0, 2},
      {"SID packets between count in neither N nor R", 10, {1, 2}, {}, 0, 5, -60.0, 0, 2, 0},
      {"lost packets between count in N only", 10, {}, {1, 2, 3}, 0, 4, -60.0, 0, 3, 0},
      {"previous frame SID: nothing added", 10, {0}, {}, 0, 3, 50.0, 0, 0, 0},
      {"current frame SID: the step still counts", 10, {3}, {}, 0, 3, 50.0, 2, 0, 2},
  };
  for (const StepCase& c : cases) {
    std::vector<NetSimEntry> netSim = steadyTrace(c.packetCount);
    for (std::size_t p : c.sidPackets) netSim[p].isSid = true;
    for (std::size_t p : c.lostPackets) netSim[p].rcvTime = -1;
    const std::vector<JbmTraceEntry> jbm = {
        frameOf(netSim[c.fromPacket], kOffsetMs),
        frameOf(netSim[c.toPacket], kOffsetMs + c.offsetChangeMs)};

    const JicoResult r = runFast(netSim, jbm);
    ASSERT_TRUE(r.ok) << c.label << ": " << r.messages;
    EXPECT_EQ(r.inserted, c.inserted) << c.label;
    EXPECT_EQ(r.removed, c.removed) << c.label;
    EXPECT_EQ(r.late, c.late) << c.label;
    const double total = c.inserted + c.removed + c.late;
    EXPECT_EQ(r.jicoRate, total / static_cast<double>(c.packetCount) * 100.0) << c.label;
    EXPECT_EQ(r.messages, "") << c.label;
  }
}

// ---------------------------------------------------------------------------
// Several steps.

TEST(JicoRate, StepAfterASidFrameStartsFromThatFrame) {
  std::vector<NetSimEntry> netSim = steadyTrace(10);
  netSim[1].isSid = true;
  // 0 -> 1: +40 ms counts (2 inserted); 1 -> 2: +40 ms after a SID frame does
  // not; 2 -> 3: unchanged, nothing.
  const std::vector<JbmTraceEntry> jbm = {
      frameOf(netSim[0], kOffsetMs), frameOf(netSim[1], kOffsetMs + 40.0),
      frameOf(netSim[2], kOffsetMs + 80.0), frameOf(netSim[3], kOffsetMs + 80.0)};
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.inserted, 2.0);
  EXPECT_EQ(r.removed, 0.0);
  EXPECT_EQ(r.late, 0.0);
}

TEST(JicoRate, FramesWithoutTimestampOrReceiveTimeAreSkipped) {
  const std::vector<NetSimEntry> netSim = steadyTrace(10);
  // The made-up frames match no packet; a lookup of either would fail. The
  // step from packet 0 to packet 3 finds packets 1 and 2 received and unplayed.
  const std::vector<JbmTraceEntry> jbm = {
      frameOf(netSim[0], kOffsetMs),      madeUpFrame(999, -1, 25, 130.0),
      madeUpFrame(998, 12345, -1, 140.0), madeUpFrame(997, -1, -3, 150.0),
      frameOf(netSim[3], kOffsetMs),
  };
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.inserted, 0.0);
  EXPECT_EQ(r.removed, 0.0);
  EXPECT_EQ(r.late, 2.0);
  EXPECT_EQ(r.messages, "");
}

TEST(JicoRate, StartsAtTheFirstReceivedFrame) {
  const std::vector<NetSimEntry> netSim = steadyTrace(10);
  const std::vector<JbmTraceEntry> jbm = {
      madeUpFrame(500, 7, -1, 10.0),
      madeUpFrame(501, -1, -20, 11.0),
      frameOf(netSim[2], kOffsetMs),
      frameOf(netSim[3], kOffsetMs + 60.0),
  };
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.inserted, 3.0);
  EXPECT_EQ(r.late, 0.0);
}

TEST(JicoRate, StartEntryTimestampIsNotTested) {
  // A start entry without timestamp is matched with the low 32 bits of -1.
  std::vector<NetSimEntry> netSim = steadyTrace(5);
  netSim[0].rtpTs = 4294967295u;
  const std::vector<JbmTraceEntry> jbm = {
      madeUpFrame(0, -1, netSim[0].rcvTime, 99.0),  // offset 99 + 1 = 100
      frameOf(netSim[1], kOffsetMs + 40.0),
  };
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.inserted, 2.0);
}

TEST(JicoRate, MatchesSequenceNumbersOn16AndTimestampsOn32Bits) {
  std::vector<NetSimEntry> netSim = steadyTrace(5);
  netSim[1].rtpSeqNo = 0xFFFF;
  netSim[1].rtpTs = 0xFFFFFFF0u;
  netSim[2].rtpSeqNo = 0x8000;
  netSim[2].rtpTs = 0x80000000u;
  std::vector<JbmTraceEntry> jbm = {frameOf(netSim[1], kOffsetMs), frameOf(netSim[2], kOffsetMs)};
  jbm[0].rtpSeqNo += 3u << 16;
  jbm[1].rtpSeqNo += 1u << 16;
  jbm[0].rtpTs += std::int64_t{1} << 32;
  jbm[1].rtpTs += std::int64_t{2} << 32;
  jbm[0].playTime = static_cast<double>(jbm[0].rtpTs) + kOffsetMs;
  jbm[1].playTime = static_cast<double>(jbm[1].rtpTs) + kOffsetMs;
  const JicoResult r = runFast(netSim, jbm);
  EXPECT_TRUE(r.ok) << r.messages;
}

TEST(JicoRate, OnlyTheStartFrameReceivedGivesZero) {
  const std::vector<NetSimEntry> netSim = steadyTrace(4);
  const std::vector<JbmTraceEntry> jbm = {
      frameOf(netSim[0], kOffsetMs), madeUpFrame(1, 20, -1, 150.0), madeUpFrame(2, -1, 45, 170.0)};
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(bits(r.inserted), bits(0.0));
  EXPECT_EQ(bits(r.removed), bits(0.0));
  EXPECT_EQ(bits(r.late), bits(0.0));
  EXPECT_EQ(bits(r.jicoRate), bits(0.0));
}

TEST(JicoRate, RateDividesByAllNetSimEntries) {
  struct {
    const char* label;
    double growthMs;
    double expectedRate;
  } const cases[] = {
      {"3 operations over 300 entries", 60.0, 1.0},
      {"4 operations over 300 entries", 80.0, 4.0 / 300.0 * 100.0},
  };
  for (const auto& c : cases) {
    std::vector<NetSimEntry> netSim = steadyTrace(300);
    for (std::size_t i = 100; i < 300; i += 2) netSim[i].isSid = true;  // counted all the same
    for (std::size_t i = 101; i < 300; i += 2) netSim[i].rcvTime = -1;  // and these too
    const std::vector<JbmTraceEntry> jbm = {frameOf(netSim[0], kOffsetMs),
                                            frameOf(netSim[1], kOffsetMs + c.growthMs)};
    const JicoResult r = runFast(netSim, jbm);
    ASSERT_TRUE(r.ok) << c.label << ": " << r.messages;
    EXPECT_EQ(r.jicoRate, c.expectedRate) << c.label;
  }
}

TEST(JicoRate, UnmatchedFrameFailsKeepingTheTotalsSoFar) {
  const std::vector<NetSimEntry> netSim = steadyTrace(5);
  JbmTraceEntry stray = frameOf(netSim[2], kOffsetMs);
  stray.rcvTime += 1;
  stray.rtpSeqNo += 1u << 16;
  const std::vector<JbmTraceEntry> jbm = {frameOf(netSim[0], kOffsetMs),
                                          frameOf(netSim[1], kOffsetMs + 40.0), stray,
                                          frameOf(netSim[3], kOffsetMs)};
  const JicoResult r = runFast(netSim, jbm);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages,
            "failed to match jbmTrace entry to netSim entry: rtpSeqNo=2, rtpTs=40, rcvTime=46\n");
  EXPECT_EQ(r.inserted, 2.0);
  EXPECT_EQ(r.removed, 0.0);
  EXPECT_EQ(r.late, 0.0);
  EXPECT_EQ(r.jicoRate, kUnset) << "written only on success";
}

TEST(JicoRate, UnmatchedStartFrameFails) {
  const std::vector<NetSimEntry> netSim = steadyTrace(5);
  const std::vector<JbmTraceEntry> jbm = {madeUpFrame(70000, -1, 0, 1.0),
                                          frameOf(netSim[1], kOffsetMs)};
  const JicoResult r = runFast(netSim, jbm);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages,
            "failed to match jbmTrace entry to netSim entry: rtpSeqNo=4464, rtpTs=4294967295, "
            "rcvTime=0\n");
  EXPECT_EQ(r.jicoRate, kUnset);
}

TEST(JicoRate, NoReceivedFrameFailsWithAMessage) {
  const std::vector<NetSimEntry> netSim = steadyTrace(5);
  const struct {
    const char* label;
    std::vector<JbmTraceEntry> jbm;
  } cases[] = {
      {"every frame without receive time",
       {madeUpFrame(0, 0, -1, 100.0), madeUpFrame(1, 20, -1, 120.0),
        madeUpFrame(2, 40, -2147483647 - 1, 140.0)}},
      {"empty list", {}},
  };
  for (const auto& c : cases) {
    const JicoResult r = runFast(netSim, c.jbm);
    EXPECT_FALSE(r.ok) << c.label;
    EXPECT_EQ(r.messages, kNoStartMessage) << c.label;
    EXPECT_EQ(bits(r.inserted), bits(0.0)) << c.label;
    EXPECT_EQ(bits(r.removed), bits(0.0)) << c.label;
    EXPECT_EQ(bits(r.late), bits(0.0)) << c.label;
    EXPECT_EQ(r.jicoRate, kUnset) << c.label;
  }
}

// ---------------------------------------------------------------------------
// The lookups on their own.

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

FindResult findAll(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                   const std::vector<FrameKey>& keys, std::vector<FrameMatch> before = {}) {
  FindResult r;
  r.matches = std::move(before);
  testing::internal::CaptureStderr();
  r.ok = findNetSimEntries(netSim, lookup, keys, r.matches, r.merged);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

// findNetSimEntries after `before` against a scan of the list for each key:
// the same first entry, index and isSid, the same message for the first key
// that no entry has, and `before` left as it was. Returns the number of keys
// that went to the merge.
std::size_t expectMatchesOfTheScans(const std::vector<NetSimEntry>& netSim,
                                    const NetSimIndex& lookup, const std::vector<FrameKey>& keys,
                                    const std::vector<FrameMatch>& before,
                                    const std::string& label) {
  const FindResult r = findAll(netSim, lookup, keys, before);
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
  countPacketsBetween(netSim, lookup, frames, counts, merged);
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
  ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
  const FindResult r = findAll(netSim, lookup, {{40, 45, 2}, {40, 46, 2}, {40, 45, 2}});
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
  ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
  const std::vector<FrameMatch> before = {{1, 2, true}};
  const FindResult r =
      findAll(netSim, lookup,
              {{0, 0, 0}, {4294967295u, -6, 65535}, {1, 0, 0}, {4294967295u, -5, 65535}}, before);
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

  const std::vector<NetSimEntry> empty;
  ASSERT_TRUE(buildNetSimIndex(empty, lookup));
  const FindResult none = findAll(empty, lookup, {{0, 0, 0}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.messages,
            "failed to match jbmTrace entry to netSim entry: rtpSeqNo=0, rtpTs=0, rcvTime=0\n");
  ASSERT_EQ(none.matches.size(), 1u);
  EXPECT_EQ(none.matches[0].position, 0u);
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
  ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
  std::vector<FrameMatch> allFrames;
  for (const auto& c : cases) {
    std::vector<PacketCounts> counts;
    std::size_t merged = 0;
    countPacketsBetween(netSim, lookup, {frameAt(netSim, c.from), frameAt(netSim, c.to)}, counts,
                        merged);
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
  ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
  ASSERT_TRUE(lookup.fewNewMaxima.empty());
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
    ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
    ASSERT_FALSE(lookup.timestampsOrdered);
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
    ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
    EXPECT_EQ(lookup.timestampsOrdered, c.timestampsInOrder) << c.label;
    EXPECT_EQ(lookup.keyOrder.empty(), c.timestampsInOrder) << c.label;
    EXPECT_EQ(lookup.indexIncreasing, c.indicesInOrder) << c.label;
    EXPECT_EQ(lookup.indexPrefixMax.empty(), c.indicesInOrder) << c.label;
    const std::size_t bytes = sizeof(KeyPlace) * lookup.keyOrder.capacity() +
                              sizeof(std::uint32_t) * lookup.indexPrefixMax.capacity() +
                              sizeof(std::uint64_t) * lookup.newMaximum.capacity() +
                              sizeof(PacketCounts) * lookup.countsBefore.capacity();
    EXPECT_LT(bytes, c.bytesPerEntry * netSim.size()) << c.label;
  }
}

// ---------------------------------------------------------------------------
// The fast lookups against the plain scans, on generated traces.

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine_);
  }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(engine_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  double real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(engine_);
  }
  std::uint32_t any32() { return static_cast<std::uint32_t>(engine_()); }
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return *(values.begin() + below(values.size()));
  }
  template <typename T>
  void shuffle(std::vector<T>& values) {
    std::shuffle(values.begin(), values.end(), engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// A netSim list whose indices follow one of several patterns: in order, in
// order with gaps and repeats, nearly in order, wrapping past 2^32 - 1, or at
// random; keys drawn from small ranges so that they repeat.
std::vector<NetSimEntry> generateNetSimList(Random& random) {
  const std::size_t count = random.chance(0.1) ? random.between(0, 3)
                                               : random.between(1, random.chance(0.2) ? 2000 : 300);
  const int pattern = static_cast<int>(random.below(5));
  const std::uint32_t firstIndex =
      pattern == 3 ? 4294967295u - static_cast<std::uint32_t>(random.below(count + 1))
                   : static_cast<std::uint32_t>(random.below(1000));
  const std::uint32_t keyRange = random.pick<std::uint32_t>({3, 50, 100000});
  // Or keys from a few values spread over each field's whole width, so that
  // every digit of the key sorts differs and timestamps repeat.
  const bool fullWidth = random.chance(0.2);
  std::uint32_t pool[3][6];
  for (auto& field : pool) {
    for (std::uint32_t& value : field) value = random.any32();
  }
  const auto fromPool = [&](int field) { return pool[field][random.below(6)]; };
  const double sidShare = random.pick({0.0, 0.2, 0.9});
  const double lossShare = random.pick({0.0, 0.1, 0.5});
  // Timestamps at random from the key range, or in sending order: from a low
  // start, from a start just below 2^32 (one wrap), or with repeats.
  const int timestampPattern = static_cast<int>(random.below(4));
  std::uint32_t timestamp =
      timestampPattern == 2 ? 4294967295u - static_cast<std::uint32_t>(random.below(20 * count + 1))
                            : static_cast<std::uint32_t>(random.below(1000));
  std::vector<NetSimEntry> netSim;
  std::uint32_t index = firstIndex;
  for (std::size_t i = 0; i < count; ++i) {
    NetSimEntry entry;
    switch (pattern) {
      case 0:
      case 3:
        entry.index = index++;
        break;
      case 1:
        index += static_cast<std::uint32_t>(random.pick<std::uint64_t>({0, 1, 1, 1, 2, 5}));
        entry.index = index;
        break;
      case 2:
        entry.index = index++ + static_cast<std::uint32_t>(random.below(4)) - 2u;
        break;
      default:
        entry.index = random.chance(0.1) ? random.pick<std::uint32_t>({0, 4294967295u})
                                         : static_cast<std::uint32_t>(random.below(keyRange));
        break;
    }
    entry.rtpSeqNo = static_cast<std::uint16_t>(fullWidth ? fromPool(0) : random.below(keyRange));
    if (timestampPattern == 0) {
      entry.rtpTs = fullWidth             ? fromPool(1)
                    : random.chance(0.05) ? 4294967295u
                                          : static_cast<std::uint32_t>(random.below(keyRange));
    } else {
      // In sending order, wrapping past 2^32 - 1 when the start is high; the
      // last pattern repeats a timestamp now and then.
      const bool repeat = timestampPattern == 3 && random.chance(0.02);
      timestamp += repeat ? 0u : static_cast<std::uint32_t>(random.between(1, 40));
      entry.rtpTs = timestamp;
    }
    entry.rcvTime = fullWidth                  ? static_cast<std::int32_t>(fromPool(2))
                    : random.chance(lossShare) ? -static_cast<std::int32_t>(random.between(1, 3))
                                               : static_cast<std::int32_t>(random.below(keyRange));
    entry.isSid = random.chance(sidShare);
    netSim.push_back(entry);
  }
  return netSim;
}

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

// The match that findNetSimEntries takes its first guess from: none, a frame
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
    ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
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
    ASSERT_TRUE(buildNetSimIndex(netSim, lookup));
    const std::vector<std::size_t> positions =
        arrivingPositions(random, netSim, Arrival::kListOrder);
    const std::vector<FrameKey> keys = keysAt(random, netSim, positions, 0.1);
    const FindResult inOrder = findAll(netSim, lookup, keys);
    for (const Arrival arrival : kArrivals) {
      // The same keys in another order: a permutation of their places.
      std::vector<std::size_t> places(keys.size());
      for (std::size_t k = 0; k < places.size(); ++k) places[k] = k;
      if (arrival == Arrival::kRandom) random.shuffle(places);
      if (arrival == Arrival::kReversed) std::reverse(places.begin(), places.end());
      std::vector<FrameKey> reordered;
      for (const std::size_t k : places) reordered.push_back(keys[k]);
      const std::vector<FrameMatch> before = matchBefore(random, netSim);
      const FindResult r = findAll(netSim, lookup, reordered, before);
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

// ---------------------------------------------------------------------------
// The fast JICO rate against the plain one, on generated runs.

struct Scenario {
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  std::uint32_t rtpClockRate = kClockRate;
};

// A stream as a network simulator and a buffer would leave it: one or two
// frames per packet, timestamps wrapping past 2^32 (unwrapped in the JBM
// trace), SID runs, lost and late packets, frames made up by the buffer, play-
// out shifts near multiples of a frame, and now and then a frame that matches
// no packet; then the netSim list is disturbed (swapped, repeated and rewritten
// indices).
// `aboutPackets`, when given, is about the number of packets.
Scenario generateStream(Random& random, std::size_t aboutPackets = 0) {
  Scenario s;
  const std::uint32_t framesPerPacket = random.chance(0.5) ? 1 : 2;
  const std::size_t packets = aboutPackets == 0
                                  ? random.between(1, random.chance(0.1) ? 700 : 120)
                                  : random.between(aboutPackets - aboutPackets / 4, aboutPackets);
  const std::uint64_t frames = packets * framesPerPacket;
  const std::uint32_t firstIndex =
      random.chance(0.2) ? 4294967295u - static_cast<std::uint32_t>(random.below(frames))
                         : static_cast<std::uint32_t>(random.below(1000));
  const auto firstSeq = static_cast<std::uint16_t>(random.any32());
  const std::uint32_t firstTs =
      random.chance(0.5) ? 4294967295u - static_cast<std::uint32_t>(random.below(frames * 20))
                         : random.any32();
  const double lossShare = random.pick({0.0, 0.05, 0.3});
  const double sidRunStart = random.pick({0.0, 0.02, 0.1});
  const double lateShare = random.pick({0.0, 0.03, 0.2});
  const double shiftShare = random.pick({0.0, 0.05, 0.3});
  const double madeUpShare = random.pick({0.0, 0.05});
  const double strayShare = random.chance(0.2) ? 0.01 : 0.0;
  if (random.chance(0.15)) s.rtpClockRate = random.pick<std::uint32_t>({1, 8000, 16000, 48000});

  std::vector<NetSimEntry> frameList;
  bool inSidRun = false;
  for (std::size_t p = 0; p < packets; ++p) {
    if (inSidRun) {
      inSidRun = !random.chance(0.2);
    } else {
      inSidRun = random.chance(sidRunStart);
    }
    std::int32_t rcvTime = static_cast<std::int32_t>(p * framesPerPacket * 20 + random.below(300));
    if (random.chance(lossShare))
      rcvTime = random.chance(0.5) ? -1 : -static_cast<std::int32_t>(random.between(2, 1000));
    for (std::uint32_t f = 0; f < framesPerPacket; ++f) {
      const std::uint64_t frame = p * framesPerPacket + f;
      NetSimEntry entry;
      entry.index = firstIndex + static_cast<std::uint32_t>(frame);
      entry.rtpSeqNo = static_cast<std::uint16_t>(firstSeq + p);
      entry.rtpTs = firstTs + static_cast<std::uint32_t>(frame * 20);
      entry.rcvTime = rcvTime;
      entry.isSid = inSidRun;
      frameList.push_back(entry);
    }
  }

  const double clock = static_cast<double>(s.rtpClockRate);
  double offset = random.real(20.0, 300.0);
  if (random.chance(0.1)) {
    for (std::uint64_t i = random.between(1, 3); i > 0; --i) {
      s.jbm.push_back(madeUpFrame(random.any32(), random.chance(0.5) ? -1 : random.any32(),
                                  -static_cast<std::int32_t>(random.between(1, 5)),
                                  random.real(0.0, 10.0)));
    }
  }
  const bool noneReceived = random.chance(0.03);
  for (std::uint64_t frame = 0; frame < frameList.size(); ++frame) {
    const NetSimEntry& entry = frameList[frame];
    const std::int64_t mediaTs =
        static_cast<std::int64_t>(firstTs) + static_cast<std::int64_t>(frame * 20);
    const double mediaTime = static_cast<double>(mediaTs) * 1000.0 / clock;
    if (entry.rcvTime < 0 || noneReceived) {
      if (random.chance(0.5)) {
        s.jbm.push_back(madeUpFrame(random.any32(), random.chance(0.5) ? -1 : mediaTs,
                                    -static_cast<std::int32_t>(random.between(1, 2)),
                                    mediaTime + offset));
      }
      continue;
    }
    if (random.chance(lateShare)) continue;
    if (random.chance(shiftShare)) {
      const double frameSteps = static_cast<double>(random.below(7)) - 3.0;
      offset += frameSteps * 20.0 + random.pick({0.0, 0.0, 1e-9, -1e-9, 1e-13, 0.5, -0.5, 1.0, -1.0,
                                                 19.999, -19.999, 10.0});
    }
    if (random.chance(madeUpShare)) {
      s.jbm.push_back(madeUpFrame(random.any32(), -1, entry.rcvTime, mediaTime + offset - 10.0));
    }
    JbmTraceEntry played =
        madeUpFrame(entry.rtpSeqNo + (static_cast<std::uint32_t>(random.below(4)) << 16), mediaTs,
                    entry.rcvTime, mediaTime + offset);
    if (random.chance(strayShare)) {
      switch (random.below(3)) {
        case 0:
          played.rcvTime += 1;
          break;
        case 1:
          played.rtpSeqNo += 1;
          break;
        default:
          played.rtpTs += 20 * static_cast<std::int64_t>(frameList.size());
          break;
      }
    }
    s.jbm.push_back(played);
  }

  s.netSim = frameList;
  if (random.chance(0.3)) {
    for (std::uint64_t swaps = random.between(1, 10); swaps > 0 && s.netSim.size() > 1; --swaps) {
      const std::size_t at = random.below(s.netSim.size() - 1);
      std::swap(s.netSim[at], s.netSim[at + 1]);
    }
  }
  if (random.chance(0.2)) {
    for (std::uint64_t copies = random.between(1, 5); copies > 0; --copies) {
      NetSimEntry copy = s.netSim[random.below(s.netSim.size())];
      copy.isSid = !copy.isSid;
      copy.index += static_cast<std::uint32_t>(random.below(5)) - 2u;
      s.netSim.insert(
          s.netSim.begin() + static_cast<std::ptrdiff_t>(random.below(s.netSim.size() + 1)), copy);
    }
  }
  if (random.chance(0.1)) {
    for (std::uint64_t changes = random.between(1, 5); changes > 0; --changes) {
      s.netSim[random.below(s.netSim.size())].index = random.any32();
    }
  }
  return s;
}

// Frames drawn from the netSim list in any order: the steps then jump back
// and forth over an unordered list.
// `aboutFrames`, when given, is about the number of frames.
Scenario generateJumble(Random& random, std::uint64_t aboutFrames = 0) {
  Scenario s;
  do {
    s.netSim = generateNetSimList(random);
  } while (s.netSim.empty());
  const std::uint64_t frames = aboutFrames == 0
                                   ? random.between(0, 300)
                                   : random.between(aboutFrames - aboutFrames / 4, aboutFrames);
  // Some 0.15 frames of a run that match nothing.
  const double strayChance = 0.15 / static_cast<double>(std::max<std::uint64_t>(frames, 300));
  double playTime = 0.0;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const NetSimEntry& entry = s.netSim[random.below(s.netSim.size())];
    playTime += random.real(0.0, 60.0);
    JbmTraceEntry frame = madeUpFrame(
        entry.rtpSeqNo + (static_cast<std::uint32_t>(random.below(3)) << 16),
        static_cast<std::int64_t>(entry.rtpTs) + (static_cast<std::int64_t>(random.below(3)) << 32),
        entry.rcvTime, playTime);
    if (random.chance(0.1)) frame.rtpTs = -1;
    if (random.chance(strayChance))
      frame.rcvTime = static_cast<std::int32_t>(random.below(1000)) + 100000;
    s.jbm.push_back(frame);
  }
  return s;
}

// The steps that counted an operation, added in their order, give the totals
// bit for bit (the steps left out add 0), and the totals are those of a run
// without steps.
void expectStepsAddUpToTheTotals(const Scenario& s, const JicoResult& withoutSteps,
                                 const std::string& label) {
  std::vector<JicoStep> steps;
  JicoResult r;
  testing::internal::CaptureStderr();
  r.ok = calculateJicoRate(s.netSim, s.jbm, s.rtpClockRate, r.inserted, r.removed, r.late,
                           r.jicoRate, &steps);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.ok, withoutSteps.ok) << label;
  EXPECT_EQ(bits(r.inserted), bits(withoutSteps.inserted)) << label;
  EXPECT_EQ(bits(r.late), bits(withoutSteps.late)) << label;
  EXPECT_EQ(bits(r.jicoRate), bits(withoutSteps.jicoRate)) << label;
  double inserted = 0.0, removed = 0.0, late = 0.0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const JicoStep& step = steps[k];
    EXPECT_TRUE(step.inserted != 0.0 || step.removed != 0.0 || step.late != 0.0) << label;
    ASSERT_LT(step.jbmPosition, s.jbm.size()) << label;
    EXPECT_GE(s.jbm[step.jbmPosition].rcvTime, 0) << label;
    if (k > 0) {
      EXPECT_GT(step.jbmPosition, steps[k - 1].jbmPosition) << label;
      // Frames are numbered as they are played: a step cannot follow its
      // predecessor by more frames than there are JBM entries between them.
      EXPECT_GT(step.frame, steps[k - 1].frame) << label;
      EXPECT_LE(step.frame - steps[k - 1].frame, step.jbmPosition - steps[k - 1].jbmPosition)
          << label;
    }
    inserted += step.inserted;
    removed += step.removed;
    late += step.late;
  }
  EXPECT_EQ(bits(inserted), bits(r.inserted)) << label;
  EXPECT_EQ(bits(removed), bits(r.removed)) << label;
  EXPECT_EQ(bits(late), bits(r.late)) << label;
}

// Returns whether the run got through to a rate.
bool expectSameJico(const Scenario& s, const std::string& label) {
  const JicoResult fast = runFast(s.netSim, s.jbm, s.rtpClockRate);
  const JicoResult plain = runStraightforward(s.netSim, s.jbm, s.rtpClockRate);
  EXPECT_EQ(fast.ok, plain.ok) << label;
  EXPECT_EQ(bits(fast.inserted), bits(plain.inserted)) << label << ": " << plain.inserted;
  EXPECT_EQ(bits(fast.removed), bits(plain.removed)) << label << ": " << plain.removed;
  EXPECT_EQ(bits(fast.late), bits(plain.late)) << label << ": " << plain.late;
  EXPECT_EQ(bits(fast.jicoRate), bits(plain.jicoRate)) << label << ": " << plain.jicoRate;
  EXPECT_EQ(fast.messages, plain.messages) << label;
  expectStepsAddUpToTheTotals(s, fast, label);
  return plain.ok;
}

TEST(JicoRate, GeneratedStreamsGiveTheResultsOfThePlainScans) {
  Random random(0x5EED0002);
  int succeeded = 0;
  for (int round = 0; round < 400; ++round) {
    if (expectSameJico(generateStream(random), "stream " + std::to_string(round))) ++succeeded;
  }
  // The generator must mostly produce runs that get through to a rate.
  EXPECT_GT(succeeded, 250);
}

TEST(JicoRate, JumbledFramesGiveTheResultsOfThePlainScans) {
  Random random(0x5EED0003);
  int succeeded = 0;
  for (int round = 0; round < 300; ++round) {
    if (expectSameJico(generateJumble(random), "jumble " + std::to_string(round))) ++succeeded;
  }
  EXPECT_GT(succeeded, 150);
}

// Runs long enough to be matched and counted in several blocks, the blocks
// growing where the frames are far from their guesses: the steps across the
// ends of the blocks, and a frame that matches nothing in a later block.
TEST(JicoRate, LongRunsGiveTheResultsOfThePlainScans) {
  Random random(0x5EED0004);
  int succeeded = 0;
  for (int round = 0; round < 10; ++round) {
    if (expectSameJico(generateStream(random, 6000), "stream " + std::to_string(round))) {
      ++succeeded;
    }
    if (expectSameJico(generateJumble(random, 12000), "jumble " + std::to_string(round))) {
      ++succeeded;
    }
  }
  EXPECT_GT(succeeded, 10);
}

}  // namespace
}  // namespace jbmcheck
