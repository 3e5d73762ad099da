/*
 * Tests the fast reference jitter buffer model against a table of worked rows, small cases that
 * pin one rule each, and StraightforwardReferenceJbm run on the same input. A loaded delay profile
 * passes through stages: losses are filled in, a sliding window gives jitter, the largest recent
 * jitter drives a rate-limited target, the target is rounded up to whole packets, and a common cap
 * may then lower the depths while few enough packets are late. Loading must precede computing, and
 * computing must precede reading derived values. A very large step and a threshold of 0 neutralise
 * the later stages, so that an earlier one shows by itself.
 */
#include "reference/reference_jbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "testing/generators.h"
#include "testing/straightforward_reference_jbm.h"

namespace jbmcheck {
namespace {

using testing_support::generateProfile;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

// A step this large lets the tracked depth follow every target at once, so
// targetDepth shows the largest jitter of the window.
constexpr std::uint32_t kFollowAtOnce = 1000000;

// The defaults are the settings the cases call the driver's, and {} in a case table selects them.
// Other cases fill the fields by position, as in {200, 20, 0.5, 40.0}, so reordering the fields
// would silently change what those cases test.
struct Settings {
  std::int32_t jitterWindowSize = 200;
  std::uint32_t stepPercent = 20;
  double lateLossThreshold = 0.5;
  double packetDuration = 20.0;
};

std::string describe(const Settings& s) {
  return "window " + std::to_string(s.jitterWindowSize) + ", step " +
         std::to_string(s.stepPercent) + "%, threshold " + std::to_string(s.lateLossThreshold) +
         ", duration " + std::to_string(s.packetDuration);
}

// The vectors run in parallel: index i is the same packet in each of them. Depths are kept beside
// the packets, as the straightforward model also does, so whole depth columns can be compared with
// one ==.
struct Outcome {
  std::vector<ReferencePacket> packets;
  std::vector<std::int64_t> bufferDepths;
  std::vector<double> refDelays;
};

// Each call builds a new model, so nothing carries over between runs. The profile is used
// cyclically from `offset` when `packetCount` differs from its size.
Outcome runFast(const Settings& s, const std::vector<std::int32_t>& profile,
                std::uint32_t packetCount, std::uint32_t offset = 0) {
  ReferenceJbm model(s.jitterWindowSize, s.stepPercent, s.lateLossThreshold, s.packetDuration);
  model.loadProfile(profile, offset, packetCount);
  Outcome outcome;
  // This must run before the loop below: after loading alone, every value but the delay still
  // reads 0. The call appends, so refDelays gets one entry per packet only because it starts
  // empty.
  model.computeReferenceDelays(outcome.refDelays);
  for (std::size_t i = 0; i < model.packetCount(); ++i) {
    ReferencePacket packet;
    packet.delay = model.delay(i);
    packet.minDelay = model.minDelay(i);
    packet.maxDelay = model.maxDelay(i);
    packet.jitter = model.jitter(i);
    packet.targetDepth = model.targetDepth(i);
    packet.playOutDelay = model.playOutDelay(i);
    outcome.packets.push_back(packet);
    outcome.bufferDepths.push_back(model.bufferDepth(i));
  }
  return outcome;
}

// Uses the profile exactly once from its start, so packet i takes profile[i], apart from the
// filling in of losses.
Outcome runFast(const Settings& s, const std::vector<std::int32_t>& profile) {
  return runFast(s, profile, static_cast<std::uint32_t>(profile.size()));
}

// Compares exactly, with no tolerance, even for the doubles. The size checks come first because
// the loop indexes the plain vectors by the fast model's count. A failed ASSERT leaves only this
// helper, so a caller's loop still goes on to its next case.
void expectSameOutcome(const Outcome& fast, const StraightforwardReferenceJbm& plain,
                       const std::vector<double>& plainRefDelays, const std::string& label) {
  ASSERT_EQ(fast.packets.size(), plain.packets.size()) << label;
  ASSERT_EQ(fast.bufferDepths.size(), plain.bufferDepths.size()) << label;
  for (std::size_t i = 0; i < fast.packets.size(); ++i) {
    const ReferencePacket& f = fast.packets[i];
    const ReferencePacket& p = plain.packets[i];
    const bool same = f.delay == p.delay && f.minDelay == p.minDelay && f.maxDelay == p.maxDelay &&
                      f.jitter == p.jitter && f.targetDepth == p.targetDepth &&
                      f.playOutDelay == p.playOutDelay &&
                      fast.bufferDepths[i] == plain.bufferDepths[i];
    if (!same) {  // one report per run is enough to find the fault
      ADD_FAILURE() << label << ", first difference at packet " << i << ":"
                    << "\n  delay " << f.delay << " vs " << p.delay << "\n  minDelay " << f.minDelay
                    << " vs " << p.minDelay << "\n  maxDelay " << f.maxDelay << " vs " << p.maxDelay
                    << "\n  jitter " << f.jitter << " vs " << p.jitter << "\n  targetDepth "
                    << f.targetDepth << " vs " << p.targetDepth << "\n  bufferDepth "
                    << fast.bufferDepths[i] << " vs " << plain.bufferDepths[i]
                    << "\n  playOutDelay " << f.playOutDelay << " vs " << p.playOutDelay;
      return;
    }
  }
  // Reached only when every packet field agreed, so a failure here points at the last step, from
  // play-out delay to reference delay.
  EXPECT_EQ(fast.refDelays, plainRefDelays) << label;
}

// Runs both models over the same input and compares every stored field.
void expectModelsAgree(const Settings& s, const std::vector<std::int32_t>& profile,
                       std::uint32_t packetCount, std::uint32_t offset, const std::string& label) {
  const Outcome fast = runFast(s, profile, packetCount, offset);
  StraightforwardReferenceJbm plain(s.jitterWindowSize, s.stepPercent, s.lateLossThreshold,
                                    s.packetDuration);
  plain.loadProfile(profile, offset, packetCount);
  std::vector<double> plainRefDelays;
  plain.computeReferenceDelays(plainRefDelays);
  expectSameOutcome(fast, plain, plainRefDelays, label);
}

// The worked example: 20 ms packets, profile 50 54 58 62 66 70 -1 30 (x6).
struct ExampleRow {
  // largestJitter and quantisedDepth are intermediate columns. The accessors of a normal run don't
  // show them, so the test obtains them from extra runs with changed settings and from the
  // straightforward model.
  std::int64_t delay, minDelay, maxDelay, jitter, largestJitter, targetDepth, quantisedDepth,
      finalDepth, playOutDelay;
  double refDelay;
};

const std::vector<std::int32_t> kExampleProfile = {50, 54, 58, 62, 66, 70, -1,
                                                   30, 30, 30, 30, 30, 30};
// Packet 7 shows all stages: its delay of 30 against the 70 still in the window gives jitter 40,
// the target moves one 4 ms step from 20 to 24, and rounding gives 40. The lowering then caps
// depths at 20, so it plays at 20 + 30 = 50 and waits 20. A cap of 0 would make packets 1 to 6
// late, 6 of 13 or about 46 percent, far above the 0.5 threshold, so 20 stands.
const std::vector<ExampleRow> kExampleRows = {
    {50, 50, 50, 0, 0, 0, 0, 0, 50, 0},       {54, 50, 54, 4, 4, 4, 20, 20, 70, 16},
    {58, 50, 58, 8, 8, 8, 20, 20, 70, 12},    {62, 50, 62, 12, 12, 12, 20, 20, 70, 8},
    {66, 50, 66, 16, 16, 16, 20, 20, 70, 4},  {70, 50, 70, 20, 20, 20, 20, 20, 70, 0},
    {70, 50, 70, 20, 20, 20, 20, 20, 70, 0},  {30, 30, 70, 40, 40, 24, 40, 20, 50, 20},
    {30, 30, 70, 40, 40, 28, 40, 20, 50, 20}, {30, 30, 70, 40, 40, 32, 40, 20, 50, 20},
    {30, 30, 70, 40, 40, 36, 40, 20, 50, 20}, {30, 30, 70, 40, 40, 40, 40, 20, 50, 20},
    {30, 30, 70, 40, 40, 40, 40, 20, 50, 20},
};

TEST(ReferenceJbmTest, WorkedExampleColumnByColumn) {
  const Settings driver;
  const Outcome final = runFast(driver, kExampleProfile);
  // Without the lowering the depths stay as the rounding left them.
  Settings unlowered = driver;
  unlowered.lateLossThreshold = 0.0;
  const Outcome quantised = runFast(unlowered, kExampleProfile);
  // A step that follows at once leaves the largest jitter of each window.
  Settings following = unlowered;
  following.stepPercent = kFollowAtOnce;
  const Outcome windowMaxima = runFast(following, kExampleProfile);
  // This model keeps largestJitters and quantisedDepths as vectors of their own, so a single run
  // gives both intermediate columns. Checking them against the same rows also guards the
  // comparison model, on which the generated tests rest.
  StraightforwardReferenceJbm plain(200, 20, 0.5, 20.0);
  plain.loadProfile(kExampleProfile, 0, 13);
  std::vector<double> plainRefDelays;
  plain.computeReferenceDelays(plainRefDelays);

  ASSERT_EQ(final.packets.size(), kExampleRows.size());
  ASSERT_EQ(final.refDelays.size(), kExampleRows.size());
  for (std::size_t i = 0; i < kExampleRows.size(); ++i) {
    const ExampleRow& row = kExampleRows[i];
    const ReferencePacket& packet = final.packets[i];
    const std::string label = "packet " + std::to_string(i);
    EXPECT_EQ(packet.delay, row.delay) << label;
    EXPECT_EQ(packet.minDelay, row.minDelay) << label;
    EXPECT_EQ(packet.maxDelay, row.maxDelay) << label;
    EXPECT_EQ(packet.jitter, row.jitter) << label;
    EXPECT_EQ(windowMaxima.packets[i].targetDepth, row.largestJitter) << label;
    EXPECT_EQ(plain.largestJitters[i], row.largestJitter) << label;
    EXPECT_EQ(packet.targetDepth, row.targetDepth) << label;
    EXPECT_EQ(quantised.bufferDepths[i], row.quantisedDepth) << label;
    EXPECT_EQ(plain.quantisedDepths[i], row.quantisedDepth) << label;
    EXPECT_EQ(final.bufferDepths[i], row.finalDepth) << label;
    EXPECT_EQ(packet.playOutDelay, row.playOutDelay) << label;
    EXPECT_EQ(final.refDelays[i], row.refDelay) << label;
  }
  expectSameOutcome(final, plain, plainRefDelays, "worked example");
}

TEST(ReferenceJbmTest, ConstructorDerivesTheTrackingStep) {
  struct Case {
    const char* label;
    double packetDuration;
    std::uint32_t stepPercent;
    std::uint32_t expected;
  };
  // The step is the percentage of the packet duration in whole milliseconds, truncated: 25 ms at
  // 10 percent is 2.5 and gives 2, and 1 ms at 99 percent is 0.99 and gives 0. The largest
  // percentage at 20 ms gives 4294967295 / 5 = 858993459, which still fits, while 1e12 ms at 100
  // percent doesn't and is held at the 32-bit maximum.
  const Case cases[] = {
      {"one frame per packet", 20.0, 20, 4},
      {"two frames per packet", 40.0, 20, 8},
      {"no step", 20.0, 0, 0},
      {"fraction truncated", 25.0, 10, 2},
      {"below one", 1.0, 99, 0},
      {"largest percentage", 20.0, kUint32Max, 858993459},
      {"beyond 32 bits saturates", 1e12, 100, kUint32Max},
  };
  for (const Case& c : cases) {
    const ReferenceJbm model(200, c.stepPercent, 0.5, c.packetDuration);
    EXPECT_EQ(model.maxTargetStep(), c.expected) << c.label;
    EXPECT_EQ(model.packetCount(), 0u) << c.label;
  }
}

// Packet i takes the profile value at (offset + i), computed in 32 bits, modulo the profile size.
// With offset 2 and three values, packet 0 takes index 2 and packet 1 takes 3 % 3 = 0. An empty
// profile gives no packets, whatever count is asked for.
TEST(ReferenceJbmTest, LoadProfileTakesDelaysCyclically) {
  struct Case {
    const char* label;
    std::vector<std::int32_t> profile;
    std::uint32_t offset;
    std::uint32_t packetCount;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"repeated from its start", {10, 20, 30}, 0, 7, {10, 20, 30, 10, 20, 30, 10}},
      {"with an offset", {10, 20, 30}, 2, 4, {30, 10, 20, 30}},
      // 4294967295 % 3 is 0, and the next index wraps to 0 rather than 2^32 % 3.
      {"index wraps in 32 bits", {10, 20, 30}, kUint32Max, 3, {10, 10, 20}},
      {"fewer packets than values", {10, 20, 30, 40}, 1, 2, {20, 30}},
      {"fewer packets than values, from the start", {10, 20, 30, 40}, 0, 3, {10, 20, 30}},
      {"one value repeated", {7}, 0, 4, {7, 7, 7, 7}},
      {"lost marks loaded as they are", {-1, kInt32Min, 5}, 0, 3, {-1, kInt32Min, 5}},
      {"no packets", {10}, 0, 0, {}},
      {"empty profile loads nothing", {}, 0, 5, {}},
      {"empty profile with an offset", {}, 7, 1, {}},
  };
  for (const Case& c : cases) {
    // A profile handed over for good gives its storage to the delays, and
    // must load the same packets.
    for (const bool handedOver : {false, true}) {
      const std::string label = std::string(c.label) + (handedOver ? ", handed over" : "");
      ReferenceJbm model(200, 20, 0.5, 20.0);
      // The copy is needed for the move below: `c` is const, so moving from c.profile itself would
      // bind to the const overload and hand nothing over. It also leaves the case intact for the
      // second round of the loop.
      std::vector<std::int32_t> profile = c.profile;
      if (handedOver) {
        model.loadProfile(std::move(profile), c.offset, c.packetCount);
        // The handed-over vector must end up empty in every case, also where the offset or count
        // means that its values can't simply be kept in place.
        EXPECT_TRUE(profile.empty()) << label;
      } else {
        model.loadProfile(profile, c.offset, c.packetCount);
      }
      ASSERT_EQ(model.packetCount(), c.expected.size()) << label;
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const std::string packet = label + ", packet " + std::to_string(i);
        EXPECT_EQ(model.delay(i), c.expected[i]) << packet;
        // Nothing is computed yet.
        EXPECT_EQ(model.minDelay(i), 0) << packet;
        EXPECT_EQ(model.maxDelay(i), 0) << packet;
        EXPECT_EQ(model.jitter(i), 0) << packet;
        EXPECT_EQ(model.targetDepth(i), 0) << packet;
        EXPECT_EQ(model.bufferDepth(i), 0) << packet;
        EXPECT_EQ(model.playOutDelay(i), 0) << packet;
      }
    }
  }
}

