#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "input/traces.h"
#include "testing/straightforward_evaluation.h"

namespace jbmcheck {
namespace {

constexpr double kNoReserve = 999999.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

JbmTraceEntry frame(std::int32_t rcvTime, double playTime) {
  JbmTraceEntry entry;
  entry.rcvTime = rcvTime;
  entry.playTime = playTime;
  return entry;
}

// The reserve as the run computes it: on the lists sorted by sortDelays.
double reserveOf(std::vector<double> ref, std::vector<double> cut,
                 std::uint32_t quantileSteps = kQuantileSteps) {
  sortDelays(ref);
  sortDelays(cut);
  double reserve = -1.0;
  calculateDelayReserve(ref, cut, quantileSteps, reserve);
  return reserve;
}

// Where the reserve was set: a step that gives the reserve from its two values
// and sets it first, or no step when none set it; the reserve is the same.
void expectReserveStepGivesTheReserve(std::vector<double> ref, std::vector<double> cut,
                                      std::uint32_t quantileSteps, const std::string& label) {
  sortDelays(ref);
  sortDelays(cut);
  double plain = -1.0;
  calculateDelayReserve(ref, cut, quantileSteps, plain);
  double reserve = -1.0;
  ReserveStep where;
  calculateDelayReserve(ref, cut, quantileSteps, reserve, where);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(reserve), std::bit_cast<std::uint64_t>(plain)) << label;
  if (where.step == quantileSteps) {
    EXPECT_EQ(reserve, 999999.0) << label;
    return;
  }
  EXPECT_LT(where.step, 90u * quantileSteps / 100u) << label;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(where.refWithMargin - where.cut),
            std::bit_cast<std::uint64_t>(reserve))
      << label;
  EXPECT_EQ(where.cut, cut[std::min<std::size_t>(
                           std::uint64_t{cut.size()} * where.step / quantileSteps, cut.size() - 1)])
      << label;
}

std::vector<double> shuffled(std::vector<double> values, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::shuffle(values.begin(), values.end(), engine);
  return values;
}

TEST(CollectCutDelays, TakesEveryReceivedAndPlayedFrame) {
  const std::vector<JbmTraceEntry> jbm = {
      frame(20, 100.0), frame(-1, 130.5), frame(150, 150.0), frame(0, 200.25),
      frame(10, kNaN),  frame(5, -3.0),   frame(-7, 300.0),  frame(2147483647, 2147483647.5)};
  std::vector<double> cutDelays = {1.0, 2.0, 3.0};
  collectCutDelays(jbm, cutDelays);
  const std::vector<double> expected = {80.0, 0.0, 200.25, 0.5};
  EXPECT_EQ(cutDelays, expected);
}

// A play time of -0 received at 0 is a delay of 0.0, never -0.0, which
// would print as -0.0 and sort apart from the zeros.
TEST(CollectCutDelays, AZeroDelayIsNeverNegativeZero) {
  std::vector<JbmTraceEntry> jbm = {frame(0, -0.0), frame(0, 0.0), frame(5, 5.0)};
  for (int i = 0; i < 40; ++i) jbm.push_back(frame(0, i % 3 == 0 ? -0.0 : 0.0));
  std::vector<double> cutDelays;
  collectCutDelays(jbm, cutDelays);
  ASSERT_EQ(cutDelays.size(), jbm.size());
  for (const double delay : cutDelays) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(delay), std::uint64_t{0});
  }
  sortDelays(cutDelays);
  EXPECT_FALSE(std::signbit(cutDelays.front()));
}

TEST(DelayReserve, EveryCutValueAtReferencePlusMarginGivesZero) {
  std::vector<double> ref;
  std::vector<double> cut;
  for (int i = 0; i < 1000; ++i) {
    ref.push_back(0.37 * i);
    cut.push_back(0.37 * i + 60.0);
  }
  const double reserve = reserveOf(shuffled(ref, 1), shuffled(cut, 2));
  EXPECT_EQ(bits(reserve), bits(0.0)) << reserve;
}

