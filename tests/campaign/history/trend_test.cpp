// The trend of a history, case by case on small histories made here: the
// range to bisect, the largest step, the lines split where the inputs
// changed, a build recorded twice, the filters and the drift.
#include "campaign/history/trend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// A condition "c" with label fpp=1: its outcome ('P' passed, 'F' failed,
// 'E' error, no numbers) and reserve.
HistoryCondition condition(char outcome, double reserve, const std::string& profile = "p1",
                           const std::string& name = "c", const std::string& fpp = "1") {
  HistoryCondition c;
  c.name = name;
  c.labels = {{"fpp", fpp}};
  c.profileSha256 = profile;
  c.netsimSha256 = "n1";
  c.outcome = outcome == 'P' ? "passed" : outcome == 'F' ? "failed" : "error";
  if (outcome != 'E') {
    c.reserve = reserve;
    c.jicoRate = 0.0;
  }
  return c;
}

// "b1", "b2", ...: appended, not "b" + text, which g++ 12 misreads as an
// overlapping copy (-Wrestrict).
std::string buildName(std::size_t k) {
  std::string name = "b";
  name += std::to_string(k);
  return name;
}

HistoryCampaign campaign(const std::string& build, std::vector<HistoryCondition> conditions) {
  HistoryCampaign c;
  c.build = build;
  c.reportId = build;
  c.conditions = std::move(conditions);
  return c;
}

// One build per letter of `outcomes`, build "b1" onwards.
std::vector<HistoryCampaign> history(const std::string& outcomes) {
  std::vector<HistoryCampaign> campaigns;
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    campaigns.push_back(campaign(buildName(k + 1), {condition(outcomes[k], 10.0)}));
  }
  return campaigns;
}

std::string buildOf(const Trend& trend, const std::optional<std::size_t>& build) {
  return build ? trend.builds[*build] : "-";
}

TEST(ComputeTrend, NamesTheLastPassAndTheFirstFailureSince) {
  const struct {
    const char* outcomes;
    const char* lastPass;
    const char* firstFailure;
  } cases[] = {
      {"PPFF", "b2", "b3"}, {"PFP", "b3", "-"},   {"FF", "-", "b1"},
      {"PFPF", "b3", "b4"}, {"PPPE", "b3", "b4"}, {"P", "b1", "-"},
  };
  for (const auto& c : cases) {
    const Trend trend = computeTrend(history(c.outcomes), {});
    ASSERT_EQ(trend.lines.size(), 1u) << c.outcomes;
    EXPECT_EQ(buildOf(trend, trend.lines[0].lastPass), c.lastPass) << c.outcomes;
    EXPECT_EQ(buildOf(trend, trend.lines[0].firstFailure), c.firstFailure) << c.outcomes;
  }
}

TEST(ComputeTrend, TakesTheLargestStepEitherWayAndNoneForNoChange) {
  const struct {
    std::vector<double> reserves;  // NaN: an error, no number
    const char* step;              // "FROM-TO DELTA" or "-"
  } cases[] = {
      {{10, 9, 3, 2}, "b2-b3 -6.0"},
      {{1, 2, 9, 8}, "b2-b3 +7.0"},
      {{5, 5, 5}, "-"},
      {{5, NAN, 9}, "b1-b3 +4.0"},  // across a build without a number
      {{4}, "-"},
  };
  for (const auto& c : cases) {
    std::vector<HistoryCampaign> campaigns;
    for (std::size_t k = 0; k < c.reserves.size(); ++k) {
      const bool error = std::isnan(c.reserves[k]);
      campaigns.push_back(
          campaign(buildName(k + 1), {condition(error ? 'E' : 'P', c.reserves[k])}));
    }
    const Trend trend = computeTrend(campaigns, {});
    const auto& step = trend.lines.at(0).largestStep;
    char text[64] = "-";
    if (step) {
      std::snprintf(text, sizeof text, "%s-%s %+.1f", trend.builds[step->from].c_str(),
                    trend.builds[step->to].c_str(), step->deltaMs);
    }
    EXPECT_EQ(std::string(text), c.step);
  }
}