TEST(ReferenceJbmTest, LoadProfileReplacesEarlierPackets) {
  ReferenceJbm model(200, 20, 0.5, 20.0);
  model.loadProfile(kExampleProfile, 0, 13);
  std::vector<double> refDelays;
  model.computeReferenceDelays(refDelays);
  model.loadProfile({5, 6}, 0, 2);
  ASSERT_EQ(model.packetCount(), 2u);
  EXPECT_EQ(model.delay(0), 5);
  EXPECT_EQ(model.delay(1), 6);
  // The first run left packet 1 with a depth of 20, so the 0 shows that loading clears computed
  // values along with the delays.
  EXPECT_EQ(model.bufferDepth(1), 0);
  model.loadProfile({}, 0, 4);
  EXPECT_EQ(model.packetCount(), 0u);
}

// A loss takes the already filled-in delay of its predecessor, so a run of losses repeats the last
// real delay: 30, -7, kInt32Min becomes 30, 30, 30. The first packet has no predecessor and keeps
// its negative value, which later losses then inherit, as in -5, -1 giving -5, -5.
TEST(ReferenceJbmTest, LostPacketsTakeTheDelayBeforeThem) {
  struct Case {
    const char* label;
    std::vector<std::int32_t> profile;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"run of losses", {40, -1, -1, 50}, {40, 40, 40, 50}},
      {"loss at the start is kept", {-5, -1, 60}, {-5, -5, 60}},
      {"only losses", {-1, -1, -1}, {-1, -1, -1}},
      {"any negative value is a loss", {30, -7, kInt32Min, 20}, {30, 30, 30, 20}},
      {"extreme start", {kInt32Min, -1, kInt32Max}, {kInt32Min, kInt32Min, kInt32Max}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runFast(Settings(), c.profile);
    ASSERT_EQ(outcome.packets.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(outcome.packets[i].delay, c.expected[i]) << c.label << ", packet " << i;
    }
    expectModelsAgree(Settings(), c.profile, static_cast<std::uint32_t>(c.profile.size()), 0,
                      c.label);
  }
}