TEST(DelayReserve, SmallestMarginOverTheComparedQuantiles) {
  std::vector<double> ref;
  std::vector<double> cut;
  for (int i = 0; i < 1000; ++i) {
    ref.push_back(10.0 * i);
    cut.push_back(10.0 * i - 1.0);
  }
  cut[500] = 10.0 * 500 + 5.0;  // 5 ms above the reference at one quantile
  EXPECT_EQ(reserveOf(shuffled(ref, 3), shuffled(cut, 4)), 55.0);

  cut[500] = 10.0 * 500 - 1.0;
  cut[950] = 10.0 * 950 + 500.0;  // in the highest tenth: never compared
  cut[999] = 1e9;
  EXPECT_EQ(reserveOf(ref, cut), 61.0);
}

TEST(DelayReserve, EachListIsIndexedByItsOwnLength) {
  // 10 CuT values against 1000 reference values: step i reads CuT position
  // i / 100 and reference position i. The tenth CuT value is past the last
  // step (899 / 100 = 8).
  std::vector<double> ref;
  for (int i = 0; i < 1000; ++i) ref.push_back(i);
  std::vector<double> shortList;
  for (int j = 0; j < 9; ++j) shortList.push_back(100.0 * j + 110.0);
  shortList.push_back(1e9);
  EXPECT_EQ(reserveOf(shuffled(ref, 5), shuffled(shortList, 6)), -50.0)
      << "10 CuT values, 1000 reference values";

  // The other way round: reference position i / 100, CuT position i.
  std::vector<double> cut;
  for (int i = 0; i < 1000; ++i) cut.push_back(i + 70.0);
  std::vector<double> shortRef;
  for (int j = 0; j < 10; ++j) shortRef.push_back(100.0 * j);
  EXPECT_EQ(reserveOf(shortRef, cut), -109.0) << "1000 CuT values, 10 reference values";
}

TEST(DelayReserve, SpecialCases) {
  const struct {
    const char* label;
    std::vector<double> ref;
    std::vector<double> cut;
    std::uint32_t quantileSteps;
    double expected;
  } cases[] = {
      {"single values", {5.0}, {100.0}, kQuantileSteps, -35.0},
      {"single reference value", {5.0}, {100.0, 0.0, 50.0}, kQuantileSteps, -35.0},
      {"one quantile step: no step runs", {0.0}, {1e6}, 1, kNoReserve},
      {"no quantile step", {0.0}, {1e6}, 0, kNoReserve},
      {"ten quantile steps",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {60, 60, 60, 60, 60, 60, 60, 60, 72, 90},
       10,
       -4.0},
      {"no margin below the starting value", {2e6}, {0.0}, kQuantileSteps, kNoReserve},
      {"sum rounded before the subtraction", {1e17}, {1e17}, kQuantileSteps, 64.0},
      {"empty CuT list", {1.0}, {}, kQuantileSteps, kNoReserve},
      {"empty reference list", {}, {1.0}, kQuantileSteps, kNoReserve},
      {"infinite delays on both sides compare as no number",
       {kInf},
       {kInf, kInf},
       kQuantileSteps,
       kNoReserve},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reserveOf(c.ref, c.cut, c.quantileSteps), c.expected) << c.label;
  }
}

