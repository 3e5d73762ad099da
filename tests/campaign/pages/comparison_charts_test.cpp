// The comparison page's charts of a pair: the axes both sides share, the
// timelines gathered into columns without losing a peak or an operation,
// and drawings that stay on the canvas whatever the numbers.
#include "campaign/pages/comparison_charts.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/campaign/pages/comparison_drawings.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::plotOf;
using testing_support::timelineOf;

TEST(PairAxes, HoldBothSidesOnTheSameAxes) {
  const ConditionDrawing before{plotOf(30.0, 80.0), timelineOf(5.0, 60.0, 40.0)};
  const ConditionDrawing after{plotOf(190.0, 80.0), timelineOf(0.0, 50.0, 200.0)};
  const PairAxes axes = pairAxes(&before, &after);
  EXPECT_DOUBLE_EQ(axes.delayEnd, (190.0 + 99.9 / 4.0) * 1.05);
  EXPECT_EQ(axes.time.low, 0.0);
  EXPECT_EQ(axes.time.high, 60.0);
  EXPECT_EQ(axes.delay.low, 0.0);
  EXPECT_DOUBLE_EQ(axes.delay.high, 206.0 * 1.05);
  // One side alone, or nothing to draw: an axis still.
  EXPECT_DOUBLE_EQ(pairAxes(nullptr, &before).delayEnd, (80.0 + 99.9 / 10.0) * 1.05);
  const PairAxes none = pairAxes(nullptr, nullptr);
  EXPECT_EQ(none.delayEnd, 1.0);
  EXPECT_LT(none.time.low, none.time.high);
  EXPECT_LT(none.delay.low, none.delay.high);
}

TEST(TimelineColumns, KeepEveryExtremeAndOperation) {
  Timeline timeline;
  timeline.start = 10.0;
  timeline.end = 40.0;
  for (int k = 0; k < 600; ++k) {
    timeline.buckets.push_back({k % 3 != 0, 50.0 - k % 11, 60.0 + k % 13, true, 80.0, 90.0 + k, 1.0,
                                static_cast<double>(k % 2), 0.0});
  }
  // On an axis from 0 to 60 s: the first sixth and the last third are empty.
  const std::vector<TimelineBucket> columns = timelineColumns(timeline, 0.0, 60.0, 120);
  ASSERT_EQ(columns.size(), 120u);
  double inserted = 0.0;
  double removed = 0.0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    inserted += columns[c].inserted;
    removed += columns[c].removed;
    EXPECT_EQ(columns[c].hasRef, c >= 20 && c < 80) << c;
  }
  EXPECT_EQ(inserted, 600.0);
  EXPECT_EQ(removed, 300.0);
  // Column 20 holds buckets 0 to 9, of which 1, 2, 4, 5, 7 and 8 have CuT
  // delays; column 79 buckets 590 to 599.
  EXPECT_EQ(columns[20].cutMin, 50.0 - 8.0);
  EXPECT_EQ(columns[20].cutMax, 60.0 + 8.0);
  EXPECT_EQ(columns[79].refMax, 90.0 + 599.0);
  // An axis narrower than the timeline: the buckets beyond it in its end
  // columns, those whose middle is before 21 s in the first (0 to 219).
  const std::vector<TimelineBucket> narrow = timelineColumns(timeline, 20.0, 30.0, 10);
  EXPECT_EQ(narrow[0].refMax, 90.0 + 219.0);
  EXPECT_EQ(narrow[0].refMin, 80.0);
  EXPECT_EQ(narrow[9].refMax, 90.0 + 599.0);
}

TEST(PairCharts, DrawAbsurdNumbersWithinTheCanvas) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ConditionDrawing before;
  before.plot = {{0.0, nan, 1.0e308}, {50.0, inf, -inf}, {99.9, 1.0e308, 5.0}};
  Timeline timeline;
  timeline.start = 1.0e300;
  timeline.end = 1.0e300;
  timeline.buckets = {{true, -1.0e308, 1.0e308, true, nan, nan, inf, nan, 1.0},
                      {true, 0.0, 0.0, false, 0.0, 0.0, 0.0, 0.0, 0.0}};
  before.timeline = timeline;
  ConditionDrawing after;
  after.timeline = Timeline{};
  after.timeline->start = -1.0e300;
  after.timeline->end = nan;
  after.timeline->buckets = {TimelineBucket{}};
  std::string section;
  const PairAxes axes = pairAxes(&before, &after);
  appendPairDistributions(section, "x", axes, &before, &after);
  appendPairTimelines(section, "x", axes, &before, &after);
  EXPECT_EQ(section.find("nan"), std::string::npos);
  EXPECT_EQ(section.find("inf"), std::string::npos);
  // Every coordinate of every curve and band lies on the canvas.
  for (const char* attribute : {" points=\"", " d=\""}) {
    for (std::size_t at = section.find(attribute); at != std::string::npos;
         at = section.find(attribute, at + 1)) {
      const std::size_t from = at + std::string_view(attribute).size();
      std::string numbers = section.substr(from, section.find('"', from) - from);
      for (char& c : numbers) {
        if (c != '-' && c != '.' && (c < '0' || c > '9')) c = ' ';
      }
      std::istringstream list(numbers);
      for (double value; list >> value;) {
        EXPECT_GE(value, -1000.0) << section.substr(at, 80);
        EXPECT_LE(value, 1000.0) << section.substr(at, 80);
      }
    }
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