// Packet 1 inherits -5, and the window of packet 2 spans -5 to 60, hence the jitter of 65. A
// negative start isn't left out of the minimum.
TEST(ReferenceJbmTest, LostStartTakesPartAsAnOrdinaryDelay) {
  const Outcome outcome = runFast(Settings(), {-5, -1, 60});
  EXPECT_EQ(outcome.packets[2].minDelay, -5);
  EXPECT_EQ(outcome.packets[2].maxDelay, 60);
  EXPECT_EQ(outcome.packets[2].jitter, 65);
}

// The delay window holds a packet and the 50 before it, 51 in all. Packet 50 thus covers packets 0
// to 50 and packet 51 covers 1 to 51. One profile puts the outlier below the rest and the other
// above, since the minimum and the maximum must each expire on time.
TEST(ReferenceJbmTest, DelayWindowReachesBackFiftyPackets) {
  std::vector<std::int32_t> lowStart(60, 100);
  lowStart[0] = 0;
  std::vector<std::int32_t> highStart(60, 100);
  highStart[0] = 1000;
  const Outcome low = runFast(Settings(), lowStart);
  const Outcome high = runFast(Settings(), highStart);
  EXPECT_EQ(low.packets[50].minDelay, 0) << "packet 50 still covers packet 0";
  EXPECT_EQ(low.packets[50].jitter, 100) << "packet 50";
  EXPECT_EQ(low.packets[51].minDelay, 100) << "packet 51 leaves packet 0 out";
  EXPECT_EQ(low.packets[51].jitter, 0) << "packet 51";
  EXPECT_EQ(high.packets[50].maxDelay, 1000) << "packet 50 still covers packet 0";
  EXPECT_EQ(high.packets[51].maxDelay, 100) << "packet 51 leaves packet 0 out";
}