TEST(DelayReserve, ValuesThatAreNoNumberSortLastAndAreNeverTheMinimum) {
  std::vector<double> delays = {3.0, kNaN, 1.0, -kNaN, 2.0};
  sortDelays(delays);
  EXPECT_EQ(delays[0], 1.0);
  EXPECT_EQ(delays[1], 2.0);
  EXPECT_EQ(delays[2], 3.0);
  EXPECT_TRUE(std::isnan(delays[3]));
  EXPECT_TRUE(std::isnan(delays[4]));

  // Sorted last, the CuT value read last is 8; sorted first, it would be 7.
  const std::vector<double> cut = {kNaN, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  EXPECT_EQ(reserveOf({0.0}, cut), 52.0);
}

TEST(DelayReserve, ComparesQuantilesOfListsGivenInAnyOrder) {
  EXPECT_EQ(reserveOf({3.0, 1.0, 2.0}, {9.0, 7.0, 8.0}), 1.0 + 60.0 - 7.0);
}

TEST(DelayReserve, PositionsOfListsBeyond32BitProducts) {
  // 4,800,000 x 899 exceeds 2^32: on 32 bits the last step would read
  // position 20232 instead of 4315200.
  std::vector<double> cut(4800000);
  for (std::size_t i = 0; i < cut.size(); ++i) cut[i] = static_cast<double>(i);
  double reserve = 0.0;
  calculateDelayReserve({0.0}, cut, kQuantileSteps, reserve);
  EXPECT_EQ(reserve, 60.0 - 4315200.0);
}

TEST(DelayReserve, GeneratedListsGiveTheResultOfThePlainComputation) {
  std::mt19937_64 engine(0x5EED0004);
  auto below = [&engine](std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine);
  };
  auto list = [&]() {
    const std::size_t size = below(10) == 0 ? below(4) : 1 + below(below(5) == 0 ? 3000 : 200);
    const std::uint64_t kind = below(4);
    std::vector<double> values;
    for (std::size_t i = 0; i < size; ++i) {
      double v = 0.0;
      switch (kind) {
        case 0:
          v = std::uniform_real_distribution<double>(0.0, 500.0)(engine);
          break;
        case 1:
          v = static_cast<double>(below(20)) * 20.0;  // many ties
          break;
        case 2:
          v = std::uniform_real_distribution<double>(-1e3, 1e6)(engine);
          break;
        default: {
          const double specials[] = {0.0, -0.0, kInf, -kInf, 1e300, 5e-324, 60.0};
          v = specials[below(std::size(specials))];
          break;
        }
      }
      values.push_back(v);
    }
    return values;
  };
  const std::uint32_t stepChoices[] = {1000, 1000, 1000, 0, 1, 2, 10, 111, 1001, 4999};
  for (int round = 0; round < 500; ++round) {
    const std::vector<double> ref = list();
    const std::vector<double> cut = list();
    const std::uint32_t steps = stepChoices[below(std::size(stepChoices))];
    const std::string label = "round " + std::to_string(round) + ", sizes " +
                              std::to_string(ref.size()) + "/" + std::to_string(cut.size()) +
                              ", steps " + std::to_string(steps);

    double expected = -1.0;
    straightforward::calculateDelayReserve(ref, cut, steps, expected);
    const double reserve = reserveOf(ref, cut, steps);
    EXPECT_EQ(bits(reserve), bits(expected)) << label << ": " << reserve << " vs " << expected;
    expectReserveStepGivesTheReserve(ref, cut, steps, label);
  }
}

}  // namespace
}  // namespace jbmcheck

namespace jbmcheck {
namespace {

// Long lists take the radix sort: the same values in the order of <, for
// every kind of double a delay list could hold.
TEST(SortDelays, LongListsSortLikeComparisons) {
  std::mt19937_64 rng(99);
  const auto anyDouble = [&rng] {
    double d;
    const std::uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    return std::isnan(d) ? 0.5 : d;
  };
  const std::function<double()> generators[] = {
      [&] { return static_cast<double>(rng() % 1000); },                  // reference-like
      [&] { return static_cast<double>(rng() % 100000) / 1000.0 + 20; },  // CuT-like
      [&] { return static_cast<double>(static_cast<std::int64_t>(rng() % 2001) - 1000) / 8; },
      anyDouble,
      [&] {
        const double specials[] = {0.0, -0.0, kInf, -kInf, 5e-324, -5e-324, 1e308, 7.0};
        return specials[rng() % std::size(specials)];
      },
      // Values a few units in the last place apart, which the passes over the
      // top bits of a wide range do not tell apart, and the same without the
      // wide range, which the passes sort in full.
      [&] {
        if (rng() % 100 == 0) return rng() % 2 == 0 ? 1e300 : -1e300;
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) + rng() % 100000);
      },
      [&] { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) + (rng() >> 34)); },
  };
  for (std::size_t g = 0; g < std::size(generators); ++g) {
    for (const std::size_t size : {std::size_t{4096}, std::size_t{10007}, std::size_t{70000}}) {
      std::vector<double> delays(size);
      for (double& d : delays) d = generators[g]();
      std::vector<double> expected = delays;
      std::sort(expected.begin(), expected.end());
      sortDelays(delays);
      ASSERT_EQ(delays.size(), expected.size());
      bool same = true;
      for (std::size_t i = 0; i < size; ++i) same = same && delays[i] == expected[i];
      EXPECT_TRUE(same) << "generator " << g << ", " << size << " values";
      EXPECT_TRUE(std::is_sorted(delays.begin(), delays.end())) << "generator " << g;
    }
  }
  std::vector<double> withNaN(5000, 1.0);
  withNaN[17] = -kNaN;
  withNaN[4000] = 0.5;
  sortDelays(withNaN);
  EXPECT_EQ(withNaN.front(), 0.5);
  EXPECT_TRUE(std::isnan(withNaN.back()));
}

