// The evaluation must stay fast on the worst inputs we can build: the
// straightforward algorithms would need hours for these, so a regression to
// them shows as a test that does not end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "evaluation/evaluation.h"
#include "evaluation/netsim_index.h"
#include "input/traces.h"
#include "reference/reference_jbm.h"
#include "testing/straightforward_evaluation.h"
#include "testing/worst_cases.h"

namespace jbmcheck {
namespace {

using testing_support::kMatchingWorstCases;
using testing_support::MatchingWorstCase;

struct JicoOutcome {
  bool ok = false;
  double inserted = -1, removed = -1, late = -1, rate = -1;
  std::string messages;
};

template <typename Calculate>
JicoOutcome runCapturing(Calculate calculate) {
  JicoOutcome r;
  testing::internal::CaptureStderr();
  r.ok = calculate(r.inserted, r.removed, r.late, r.rate);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

// Runs the JICO rate and its straightforward twin on one condition and expects
// the same result, messages and totals, bit for bit; returns the twin's.
JicoOutcome expectTotalsOfThePlainScans(const std::vector<NetSimEntry>& netSim,
                                        const std::vector<JbmTraceEntry>& jbm,
                                        const std::string& label) {
  const JicoOutcome fast = runCapturing([&](double& i, double& r, double& l, double& rate) {
    return calculateJicoRate(netSim, jbm, 1000, i, r, l, rate);
  });
  const JicoOutcome plain = runCapturing([&](double& i, double& r, double& l, double& rate) {
    return straightforward::calculateJicoRate(netSim, jbm, 1000, i, r, l, rate);
  });
  const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  EXPECT_EQ(fast.ok, plain.ok) << label;
  EXPECT_EQ(fast.messages, plain.messages) << label;
  EXPECT_EQ(bits(fast.inserted), bits(plain.inserted)) << label;
  EXPECT_EQ(bits(fast.removed), bits(plain.removed)) << label;
  EXPECT_EQ(bits(fast.late), bits(plain.late)) << label;
  EXPECT_EQ(bits(fast.rate), bits(plain.rate)) << label;
  return plain;
}

TEST(WorstCases, MatchingGivesTheResultsOfThePlainScans) {
  // Odd sizes, so that the halves of the list differ in length; the largest
  // is matched in several blocks.
  for (const std::uint32_t entries : {1u, 2u, 3001u, 9001u}) {
    for (const MatchingWorstCase& c : kMatchingWorstCases) {
      const std::string label = std::string(c.name) + ", " + std::to_string(entries) + " entries";
      std::vector<NetSimEntry> netSim;
      std::vector<JbmTraceEntry> jbm;
      c.build(entries, netSim, jbm);
      const JicoOutcome plain = expectTotalsOfThePlainScans(netSim, jbm, label);
      if (entries > 2) {
        EXPECT_TRUE(plain.ok) << label << ": " << plain.messages;
      }
    }
  }
}

TEST(WorstCases, MatchingEnds) {
  for (const MatchingWorstCase& c : kMatchingWorstCases) {
    std::vector<NetSimEntry> netSim;
    std::vector<JbmTraceEntry> jbm;
    c.build(200000, netSim, jbm);
    double inserted = 0, removed = 0, late = 0, rate = -1;
    ASSERT_TRUE(calculateJicoRate(netSim, jbm, 1000, inserted, removed, late, rate)) << c.name;
    EXPECT_TRUE(std::isfinite(rate)) << c.name;
  }
}

// Two runs of one timestamp each, of the lengths at which the sort of a run
// changes its method (by comparisons, by digits of a number per record, by
// digits of the records), with keys at random and one entry in three a later
// copy of an earlier entry's key, which must never win; a few hundred frames
// of both runs in turn, at random within each and some of them copies.
TEST(WorstCases, LongRunsOfOneTimestampGiveTheResultsOfThePlainScans) {
  for (const std::uint32_t length : {127u, 128u, 65536u, 65537u}) {
    const std::string label = "runs of " + std::to_string(length);
    std::mt19937_64 engine(0x5EED0200 + length);
    std::vector<NetSimEntry> netSim;
    for (std::uint32_t pos = 0; pos < 2 * length; ++pos) {
      const std::uint32_t start = pos < length ? 0 : length;
      NetSimEntry e;
      e.index = pos;
      e.rtpTs = pos < length ? 0u : (1u << 31) + 1u;
      if (pos - start >= 3 && (pos - start) % 3 == 0) {
        const NetSimEntry& earlier = netSim[start + engine() % (pos - start)];
        e.rtpSeqNo = earlier.rtpSeqNo;
        e.rcvTime = earlier.rcvTime;
      } else {
        e.rtpSeqNo = static_cast<std::uint16_t>(engine());
        e.rcvTime = static_cast<std::int32_t>(engine() & 0x7FFFFFFFu);
      }
      e.frameSize = pos % 5 == 1 ? 6 : 33;
      e.isSid = e.frameSize == 6;
      netSim.push_back(e);
    }
    std::vector<JbmTraceEntry> jbm;
    for (std::uint32_t i = 0; i < 150; ++i) {
      const std::int64_t wrap = static_cast<std::int64_t>(i) << 32;
      const double playTime = 2147483648.0 + 40.0 * i;
      const NetSimEntry& low = netSim[engine() % length];
      const NetSimEntry& high = netSim[length + engine() % length];
      jbm.push_back(testing_support::playedFrame(low, low.rtpTs + wrap, playTime, jbm.size()));
      jbm.push_back(
          testing_support::playedFrame(high, high.rtpTs + wrap, playTime + 20.0, jbm.size()));
    }
    // Each frame's entry, as the first scan of the list finds it.
    NetSimIndex lookup;
    ASSERT_TRUE(lookup.build(netSim));
    std::vector<FrameKey> keys;
    for (const JbmTraceEntry& frame : jbm) {
      keys.push_back({static_cast<std::uint32_t>(frame.rtpTs), frame.rcvTime,
                      static_cast<std::uint16_t>(frame.rtpSeqNo)});
    }
    std::vector<FrameMatch> matches;
    std::size_t merged = 0;
    ASSERT_TRUE(lookup.findEntries(keys, matches, merged)) << label;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::uint32_t index = 0;
      bool isSid = false;
      ASSERT_TRUE(straightforward::findNetSimEntry(netSim, keys[k].rtpSeqNo, keys[k].rtpTs,
                                                   keys[k].rcvTime, index, isSid));
      EXPECT_EQ(matches[k].index, index) << label << ", frame " << k;
      EXPECT_EQ(matches[k].isSid, isSid) << label << ", frame " << k;
    }
    const JicoOutcome plain = expectTotalsOfThePlainScans(netSim, jbm, label);
    ASSERT_TRUE(plain.ok) << label << ": " << plain.messages;
  }
}

// The JBM traces could come from files: with their timestamps cut to 32 bits,
// they pass validation and unwrap to what the builders return.
TEST(WorstCases, JbmTracesPassValidation) {
  for (const MatchingWorstCase& c : kMatchingWorstCases) {
    if (!c.validJbmTrace) continue;
    std::vector<NetSimEntry> netSim;
    std::vector<JbmTraceEntry> jbm;
    c.build(20001, netSim, jbm);
    std::vector<JbmTraceEntry> asRead = jbm;
    for (JbmTraceEntry& frame : asRead) frame.rtpTs &= 0xFFFFFFFF;
    ASSERT_TRUE(validateJbmTrace(asRead)) << c.name;
    for (std::size_t i = 0; i < jbm.size(); ++i) {
      ASSERT_EQ(asRead[i].rtpTs, jbm[i].rtpTs) << c.name << ", frame " << i;
    }
  }
}

TEST(WorstCases, FormerHashTableCollisionsShareOneSlotOfThatTable) {
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  testing_support::buildFormerHashTableCollisionsCondition(100000, netSim, jbm);
  ASSERT_EQ(netSim.size(), 100000u);
  std::set<std::tuple<std::uint16_t, std::uint32_t, std::int32_t>> keys;
  for (const NetSimEntry& e : netSim) {
    // Slot 0 of every table of up to 2^32 slots.
    ASSERT_EQ(testing_support::formerHashTableKey(e.rtpSeqNo, e.rtpTs, e.rcvTime) & 0xFFFFFFFFu,
              0u);
    ASSERT_GE(e.rcvTime, 0);
    keys.insert({e.rtpSeqNo, e.rtpTs, e.rcvTime});
  }
  EXPECT_EQ(keys.size(), netSim.size());
  EXPECT_EQ(jbm.size(), 90000u);
  // Not in sending order: the old matching built its table for this list.
  NetSimIndex lookup;
  ASSERT_TRUE(lookup.build(netSim));
  EXPECT_EQ(lookup.keyLookup(), NetSimIndex::KeyLookup::kKeyOrder);
}

TEST(WorstCases, MatchingOnAReversedListWithDuplicateKeysEnds) {
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  testing_support::buildWorstMatchingCondition(200000, netSim, jbm);
  double inserted = 0, removed = 0, late = 0, rate = -1;
  ASSERT_TRUE(calculateJicoRate(netSim, jbm, 1000, inserted, removed, late, rate));
  // The offsets grow by 40 ms at two steps of every three (2 inserted each).
  EXPECT_GE(inserted, 2.0 * (200000 / 3));
  EXPECT_TRUE(std::isfinite(rate));
}

TEST(WorstCases, LoweringDepthsNearTheLimitsEnds) {
  const std::vector<std::int32_t> profile = testing_support::worstLoweringProfile(200000);
  ReferenceJbm model(200, 20, 0.5, 20.0);
  model.loadProfile(profile, 0, 200000);
  std::vector<double> refDelays;
  model.computeReferenceDelays(refDelays);
  ASSERT_EQ(refDelays.size(), 200000u);
  for (std::size_t i = 0; i < refDelays.size(); i += 997) {
    EXPECT_GE(refDelays[i], 0.0) << "packet " << i;
    EXPECT_EQ(model.bufferDepth(i) % 20, 0) << "packet " << i;
  }
}

}  // namespace
}  // namespace jbmcheck