TEST(ReferenceJbmTest, JitterWindowReachesBackItsSize) {
  // One raised delay at packet 60 gives packets 60 to 110 a jitter of 100.
  std::vector<std::int32_t> profile(400, 100);
  profile[60] = 200;
  struct Case {
    std::int32_t jitterWindowSize;
    std::size_t lastReached;  // last packet whose window still holds a jitter of 100
  };
  // The window covers a packet and jitterWindowSize packets before it, so the last jitter of 100,
  // at packet 110, is seen up to 110 + 200 = 310 or 110 + 7 = 117. Sizes of 0 and below leave just
  // the packet itself. The largest size reaches past the profile, so the high target lasts to its
  // final packet, 399.
  const Case cases[] = {{200, 310}, {7, 117}, {0, 110}, {-3, 110}, {kInt32Max, 399}};
  for (const Case& c : cases) {
    Settings s;
    s.jitterWindowSize = c.jitterWindowSize;
    s.stepPercent = kFollowAtOnce;
    s.lateLossThreshold = 0.0;
    const Outcome outcome = runFast(s, profile);
    const std::string label = "window " + std::to_string(c.jitterWindowSize);
    EXPECT_EQ(outcome.packets[110].jitter, 100) << label;
    EXPECT_EQ(outcome.packets[111].jitter, 0) << label;
    EXPECT_EQ(outcome.packets[59].targetDepth, 0) << label;
    EXPECT_EQ(outcome.packets[60].targetDepth, 100) << label;
    EXPECT_EQ(outcome.packets[c.lastReached].targetDepth, 100) << label;
    // The largest window has no packet after the last one reached, and indexing one would run off
    // the vector.
    if (c.lastReached + 1 < profile.size()) {
      EXPECT_EQ(outcome.packets[c.lastReached + 1].targetDepth, 0) << label;
    }
    expectModelsAgree(s, profile, 400, 0, label);
  }
}

