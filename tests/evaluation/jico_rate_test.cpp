/*
 * Checks calculateJicoRate in two ways. Small hand-made traces pin down exact totals, messages and
 * which outputs are written on failure, while seeded random scenarios are run through it and
 * through straightforward::calculateJicoRate, whose results must agree bit for bit. In each test a
 * packet list (netSim) is built first and the played frames (jbm) are derived from it, so that a
 * frame matches a packet unless the test breaks the link on purpose. The play-out offset, play
 * time minus media time, is what the traces vary, and its change between frames drives the
 * expected counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation.h"
#include "input/traces.h"
#include "testing/straightforward_evaluation.h"
#include "tests/evaluation/netsim_lists.h"

namespace jbmcheck {
namespace {

using testing_support::generateNetSimList;
using testing_support::Random;
using testing_support::steadyTrace;

// At 1000 ticks per second one RTP tick is one millisecond, which lets frameOf add an offset in ms
// straight to a timestamp. Another rate needs the conversion that generateStream does.
constexpr std::uint32_t kClockRate = 1000;
constexpr double kOffsetMs = 100.0;
// Marks an output that was not written. The totals are whole counts from 0 up and the rate is a
// quotient of such counts, so no real result can equal a negative fraction.
constexpr double kUnset = -7.25;
const char kNoStartMessage[] = "no received frame in jbmTrace to start the JICO rate from\n";

// The JBM line of the frame of `p`, played `offsetMs` after its media time.
JbmTraceEntry frameOf(const NetSimEntry& p, double offsetMs) {
  JbmTraceEntry entry;
  entry.rtpSeqNo = p.rtpSeqNo;
  entry.rtpTs = p.rtpTs;
  entry.rcvTime = p.rcvTime;
  entry.playTime = static_cast<double>(p.rtpTs) + offsetMs;
  return entry;
}

// Takes the four fields as given, negative ones included, and does not check that a packet with
// them exists. The generators use it for frames that do match as well, by passing in the fields of
// a netSim entry.
JbmTraceEntry madeUpFrame(std::uint32_t seq, std::int64_t rtpTs, std::int32_t rcvTime,
                          double playTime) {
  JbmTraceEntry entry;
  entry.rtpSeqNo = seq;
  entry.rtpTs = rtpTs;
  entry.rcvTime = rcvTime;
  entry.playTime = playTime;
  return entry;
}

// Outputs of one run. All four numbers start at kUnset, so a test can tell an output that was set
// to 0 from one that was left alone.
struct JicoResult {
  bool ok = false;
  double inserted = kUnset;
  double removed = kUnset;
  double late = kUnset;
  double jicoRate = kUnset;
  std::string messages;
};

// Stderr is captured around the call because the failure reason is reported there and not in the
// return value. gtest allows one stderr capture at a time, so each CaptureStderr must be closed by
// GetCapturedStderr before the next run starts.
JicoResult runFast(const std::vector<NetSimEntry>& netSim, const std::vector<JbmTraceEntry>& jbm,
                   std::uint32_t rtpClockRate = kClockRate) {
  JicoResult r;
  testing::internal::CaptureStderr();
  r.ok = calculateJicoRate(netSim, jbm, rtpClockRate, r.inserted, r.removed, r.late, r.jicoRate);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

// Same steps as runFast with the reference implementation. The two must stay alike in start values
// and capture, or expectSameJico would report differences that come from the harness.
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

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 differ, and a NaN equals a NaN with the
// same bits.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// ---------------------------------------------------------------------------
// One step between two received and played frames.

struct StepCase {
  const char* label;
  std::size_t packetCount;
  // Positions in the list from steadyTrace, not sequence numbers; each must be below packetCount.
  // The packets named here are changed before the frames are made from the list.
  std::vector<std::size_t> sidPackets;
  std::vector<std::size_t> lostPackets;
  // Only these two packets are played. The packets strictly between them are the ones that can be
  // removed or count as late.
  std::size_t fromPacket;
  std::size_t toPacket;
  // Added to kOffsetMs for the second frame: positive when play-out moves later (insertion),
  // negative when it moves earlier (removal).
  double offsetChangeMs;
  double inserted;
  double removed;
  double late;
};

// In these cases the operations are the whole 20 ms units in the offset change. Removals are
// capped by N, the non-SID packets between, and late is what remains of R, the received ones among
// N, after the removals. For the 60 ms shrink from packet 0 to 6 with packet 3 lost, N is 5 and R
// is 4: 60 / 20 gives 3 removed, and 4 - 3 leaves 1 late. With three lost packets between, R is 0
// and late stays at 0 instead of going negative.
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
    // The rate is a percentage of the packets: 2 operations over 10 packets give 20. The division
    // comes before the multiplication because the comparison is exact and another order could
    // round differently.
    const double total = c.inserted + c.removed + c.late;
    EXPECT_EQ(r.jicoRate, total / static_cast<double>(c.packetCount) * 100.0) << c.label;
    EXPECT_EQ(r.messages, "") << c.label;
  }
}

// ---------------------------------------------------------------------------
// Several steps.

TEST(JicoRate, StepAfterASidFrameStartsFromThatFrame) {
  // The expected 2 tells the possible baselines apart. Had the SID frame been passed over as a
  // baseline, the step from packet 0 to packet 2 would show 80 ms and count 4.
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
  // The two leading entries have negative receive times and so cannot be the start. The offset
  // then grows by 60 ms from packet 2 to packet 3, giving 60 / 20 = 3 insertions. Packets 0 and 1
  // were received but lie before the start, so they are not late.
  const JicoResult r = runFast(netSim, jbm);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.inserted, 3.0);
  EXPECT_EQ(r.late, 0.0);
}

TEST(JicoRate, StartEntryTimestampIsNotTested) {
  // A start entry without timestamp is matched with the low 32 bits of -1.
  std::vector<NetSimEntry> netSim = steadyTrace(5);
  // The packet carries the value that -1 has in 32 bits, so the lookup succeeds. The media time
  // still comes from the signed -1: the offset goes from 100 to 140 ms, which makes 2 insertions.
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
  // The packets hold 16-bit sequence numbers and 32-bit timestamps, while the trace holds wider,
  // unwrapped ones. Adding multiples of 2^16 and 2^32 leaves the low bits equal, for example
  // 0xFFFF becomes 0x3FFFF. The chosen values have their top bit set, which would expose a sign
  // extension.
  jbm[0].rtpSeqNo += 3u << 16;
  jbm[1].rtpSeqNo += 1u << 16;
  jbm[0].rtpTs += std::int64_t{1} << 32;
  jbm[1].rtpTs += std::int64_t{2} << 32;
  // The play times must follow the moved timestamps, since the offset is taken from the full
  // 64-bit value. This keeps both offsets at 100 ms.
  jbm[0].playTime = static_cast<double>(jbm[0].rtpTs) + kOffsetMs;
  jbm[1].playTime = static_cast<double>(jbm[1].rtpTs) + kOffsetMs;
  const JicoResult r = runFast(netSim, jbm);
  EXPECT_TRUE(r.ok) << r.messages;
}

// With a start but no second usable frame there is no step, yet the run succeeds and the rate is
// written as 0. Compare NoReceivedFrameFailsWithAMessage, where the missing start makes the run
// fail.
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
    // Only packets 0 and 1 are played, and nothing lies between them, so the growth alone sets the
    // operation count. The SID and lost entries from 100 on are there to show that they stay in
    // the divisor: 3 / 300 * 100 is 1.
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
  // One millisecond on the receive time is enough to break the match. The extra 1 << 16 does not
  // affect matching; it shows that the message prints the low 16 bits, 2 and not 65538.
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
  // The 2 insertions come from the step between packets 0 and 1, before the stray frame. The run
  // must stop at the stray: going on to packet 3 would shrink the offset from 140 to 100 ms across
  // one packet and count a removal.
  EXPECT_EQ(r.inserted, 2.0);
  EXPECT_EQ(r.removed, 0.0);
  EXPECT_EQ(r.late, 0.0);
  EXPECT_EQ(r.jicoRate, kUnset) << "written only on success";
}

TEST(JicoRate, UnmatchedStartFrameFails) {
  const std::vector<NetSimEntry> netSim = steadyTrace(5);
  // The message shows the values used for the lookup: 70000 - 65536 = 4464, and -1 as an unsigned
  // 32-bit number.
  const std::vector<JbmTraceEntry> jbm = {madeUpFrame(70000, -1, 0, 1.0),
                                          frameOf(netSim[1], kOffsetMs)};
  const JicoResult r = runFast(netSim, jbm);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages,
            "failed to match jbmTrace entry to netSim entry: rtpSeqNo=4464, rtpTs=4294967295, "
            "rcvTime=0\n");
  EXPECT_EQ(r.jicoRate, kUnset);
}

// Without a start the totals are still written, as plain 0, while the rate keeps its old value.
// That differs from the totals of a run failing later, which hold the counts so far. The smallest
// 32-bit receive time is included as the extreme negative value.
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
  // The draws come from the caller's generator, so adding, removing or reordering one changes the
  // scenarios that follow in the same test, and with them the number of runs that succeed.
  Scenario s;
  const std::uint32_t framesPerPacket = random.chance(0.5) ? 1 : 2;
  const std::size_t packets = aboutPackets == 0
                                  ? random.between(1, random.chance(0.1) ? 700 : 120)
                                  : random.between(aboutPackets - aboutPackets / 4, aboutPackets);
  const std::uint64_t frames = packets * framesPerPacket;
  // In a fifth of the streams the index starts within one stream length of the 32-bit maximum, so
  // that it can wrap to 0 partway through the list.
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
    // A run continues with chance 0.8 per packet, about 5 packets on average. The flag is drawn
    // per packet, so both frames of a two-frame packet share it.
    if (inSidRun) {
      inSidRun = !random.chance(0.2);
    } else {
      inSidRun = random.chance(sidRunStart);
    }
    // The jitter of up to 299 ms exceeds the packet spacing of 20 or 40 ms, so receive times are
    // often out of order while sequence numbers and timestamps still rise. A loss is -1 or another
    // negative value, since any negative receive time means not received.
    std::int32_t rcvTime = static_cast<std::int32_t>(p * framesPerPacket * 20 + random.below(300));
    if (random.chance(lossShare))
      rcvTime = random.chance(0.5) ? -1 : -static_cast<std::int32_t>(random.between(2, 1000));
    for (std::uint32_t f = 0; f < framesPerPacket; ++f) {
      const std::uint64_t frame = p * framesPerPacket + f;
      NetSimEntry entry;
      entry.index = firstIndex + static_cast<std::uint32_t>(frame);
      entry.rtpSeqNo = static_cast<std::uint16_t>(firstSeq + p);
      // Wraps at 2^32 here, while mediaTs below is built from the same start in 64 bits and does
      // not. The two agree in their low 32 bits, which is what the matching needs.
      entry.rtpTs = firstTs + static_cast<std::uint32_t>(frame * 20);
      entry.rcvTime = rcvTime;
      entry.isSid = inSidRun;
      frameList.push_back(entry);
    }
  }

  const double clock = static_cast<double>(s.rtpClockRate);
  double offset = random.real(20.0, 300.0);
  // Puts a few unreceived entries in front, so that the search for the start frame has something
  // to pass over.
  if (random.chance(0.1)) {
    for (std::uint64_t i = random.between(1, 3); i > 0; --i) {
      s.jbm.push_back(madeUpFrame(random.any32(), random.chance(0.5) ? -1 : random.any32(),
                                  -static_cast<std::int32_t>(random.between(1, 5)),
                                  random.real(0.0, 10.0)));
    }
  }
  // Rarely, the whole trace is treated as unreceived, which takes both implementations through the
  // failure for a missing start.
  const bool noneReceived = random.chance(0.03);
  for (std::uint64_t frame = 0; frame < frameList.size(); ++frame) {
    const NetSimEntry& entry = frameList[frame];
    const std::int64_t mediaTs =
        static_cast<std::int64_t>(firstTs) + static_cast<std::int64_t>(frame * 20);
    // Media time in milliseconds. At 8000 ticks per second the 20 ticks between frames are 2.5 ms,
    // yet the offset shifts below remain in units of 20 ms.
    const double mediaTime = static_cast<double>(mediaTs) * 1000.0 / clock;
    if (entry.rcvTime < 0 || noneReceived) {
      if (random.chance(0.5)) {
        s.jbm.push_back(madeUpFrame(random.any32(), random.chance(0.5) ? -1 : mediaTs,
                                    -static_cast<std::int32_t>(random.between(1, 2)),
                                    mediaTime + offset));
      }
      continue;
    }
    // The packet was received but gets no played frame, which is what the late count looks for
    // between two played frames.
    if (random.chance(lateShare)) continue;
    if (random.chance(shiftShare)) {
      // The shift lasts for the frames that follow. It is -3 to 3 whole units of 20 ms plus a
      // small deviation, to land on either side of a floor: 2 units with -1e-9 is just under 40 ms
      // and holds one whole unit, with +1e-9 it holds two.
      const double frameSteps = static_cast<double>(random.below(7)) - 3.0;
      offset += frameSteps * 20.0 + random.pick({0.0, 0.0, 1e-9, -1e-9, 1e-13, 0.5, -0.5, 1.0, -1.0,
                                                 19.999, -19.999, 10.0});
    }
    // A received frame without timestamp is skipped once the run has started. If it comes before
    // the first played frame, it is taken as the start, and its random sequence number and
    // timestamp will hardly match a packet, so the run fails.
    if (random.chance(madeUpShare)) {
      s.jbm.push_back(madeUpFrame(random.any32(), -1, entry.rcvTime, mediaTime + offset - 10.0));
    }
    JbmTraceEntry played =
        madeUpFrame(entry.rtpSeqNo + (static_cast<std::uint32_t>(random.below(4)) << 16), mediaTs,
                    entry.rcvTime, mediaTime + offset);
    // Changes one of the three matched fields. The timestamp moves by the length of the whole
    // stream, past its last frame, so it cannot fall on another frame of it.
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

  // The frames are complete at this point, so the changes below disturb only the order, the copies
  // and the indices of the list that is searched.
  s.netSim = frameList;
  if (random.chance(0.3)) {
    // The size check keeps size() - 1 above 0 for the draw, and drawing below it keeps at + 1
    // inside the list.
    for (std::uint64_t swaps = random.between(1, 10); swaps > 0 && s.netSim.size() > 1; --swaps) {
      const std::size_t at = random.below(s.netSim.size() - 1);
      std::swap(s.netSim[at], s.netSim[at + 1]);
    }
  }
  if (random.chance(0.2)) {
    for (std::uint64_t copies = random.between(1, 5); copies > 0; --copies) {
      // The copy has the same matching fields as its source but the opposite SID flag, so taking a
      // different one of the two matches can change the totals. The index moves by -2 to 2, with
      // unsigned wrap.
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
  // A frame is drawn from a random position below, which needs at least one entry.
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
    // Play time only moves forward while the timestamps jump at random, so the offsets swing
    // widely in both directions.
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
  // Returns nothing because ASSERT_LT, which guards the access to s.jbm, can be used only in a
  // void function. Failed runs are checked too: their steps must add up to the totals reached
  // before the failure.
  std::vector<JicoStep> steps;
  JicoResult r;
  testing::internal::CaptureStderr();
  r.ok = calculateJicoRate(s.netSim, s.jbm, s.rtpClockRate, r.inserted, r.removed, r.late,
                           r.jicoRate, &steps);
  // The text is dropped, as expectSameJico has already compared the messages of a run on the same
  // input, but the capture must still be closed for the next run.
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
      // For example, with steps at JBM positions 4 and 9 the frame numbers may differ by 1 to 5;
      // entries that are skipped make the difference smaller.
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
  // On failure both rates stay at kUnset, so the bitwise comparison also checks that neither
  // implementation wrote one. The result of this run then serves as the baseline for the run with
  // steps.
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
  // The fixed seed makes a failing round repeatable, and the label names it. Two runs that fail
  // early agree easily, so the success count guards against a generator that no longer exercises
  // the counting.
  Random random(0x5EED0002);
  int succeeded = 0;
  for (int round = 0; round < 400; ++round) {
    if (expectSameJico(generateStream(random), "stream " + std::to_string(round))) ++succeeded;
  }
  // The generator must mostly produce runs that get through to a rate.
  EXPECT_GT(succeeded, 250);
}

// Complements the streams: here the frames go back as well as forward through the list, and one
// may be played twice.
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
  // The sizes give 4500 to 6000 packets per stream, with one or two frames each, and 9000 to 12000
  // frames per jumble.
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
  // Out of 20 runs, two per round. One failed match ends a run, and long streams with strays
  // nearly always contain one, so the bound leaves room for failures.
  EXPECT_GT(succeeded, 10);
}

}  // namespace
}  // namespace jbmcheck