// The order that sortDelays gives a list without values that are not a
// number: that of <, with -0.0 before 0.0.
bool lessWithNegativeZeroFirst(double a, double b) {
  return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

// Lists of few values are counted rather than sorted; a list with one value
// more than the counting takes, or with a value that is not a number anywhere,
// is sorted the other way. Each gives the same list, bit for bit: a long list
// puts -0.0 before 0.0, and a short one (below 4096 values) keeps the order
// of the comparison sort it always had, also for the two zeros.
TEST(SortDelays, ListsOfFewValuesSortLikeComparisonsBitForBit) {
  std::mt19937_64 rng(0x5EED0005);
  const auto listOf = [&rng](std::vector<double> values, std::size_t size) {
    std::vector<double> list(size);
    for (double& d : list) d = values[rng() % values.size()];
    for (std::size_t i = 0; i < values.size() && i < size; ++i) list[i] = values[i];
    std::shuffle(list.begin(), list.end(), rng);
    return list;
  };
  const auto valuesOf = [](std::size_t count, double scale, double offset) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i)
      values.push_back(static_cast<double>(i) * scale + offset);
    return values;
  };
  const struct {
    const char* label;
    std::vector<double> values;
  } cases[] = {
      {"one value", {40.0}},
      {"whole ms", valuesOf(41, 1.0, 0.0)},
      {"CuT-like", valuesOf(800, 1.0, 0.71499999985098839)},
      {"both zeros and the specials",
       {0.0, -0.0, kInf, -kInf, 5e-324, -5e-324, 1e308, -1e308, 7.0, -7.0}},
      {"2048 values, as many as are counted", valuesOf(2048, 0.25, -100.0)},
      {"2049 values, one more", valuesOf(2049, 0.25, -100.0)},
      {"2049 values and -0.0 beside 0.0",
       [&] {
         std::vector<double> values = valuesOf(2049, 0.25, -100.0);
         values.push_back(-0.0);
         return values;
       }()},
      {"values a few units in the last place apart", valuesOf(1500, 1e-15, 1.0)},
  };
  for (const auto& c : cases) {
    for (const std::size_t size :
         {std::size_t{300}, std::size_t{4095}, std::size_t{4096}, std::size_t{50000}}) {
      const std::vector<double> list = listOf(c.values, size);
      std::vector<double> expected = list;
      if (size < 4096) {
        std::sort(expected.begin(), expected.end());
      } else {
        std::sort(expected.begin(), expected.end(), lessWithNegativeZeroFirst);
      }
      std::vector<double> sorted = list;
      sortDelays(sorted);
      ASSERT_EQ(sorted.size(), expected.size()) << c.label;
      std::size_t firstDifference = 0;
      while (firstDifference < size &&
             bits(sorted[firstDifference]) == bits(expected[firstDifference])) {
        ++firstDifference;
      }
      EXPECT_EQ(firstDifference, size) << c.label << ", " << size << " values";

      for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
        std::vector<double> withNaN = list;
        withNaN[at] = kNaN;
        sortDelays(withNaN);
        EXPECT_TRUE(std::isnan(withNaN.back())) << c.label << ", not a number at " << at;
        withNaN.pop_back();
        EXPECT_TRUE(std::is_sorted(withNaN.begin(), withNaN.end())) << c.label;
      }
    }
  }
}

}  // namespace
}  // namespace jbmcheck