TEST(ReferenceJbmTest, TrackedDepthFollowsAtALimitedRate) {
  // Profile with steps 20 -> 23 (followed at once), 23 -> 40 (4 ms per packet)
  // and the same downwards once the low delays leave the delay window.
  std::vector<std::int32_t> upAndDown(70, 140);
  upAndDown[0] = 100;
  std::fill(upAndDown.begin() + 1, upAndDown.begin() + 6, 120);
  upAndDown[6] = 123;
  struct Case {
    const char* label;
    Settings settings;
    std::vector<std::int32_t> profile;
    std::vector<std::pair<std::size_t, std::int64_t>> expected;  // packet, targetDepth
  };
  // With a 4 ms step, a jitter of 40 after a target of 23 gives 27, 31, 35, 39 and then 40, as a
  // difference of at most one step lands exactly. The way down starts at packet 51, where packet 0
  // leaves the delay window and the jitter drops to 20. At packet 56 it drops to 0 + 17, and from
  // packet 57 it is 0. A jitter window of 0 is needed for this: with 200, the old 40 would hold
  // the target up to the end.
  const Case cases[] = {
      {"upwards; a difference of exactly one step lands",
       {},
       {100, 103, 106, 110, 130, 130, 130, 130, 130, 130},
       {{0, 0}, {1, 3}, {2, 6}, {3, 10}, {4, 14}, {5, 18}, {6, 22}, {7, 26}, {8, 30}, {9, 30}}},
      {"up and down",
       {0, 20, 0.5, 20.0},
       upAndDown,
       {{0, 0},
        {1, 4},
        {5, 20},
        {6, 23},
        {7, 27},
        {10, 39},
        {11, 40},
        {50, 40},
        {51, 36},
        {55, 20},
        {56, 17},
        {57, 13},
        {60, 1},
        {61, 0}}},
      {"40 ms packets step 8 ms",
       {200, 20, 0.5, 40.0},
       {100, 150, 150, 150, 150, 150, 150, 150, 150},
       {{1, 8}, {2, 16}, {6, 48}, {7, 50}, {8, 50}}},
      {"no step never moves", {200, 0, 0.5, 20.0}, {100, 150, 150}, {{1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runFast(c.settings, c.profile);
    for (const auto& [packet, targetDepth] : c.expected) {
      EXPECT_EQ(outcome.packets[packet].targetDepth, targetDepth)
          << c.label << ", packet " << packet;
    }
    expectModelsAgree(c.settings, c.profile, static_cast<std::uint32_t>(c.profile.size()), 0,
                      c.label);
  }
}

TEST(ReferenceJbmTest, DepthIsTheTargetRoundedUpToWholePackets) {
  struct Case {
    double packetDuration;
    std::int32_t target;
    std::int64_t depth;
  };
  // The depth is the smallest number of whole packets that covers the target, times the duration,
  // with the product truncated to whole milliseconds. At 12.5 ms a target of 26 needs three
  // packets, 37.5 ms, and gives 37, while 25 fits two packets exactly and stays 25.
  const Case cases[] = {{20.0, 0, 0},   {20.0, 1, 20},  {20.0, 19, 20}, {20.0, 20, 20},
                        {20.0, 21, 40}, {40.0, 0, 0},   {40.0, 1, 40},  {40.0, 40, 40},
                        {40.0, 41, 80}, {12.5, 13, 25}, {12.5, 25, 25}, {12.5, 26, 37}};
  for (const Case& c : cases) {
    Settings s;
    s.stepPercent = kFollowAtOnce;
    s.lateLossThreshold = 0.0;
    s.packetDuration = c.packetDuration;
    // Packet 0 fixes the minimum at 100, so the jitter of packet 1 is c.target, and the large step
    // makes it the target depth at once.
    const Outcome outcome = runFast(s, {100, 100 + c.target, 100 + c.target});
    const std::string label =
        "target " + std::to_string(c.target) + " at " + std::to_string(c.packetDuration) + " ms";
    EXPECT_EQ(outcome.packets[1].targetDepth, c.target) << label;
    EXPECT_EQ(outcome.bufferDepths[1], c.depth) << label;
    EXPECT_EQ(outcome.packets[1].playOutDelay, c.depth + 100) << label;
  }
}

TEST(ReferenceJbmTest, LoweringStopsBeforeTheThresholdIsReached) {
  // Packet 1 is 10 ms above the rest: it turns late only when the cap falls to 0.
  const auto bump = [](std::size_t count, std::int32_t raised) {
    std::vector<std::int32_t> profile(count, 100);
    profile[1] = raised;
    return profile;
  };
  // Packet 0 stands apart because its window holds only itself, so its jitter and depth are 0. The
  // jitter of the raised packet stays within the jitter window up to the end, so the rest share
  // one depth.
  const auto depths = [](std::size_t count, std::int64_t first, std::int64_t rest) {
    std::vector<std::int64_t> result(count, rest);
    result[0] = first;
    return result;
  };
  struct Case {
    const char* label;
    Settings settings;
    std::vector<std::int32_t> profile;
    // Final depths; empty: those the rounding left (the lowering changes nothing).
    std::vector<std::int64_t> expected;
  };
  // The lowering goes on only while the late rate is strictly below the threshold, and a cap that
  // reaches it is taken back. One late packet in 200 is exactly 0.5 percent and stops it; one in
  // 201 is about 0.498 percent and does not. A cap below 0 makes every packet late, because no
  // delay is under its window's minimum, so with these thresholds the depths settle at 0 at the
  // lowest.
  const Case cases[] = {
      {"late before lowering in a short run", {}, {100, 100, 100, 200}, {}},
      {"exactly 0.5 percent after the first pass restores",
       {200, kFollowAtOnce, 0.5, 20.0},
       bump(200, 110),
       depths(200, 0, 20)},
      {"just under 0.5 percent goes on lowering",
       {200, kFollowAtOnce, 0.5, 20.0},
       bump(201, 110),
       depths(201, 0, 0)},
      {"exactly 0.5 percent before lowering: no pass", {}, bump(200, 150), {}},
      {"just under 0.5 percent before lowering", {}, bump(201, 150), depths(201, 0, 0)},
      {"worked example, threshold 0: lowering off", {200, 20, 0.0, 20.0}, kExampleProfile, {}},
      {"worked example, negative threshold: lowering off",
       {200, 20, -1.0, 20.0},
       kExampleProfile,
       {}},
      {"worked example, threshold 100: until every packet is late",
       {200, 20, 100.0, 20.0},
       kExampleProfile,
       depths(13, 0, 0)},
      // 12.5 ms packets round 13 up to 25 and cap at trunc(25 - 12.5) = 12,
      // exactly the largest cap that makes the raised packet late; the next
      // caps are trunc(-0.5) = 0 and -12.
      {"12.5 ms, first cap reaches exactly 0.5 percent",
       {200, kFollowAtOnce, 0.5, 12.5},
       bump(200, 113),
       {}},
      {"12.5 ms, caps truncated toward zero",
       {200, kFollowAtOnce, 0.5, 12.5},
       bump(201, 113),
       depths(201, 0, 0)},
      {"constant delays, 20 ms", {}, std::vector<std::int32_t>(300, 80), depths(300, 0, 0)},
      {"constant delays, 40 ms",
       {200, 20, 0.5, 40.0},
       std::vector<std::int32_t>(300, 80),
       depths(300, 0, 0)},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runFast(c.settings, c.profile);
    Settings unlowered = c.settings;
    unlowered.lateLossThreshold = 0.0;
    // Every profile here has packets, so an empty list can't be mistaken for a real expectation.
    // The second run has threshold 0, which turns the lowering off and yields the rounded depths.
    const std::vector<std::int64_t> expected =
        c.expected.empty() ? runFast(unlowered, c.profile).bufferDepths : c.expected;
    EXPECT_EQ(outcome.bufferDepths, expected) << c.label;
    // Play-out and reference delays must follow the final depths, also after a cap was taken back.
    // In the 200-packet case packet 1 is restored to 20, plays at 120 and waits 10. A late packet
    // counts as waiting 0, not a negative time.
    for (std::size_t i = 0; i < outcome.packets.size(); ++i) {
      const ReferencePacket& packet = outcome.packets[i];
      EXPECT_EQ(packet.playOutDelay, outcome.bufferDepths[i] + packet.minDelay)
          << c.label << ", packet " << i;
      EXPECT_EQ(outcome.refDelays[i],
                static_cast<double>(std::max<std::int64_t>(0, packet.playOutDelay - packet.delay)))
          << c.label << ", packet " << i;
    }
    expectModelsAgree(c.settings, c.profile, static_cast<std::uint32_t>(c.profile.size()), 0,
                      c.label);
  }
}

TEST(ReferenceJbmTest, ThresholdEdgesGiveTheExpectedDelays) {
  // The raised packet waits 10 ms while the depths are kept, and turns late
  // (0) once they are lowered to 0; the others wait their depth.
  Settings s{200, kFollowAtOnce, 0.5, 20.0};
  std::vector<std::int32_t> profile(200, 100);
  profile[1] = 110;
  const Outcome restored = runFast(s, profile);
  EXPECT_EQ(restored.refDelays[0], 0.0);
  EXPECT_EQ(restored.refDelays[1], 10.0);
  EXPECT_EQ(restored.refDelays[2], 20.0);
  // One more packet on time brings the late rate at cap 0 from 1 in 200 down to 1 in 201, just
  // below the threshold, so the lowered depths now stand.
  profile.push_back(100);
  const Outcome lowered = runFast(s, profile);
  EXPECT_EQ(lowered.refDelays, std::vector<double>(201, 0.0));
}

// The play-out delay is the minimum delay, 55, plus a depth of 0. The 500 packets outlast both
// windows, so values leaving them are covered too.
TEST(ReferenceJbmTest, ConstantDelaysGiveNoJitterAndNoWait) {
  for (const double duration : {20.0, 40.0}) {
    const Outcome outcome = runFast({200, 20, 0.5, duration}, std::vector<std::int32_t>(500, 55));
    for (std::size_t i = 0; i < outcome.packets.size(); ++i) {
      EXPECT_EQ(outcome.packets[i].jitter, 0) << duration << " ms, packet " << i;
      EXPECT_EQ(outcome.packets[i].targetDepth, 0) << duration << " ms, packet " << i;
      EXPECT_EQ(outcome.packets[i].playOutDelay, 55) << duration << " ms, packet " << i;
    }
    EXPECT_EQ(outcome.refDelays, std::vector<double>(500, 0.0)) << duration << " ms";
  }
}

TEST(ReferenceJbmTest, RefDelaysAreAppendedBehindExistingContent) {
  ReferenceJbm model(200, 20, 0.5, 20.0);
  model.loadProfile(kExampleProfile, 0, 13);
  std::vector<double> refDelays = {7.5, -1.0};
  model.computeReferenceDelays(refDelays);
  ASSERT_EQ(refDelays.size(), 15u);
  EXPECT_EQ(refDelays[0], 7.5);
  EXPECT_EQ(refDelays[1], -1.0);
  // The results start behind the two values already present, so packet i is found at i + 2.
  for (std::size_t i = 0; i < kExampleRows.size(); ++i) {
    EXPECT_EQ(refDelays[i + 2], kExampleRows[i].refDelay) << "packet " << i;
  }

  ReferenceJbm empty(200, 20, 0.5, 20.0);
  empty.loadProfile({}, 0, 10);
  std::vector<double> untouched = {3.0};
  empty.computeReferenceDelays(untouched);
  EXPECT_EQ(untouched, std::vector<double>{3.0}) << "no packets: nothing appended";
}

TEST(ReferenceJbmTest, ExtremeDelaysDoNotOverflow) {
  struct Case {
    const char* label;
    Settings settings;
    std::vector<std::int32_t> profile;
  };
  // kInt32Min can act as a real delay only in first place; later in a profile it would count as a
  // loss and be overwritten. With kInt32Max next to it the jitter is 2^32 - 1, which needs 64-bit
  // arithmetic.
  const Case cases[] = {
      {"full range, large step", {200, kFollowAtOnce, 0.5, 20.0}, {kInt32Min, kInt32Max}},
      {"full range, lowering off", {200, kFollowAtOnce, 0.0, 40.0}, {kInt32Min, kInt32Max}},
      {"full range, largest step", {200, kUint32Max, 0.5, 20.0}, {kInt32Min, kInt32Max, 0}},
      {"full range, driver settings", {}, {kInt32Min, kInt32Max, -1, 0, kInt32Max}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runFast(c.settings, c.profile);
    EXPECT_EQ(outcome.packets[1].jitter, std::int64_t{4294967295}) << c.label;
    EXPECT_EQ(outcome.packets[1].minDelay, kInt32Min) << c.label;
    expectModelsAgree(c.settings, c.profile, static_cast<std::uint32_t>(c.profile.size()), 0,
                      c.label);
  }
  // The largest step reaches a depth of 2^32 - 1 in five packets; rounded up
  // to whole packets it no longer fits 32 bits.
  std::vector<std::int32_t> profile(7, kInt32Max);
  profile[0] = kInt32Min;
  const Outcome unlowered = runFast({200, kUint32Max, 0.0, 20.0}, profile);
  EXPECT_EQ(unlowered.packets[5].targetDepth, std::int64_t{4294967295});
  EXPECT_EQ(unlowered.bufferDepths[5], std::int64_t{4294967300});
  // The play-out delay is 4294967300 - 2147483648 = 2147483652, 5 ms above the delay of
  // 2147483647. The 5 ms are what rounding up to a multiple of 20 added.
  EXPECT_EQ(unlowered.refDelays[5], 5.0);
  expectModelsAgree({200, kUint32Max, 0.5, 20.0}, profile, 7, 0, "largest step, 7 packets");
}

TEST(ReferenceJbmTest, MatchesStraightforwardModelOnGeneratedProfiles) {
  // The fixed seed makes the runs repeatable. Adding, removing or reordering a draw changes all
  // later runs, and with them the counts checked at the end.
  std::mt19937_64 rng(20240611);
  // Each listed value is equally likely, so repeating one raises its share: 20.0 appears three
  // times among nine durations. The common type lets one call mix types that convert to each
  // other.
  const auto pick = [&rng](auto... values) {
    const std::vector<std::common_type_t<decltype(values)...>> choices = {values...};
    return choices[rng() % choices.size()];
  };
  int lowered = 0;
  int unchanged = 0;
  for (int run = 0; run < 400; ++run) {
    Settings s;
    s.packetDuration = pick(20.0, 20.0, 20.0, 40.0, 40.0, 1.0, 12.5, 33.3, 7.0);
    const int thresholdKind = static_cast<int>(rng() % 8);
    s.lateLossThreshold = thresholdKind < 4   ? 0.5
                          : thresholdKind < 6 ? pick(0.0, 100.0, -1.0)
                                              : std::uniform_real_distribution<>(0.01, 100.0)(rng);
    if (rng() % 4 == 0) {
      s.jitterWindowSize = pick(0, -3, 7, 51, 1000, kInt32Max);
    }
    const bool extreme = rng() % 6 == 0;
    if (rng() % 4 == 0) {
      // Large steps on extreme delays would make the pass-by-pass lowering far
      // too slow, so they are kept to moderate delays.
      s.stepPercent = extreme ? pick(0u, 5u, 100u) : pick(0u, 5u, 100u, 1000u, kFollowAtOnce);
    }

    std::size_t length = 0;
    const int lengthKind = static_cast<int>(rng() % 20);
    // Extreme profiles hold 1 to 60 values. Of the others, a fifth hold 0 to 5, most 6 to 605, and
    // a tenth 3000 to 5999, so the empty profile, ones shorter than the windows and ones well
    // beyond them all come up.
    if (extreme || lengthKind < 4) {
      length = extreme ? 1 + rng() % 60 : rng() % 6;
    } else if (lengthKind < 18) {
      length = 6 + rng() % 600;
    } else {
      length = 3000 + rng() % 3000;
    }
    if (s.packetDuration < 10.0) {
      length = std::min<std::size_t>(length, 300);  // many lowering passes
    }
    const std::vector<std::int32_t> profile = generateProfile(rng, length, extreme);
    std::uint32_t packetCount = static_cast<std::uint32_t>(length);
    std::uint32_t offset = 0;
    if (rng() % 5 == 0) {  // cyclic use from some offset
      // The count runs from 0 to twice the length plus 2, so the profile may be cut short, or
      // repeated more than twice when it is very short. The + 3 keeps the divisor above 0 for an
      // empty profile and still asks that one for packets at times.
      packetCount = static_cast<std::uint32_t>(rng() % (2 * length + 3));
      // Starting at kUint32Max - 2, packets 0 to 2 use the last three 32-bit indices and packet 3
      // wraps to index 0, so the wrap falls inside most runs that draw this offset.
      offset = rng() % 2 == 0 ? static_cast<std::uint32_t>(rng()) : kUint32Max - 2;
    }

    const std::string label = "run " + std::to_string(run) + " (" + describe(s) + ", " +
                              std::to_string(packetCount) + " packets)";
    const Outcome fast = runFast(s, profile, packetCount, offset);
    // The plain model is run here, not through expectModelsAgree, because its depths before and
    // after the lowering are needed for the counts below.
    StraightforwardReferenceJbm plain(s.jitterWindowSize, s.stepPercent, s.lateLossThreshold,
                                      s.packetDuration);
    plain.loadProfile(profile, offset, packetCount);
    std::vector<double> plainRefDelays;
    plain.computeReferenceDelays(plainRefDelays);
    expectSameOutcome(fast, plain, plainRefDelays, label);
    // With a threshold of 0 or less the lowering is off, and such runs would raise `unchanged`
    // without testing anything about where it stops.
    if (s.lateLossThreshold > 0 && !plain.bufferDepths.empty()) {
      ++(plain.bufferDepths == plain.quantisedDepths ? unchanged : lowered);
    }
  }
  // Both outcomes of the lowering must have been exercised for the comparison to mean much.
  EXPECT_GT(lowered, 50);
  EXPECT_GT(unchanged, 20);
}

// The lowering stops at an order statistic of the gaps (delay - minDelay):
// spikes over a steady delay give gaps around each magnitude, with ties and
// neighbours on both sides of 4096 ms and of multiples of 256 ms and 2^20 ms,
// and the thresholds pick the 1st to 5th largest of them.
TEST(ReferenceJbmTest, LoweringFindsTheStoppingGapAtEveryMagnitude) {
  const std::int64_t magnitudes[] = {40,
                                     3900,
                                     4095,
                                     4096,
                                     4097,
                                     (1 << 20) - 1,
                                     1 << 20,
                                     (3 << 20) + 4096,
                                     123456789,
                                     kInt32Max / 2,
                                     kInt32Max - 5000};
  const std::int64_t offsets[] = {0, 0, 1, -1, 255, 256, -256, -257, 4095, 4096, 300, -300};
  // One late packet of 400 is 0.25 percent, so these thresholds are reached by 1, 2, 3 and 5 late
  // packets.
  const double thresholds[] = {0.25, 0.5, 0.75, 1.25};
  constexpr std::int64_t kBase = 1000;
  for (const std::int64_t magnitude : magnitudes) {
    std::vector<std::int32_t> profile(400, static_cast<std::int32_t>(kBase));
    for (std::size_t k = 0; k < std::size(offsets); ++k) {
      // Both clamps are needed: magnitude 40 with offset -256 would put the spike below the steady
      // delay, and the largest magnitude with offset 4096 would pass kInt32Max by 96 once kBase is
      // added. The spikes sit at packets 30 to 360, inside the 400.
      const std::int64_t gap = std::max<std::int64_t>(0, magnitude + offsets[k]);
      profile[30 + 30 * k] =
          static_cast<std::int32_t>(std::min<std::int64_t>(kBase + gap, kInt32Max));
    }
    // Few passes for the straightforward lowering, whatever the magnitude.
    const double duration = static_cast<double>(std::max<std::int64_t>(20, magnitude / 1024));
    for (const double threshold : thresholds) {
      // The step is 10000 times the duration, 200000 ms at 20 ms, up to the 32-bit limit. As the
      // duration grows with the magnitude, the step stays above every gap and a spike's own target
      // covers it at once.
      const Settings s{200, kFollowAtOnce, threshold, duration};
      const std::string label = "magnitude " + std::to_string(magnitude) + ", " + describe(s);
      expectModelsAgree(s, profile, static_cast<std::uint32_t>(profile.size()), 0, label);
    }
  }
}

// Far too large for the pass-by-pass lowering: checks the outcome against what
// the lowering is for, the lowest common cap whose late rate stays below the
// threshold, on packet counts and depths of real size.
TEST(ReferenceJbmTest, LoweringOfLargeProfilesFindsTheLowestCap) {
  std::mt19937_64 rng(77);
  struct Case {
    const char* label;
    Settings settings;
    bool fullRange;
  };
  const Case cases[] = {
      {"20 ms, driver settings", {}, false},
      {"40 ms, driver settings", {200, 20, 0.5, 40.0}, false},
      {"20 ms, full range, large step", {200, kFollowAtOnce, 0.5, 20.0}, true},
      {"40 ms, full range, threshold 3", {200, kFollowAtOnce, 3.0, 40.0}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> profile(100000);
    for (std::int32_t& delay : profile) {
      // Rare spikes raise the depths for a while; keeping them on time costs
      // more than the threshold allows, so the lowering has work to do.
      const bool spike = rng() % 500 == 0;
      // In the full-range cases about half the values are negative and count as losses. In the
      // others a tenth are losses and the rest lie between 100 and 139 ms, with 300 ms more for a
      // spike.
      delay = c.fullRange       ? static_cast<std::int32_t>(rng())
              : rng() % 10 == 0 ? -1
                                : static_cast<std::int32_t>(100 + rng() % 40 + (spike ? 300 : 0));
    }
    ReferenceJbm model(c.settings.jitterWindowSize, c.settings.stepPercent,
                       c.settings.lateLossThreshold, c.settings.packetDuration);
    model.loadProfile(profile, 0, static_cast<std::uint32_t>(profile.size()));
    std::vector<double> refDelays;
    model.computeReferenceDelays(refDelays);
    Settings unlowered = c.settings;
    unlowered.lateLossThreshold = 0.0;
    const Outcome rounded = runFast(unlowered, profile);

    const std::size_t n = profile.size();
    // Gives the percentage of packets that would be late if no depth exceeded `cap`. Depths
    // already below the cap stay as they are. Delays and minimum delays can be taken from the
    // unlowered run, since the lowering changes only depths and what follows from them.
    const auto lateRateAt = [&](std::int64_t cap) {
      std::size_t late = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const ReferencePacket& packet = rounded.packets[i];
        if (std::min(cap, rounded.bufferDepths[i]) + packet.minDelay < packet.delay) {
          ++late;
        }
      }
      return static_cast<double>(late) / static_cast<double>(n) * 100.0;
    };
    const std::int64_t largest =
        *std::max_element(rounded.bufferDepths.begin(), rounded.bufferDepths.end());
    // The cap itself isn't exposed, so it is recovered as the largest final depth. The next loop
    // then proves that this one value explains every packet's depth.
    std::int64_t cap = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < n; ++i) {
      cap = std::max(cap, model.bufferDepth(i));
    }
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(model.bufferDepth(i), std::min(cap, rounded.bufferDepths[i]))
          << c.label << ", packet " << i;
    }
    // Each pass lowers the cap by one packet duration, so the total must be a multiple of it. The
    // conversion loses nothing only because the cases use whole milliseconds; a 12.5 ms case would
    // need another check.
    const auto duration = static_cast<std::int64_t>(c.settings.packetDuration);
    EXPECT_EQ((largest - cap) % duration, 0) << c.label;
    const double threshold = c.settings.lateLossThreshold;
    if (!(threshold > lateRateAt(largest))) {
      EXPECT_EQ(cap, largest) << c.label << ": no pass may run";
    } else {
      // Lowering the cap can only add late packets. A rate below the threshold here and one at or
      // above it a duration lower therefore show that no lower cap in these steps would do.
      EXPECT_GT(threshold, lateRateAt(cap)) << c.label;
      EXPECT_LE(threshold, lateRateAt(cap - duration)) << c.label;
      EXPECT_LT(cap, largest) << c.label << ": the profile should need lowering";
    }
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_GE(refDelays[i], 0.0) << c.label << ", packet " << i;
    }
  }
}

}  // namespace
}  // namespace jbmcheck
