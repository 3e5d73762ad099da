// The evaluation must stay fast on the worst inputs we can build: the
// straightforward algorithms would need hours for these, so a regression to
// them shows as a test that does not end.
#include <gtest/gtest.h>

#include <cmath>

#include "evaluation/evaluation.h"
#include "reference/reference_jbm.h"
#include "tests/support/worst_cases.h"

namespace jbmcheck {
namespace {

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