TEST(ComputeTrend, StartsANewMarkedLineWhereAnInputChanged) {
  std::vector<HistoryCampaign> campaigns = {
      campaign("b1", {condition('P', 1, "p1")}),
      campaign("b2", {condition('P', 1, "")}),  // not hashed: no change
      campaign("b3", {condition('F', 1, "p2")}),
      campaign("b4", {condition('P', 1, "p2")}),
  };
  const Trend trend = computeTrend(campaigns, {});
  ASSERT_EQ(trend.lines.size(), 2u);
  EXPECT_FALSE(trend.lines[0].inputsChanged);
  EXPECT_EQ(trend.lines[0].points.size(), 2u);
  EXPECT_TRUE(trend.lines[1].inputsChanged);
  EXPECT_EQ(trend.lines[1].profileSha256, "p2");
  EXPECT_EQ(buildOf(trend, trend.lines[1].lastPass), "b4");
}

TEST(ComputeTrend, ABuildRecordedTwiceTakesTheLatestAndOthersFollowByNameAndLabels) {
  std::vector<HistoryCampaign> campaigns = {
      campaign("b1", {condition('P', 1), condition('P', 1, "p1", "c", "2")}),
      campaign("b2", {condition('F', 1)}),
      campaign("b2", {condition('P', 3)}),  // a rerun of b2
      campaign("b3", {condition('P', 1, "p1", "c", "2")}),
  };
  const Trend trend = computeTrend(campaigns, {});
  ASSERT_EQ(trend.builds, (std::vector<std::string>{"b1", "b2", "b3"}));
  ASSERT_EQ(trend.lines.size(), 2u);  // c with fpp=1 and c with fpp=2
  EXPECT_EQ(trend.lines[0].points.size(), 2u);
  EXPECT_EQ(trend.lines[0].points[1].outcome, "passed");
  EXPECT_EQ(*trend.lines[0].points[1].reserve, 3.0);
  EXPECT_EQ(trend.lines[1].points.size(), 2u);
  ASSERT_EQ(trend.passRates.size(), 2u);
  EXPECT_EQ(trend.passRates[0].value, "1");
  EXPECT_EQ(trend.passRates[0].total, (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_EQ(trend.passRates[0].passed, (std::vector<std::size_t>{1, 1, 0}));

  TrendSettings last;
  last.last = 2;
  last.labels = {{"fpp", "2"}};
  const Trend filtered = computeTrend(campaigns, last);
  ASSERT_EQ(filtered.builds, (std::vector<std::string>{"b2", "b3"}));
  ASSERT_EQ(filtered.lines.size(), 1u);
  EXPECT_EQ(filtered.lines[0].labels[0].second, "2");
  EXPECT_EQ(filtered.lines[0].points.size(), 1u);
}

TEST(ComputeTrend, DriftsWhereTheReserveFellOrTheJicoRateRoseOverTheWindow) {
  const struct {
    std::size_t over;
    double driftMs;
    double jicoPoints;
    bool drifted;
    double fall;
  } cases[] = {
      {5, 3.5, 100, true, 4.0},   // builds 6 to 10: 5 - 1
      {5, 4.0, 100, false, 4.0},  // not more than 4
      {2, 0.5, 100, true, 1.0},   // builds 9 and 10
      {20, 8.5, 100, true, 9.0},  // all ten builds
      {5, 100, 0.3, true, 4.0},   // the JICO rate rose 0.4
      {5, 100, 0.5, false, 4.0},
  };
  std::vector<HistoryCampaign> campaigns;
  for (int b = 1; b <= 10; ++b) {
    HistoryCondition c = condition('P', 11.0 - b);
    c.jicoRate = 0.1 * b;
    campaigns.push_back(campaign(buildName(b), {c}));
  }
  for (const auto& c : cases) {
    TrendSettings settings;
    settings.over = c.over;
    settings.driftMs = c.driftMs;
    settings.jicoDriftPoints = c.jicoPoints;
    const Trend trend = computeTrend(campaigns, settings);
    EXPECT_EQ(trend.lines[0].drifted, c.drifted) << c.over << " " << c.driftMs;
    EXPECT_NEAR(*trend.lines[0].reserveFallMs, c.fall, 1e-9);
  }
  // A line that is not in the latest build does not drift.
  campaigns.push_back(campaign("b11", {condition('P', 1, "p1", "other")}));
  TrendSettings settings;
  settings.over = 5;
  settings.driftMs = 0.0;
  const Trend trend = computeTrend(campaigns, settings);
  EXPECT_FALSE(trend.lines[0].drifted);
  EXPECT_FALSE(trend.lines[0].reserveFallMs);
}

}  // namespace
}  // namespace jbmcheck::campaign
