/*
 * Checks the numbers behind two charts, the plot of delay quantiles and the timeline, as ranges,
 * ticks, curves, bands and bars, with positions in tenths of a px. Small builders make the input
 * rows and buckets, plotGeometry or timelineGeometry turns them into positions, and tables of
 * hand-worked values or bounds judge the result. The steps below plotGeometry are tested alone
 * too: the curve test itself chains largestPlotDelay, plotRangeEnd, LinearScale and plotCurve.
 * Beside ordinary numbers, NaN, infinities and the largest doubles go through both charts, which
 * must still give finite ranges and bounded marks. The tests share no mutable state, so they can
 * run in any order.
 */
#include "campaign/pages/chart_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// Serves as input only: NaN compares unequal even to itself, so an expected value of NaN could not
// pass EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 1000 quantile rows with the same delay in each: a vertical line per curve.
std::vector<PlotRow> constantPlot(double cut, double refPlusMargin) {
  std::vector<PlotRow> rows;
  // The percents run from 0 to 99.9, not to 100, so a full curve ends at 348 - 0.999 * 312 = 36.3
  // px. That is why the expected curves stop at 363 and not at the frame's top, 360.
  for (int i = 0; i < 1000; ++i) rows.push_back({i * 100.0 / 1000.0, cut, refPlusMargin});
  return rows;
}

// Ticks are compared as two plain lists, positions here and values in valuesOf, so a mismatch
// shows whether the scale or the choice of ticks changed.
std::vector<long> positionsOf(const std::vector<Tick>& ticks) {
  std::vector<long> at;
  for (const Tick& tick : ticks) at.push_back(tick.at);
  return at;
}

std::vector<double> valuesOf(const std::vector<Tick>& ticks) {
  std::vector<double> values;
  for (const Tick& tick : ticks) values.push_back(tick.value);
  return values;
}

// The frame is 564 px wide from x = 56 and 312 px high from y = 36; delay d
// lies at 56 + d / xRangeEnd * 564, percent p at 348 - p / 100 * 312, in
// tenths of a px rounded.
TEST(PlotGeometry, ScalesTicksCurvesAndTheReserveMark) {
  // The numbers are the percent, the CuT's delay, the reference's delay and the reference's minus
  // the CuT's: 80 - 20 = 60 here, and 120 - 150 = -30 for the mark that points leftwards.
  const ReserveQuantile reserve = {42.3, 20.0, 80.0, 60.0};
  const ReserveQuantile leftwards = {89.9, 150.0, 120.0, -30.0};
  std::vector<PlotRow> withGaps = constantPlot(-5.0, 0.0);
  // Row 10 loses only its CuT delay, while row 20 has no usable percent and so no height for
  // either curve. Both curves must still come out as one unbroken vertical of two points.
  withGaps[10].cut = kNan;
  withGaps[20].percent = kInf;
  const struct {
    const char* label;
    std::vector<PlotRow> plot;
    // Null where there is no reserve to mark; the geometry then has no mark at all.
    const ReserveQuantile* reserveAt;
    double xRangeEnd;
    // Compared exactly, so the values carry the rounding of doubles: three steps of 0.2 give
    // 0.6000000000000001, not 0.6.
    std::vector<double> delayTicks;
    std::vector<long> delayTickAt;
    // A thousand rows on one straight line shrink to its two ends. In the first case the CuT's 10
    // ms lie at 56 + 10 / 210 * 564 = 82.86 px, thus 829. A delay below 0 is drawn on the frame's
    // left edge, 560.
    std::vector<Point> cut;
    std::vector<Point> ref;
    // Height first, then the CuT's end and the reference's end. In the first case 42.3 % lies at
    // 348 - 131.98 = 216.02 px, thus 2160, and 20 and 80 ms at 1097 and 2709. Where the range ends
    // at 1 ms both delays lie beyond it, so both ends stop at the right edge, 6200.
    std::optional<ReserveMark> mark;
  } cases[] = {
      {"two verticals, 1.05 times the largest delay across",
       constantPlot(10.0, 200.0),
       &reserve,
       210.0,
       {0, 50, 100, 150, 200},
       {560, 1903, 3246, 4589, 5931},
       {{829, 3480}, {829, 363}},
       {{5931, 3480}, {5931, 363}},
       ReserveMark{2160, 1097, 2709}},
      {"the mark leftwards where the CuT lies beyond the reference",
       constantPlot(100.0, 160.0),
       &leftwards,
       168.0,
       {0, 50, 100, 150},
       {560, 2239, 3917, 5596},
       {{3917, 3480}, {3917, 363}},
       {{5931, 3480}, {5931, 363}},
       ReserveMark{675, 5596, 4589}},
      {"no rows: a range of 1 ms, no curves",
       {},
       nullptr,
       1.0,
       {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1},
       {560, 1688, 2816, 3944, 5072, 6200},
       {},
       {},
       std::nullopt},
      {"delays of 0 and below, rows without numbers left out",
       withGaps,
       &reserve,
       1.0,
       {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1},
       {560, 1688, 2816, 3944, 5072, 6200},
       {{560, 3480}, {560, 363}},
       {{560, 3480}, {560, 363}},
       ReserveMark{2160, 6200, 6200}},
  };
  for (const auto& c : cases) {
    const PlotGeometry plot = plotGeometry(c.plot, c.reserveAt);
    EXPECT_EQ(plot.xRangeEnd, c.xRangeEnd) << c.label;
    EXPECT_EQ(valuesOf(plot.delayTicks), c.delayTicks) << c.label;
    EXPECT_EQ(positionsOf(plot.delayTicks), c.delayTickAt) << c.label;
    EXPECT_EQ(plot.cut, c.cut) << c.label;
    EXPECT_EQ(plot.ref, c.ref) << c.label;
    EXPECT_EQ(plot.reserveMark, c.mark) << c.label;
    // One tick per 10 %, and the criterion's line at 90 %.
    EXPECT_EQ(positionsOf(plot.percentTicks),
              (std::vector<long>{3480, 3168, 2856, 2544, 2232, 1920, 1608, 1296, 984, 672, 360}))
        << c.label;
    EXPECT_EQ(plot.criterionY, 672) << c.label;
  }
}

// The plot's range at its right edge: 1.05 times the largest delay, finite,
// and 1 ms where no delay is above 0.
TEST(PlotRangeEnd, ReachesBeyondTheLargestDelay) {
  const double huge = std::numeric_limits<double>::max();
  const struct {
    double largest;
    double end;
  } cases[] = {{200.0, 210.0}, {0.0, 1.0}, {-3.0, 1.0}, {kNan, 1.0}, {huge, huge}, {kInf, huge}};
  for (const auto& c : cases) EXPECT_EQ(plotRangeEnd(c.largest), c.end) << c.largest;
  std::vector<PlotRow> plot = constantPlot(10.0, 200.0);
  plot.push_back({50.0, kInf, kNan});
  // A row without a percent cannot be drawn, yet its 300 ms still widens the range: each delay is
  // judged by itself, whatever else its row holds.
  plot.push_back({kNan, 300.0, -kInf});
  EXPECT_EQ(largestPlotDelay(plot), 300.0) << "a row's number counts wherever it is finite";
  // With no finite delay above 0 the result is 0, which plotRangeEnd turns into a range of 1 ms.
  EXPECT_EQ(largestPlotDelay(constantPlot(-5.0, kNan)), 0.0);
}

TEST(LinearScale, MapsItsRangeOntoItsPixelsAndClampsWhatLiesBeyond) {
  const double huge = std::numeric_limits<double>::max();
  const struct {
    const char* label;
    // The scale holds the range's start and end, then the pixels for each; the pixels may run
    // downwards, as for percents. From -huge to huge the plain difference overflows to infinity,
    // and dividing by it would put 0 at pixel 0 instead of 500. A range that is empty, reversed or
    // NaN, and a value of NaN, give the start pixel.
    LinearScale scale;
    double value;
    double at;
  } cases[] = {
      {"across", {0.0, 200.0, 56.0, 620.0}, 100.0, 338.0},
      {"beyond its end", {0.0, 200.0, 56.0, 620.0}, 300.0, 620.0},
      {"before its start", {0.0, 200.0, 56.0, 620.0}, -5.0, 56.0},
      {"upwards", {0.0, 100.0, 348.0, 36.0}, 25.0, 270.0},
      {"a range of negative values", {-40.0, -20.0, 0.0, 100.0}, -30.0, 50.0},
      {"as wide as doubles go", {-huge, huge, 0.0, 1000.0}, 0.0, 500.0},
      {"as wide as doubles go, near an end", {-huge, huge, 0.0, 1000.0}, huge / 2, 750.0},
      {"a range of one value", {5.0, 5.0, 10.0, 20.0}, 5.0, 10.0},
      {"a range the wrong way round", {6.0, 5.0, 10.0, 20.0}, 5.5, 10.0},
      {"a range of NaN", {kNan, 1.0, 10.0, 20.0}, 0.5, 10.0},
      {"NaN", {0.0, 1.0, 10.0, 20.0}, kNan, 10.0},
      {"infinity", {0.0, 1.0, 10.0, 20.0}, kInf, 20.0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.scale.at(c.value), c.at) << c.label;
}

TEST(PlotGeometry, StaysOnTheCanvasForAbsurdNumbers) {
  const double huge = std::numeric_limits<double>::max();
  for (const double value : {kNan, kInf, -kInf, huge, -huge}) {
    std::vector<PlotRow> plot = constantPlot(value, value);
    // This row is finite in both delays, so each curve has a usable row even when all the others
    // are NaN or infinite. Its delay also pushes the range's end to where 1.05 times it would
    // overflow.
    plot.push_back({50.0, huge, 1.0});
    const ReserveQuantile at = {value, value, value, value};
    const PlotGeometry geometry = plotGeometry(plot, &at);
    EXPECT_TRUE(std::isfinite(geometry.xRangeEnd)) << value;
    for (const std::vector<Point>* curve : {&geometry.cut, &geometry.ref}) {
      for (const Point& point : *curve) {
        EXPECT_GE(point.x, 10 * kPlotFrameLeft) << value;
        EXPECT_LE(point.x, 10 * (kPlotFrameLeft + kPlotFrameWidth)) << value;
        EXPECT_GE(point.y, 10 * kPlotFrameTop) << value;
        EXPECT_LE(point.y, 10 * (kPlotFrameTop + kPlotFrameHeight)) << value;
      }
    }
  }
}

// Distance in px from a point to the nearest place on the curve, whose points are in tenths of a
// px. An empty curve gives infinity, so it fails every tolerance.
double distanceToPolyline(double x, double y, const std::vector<Point>& line) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double ax = line[i].x / 10.0, ay = line[i].y / 10.0;
    const double bx = line[i + 1].x / 10.0, by = line[i + 1].y / 10.0;
    const double squaredLength = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    // The share of the way along the segment where the point's perpendicular meets it, held to 0
    // to 1 so that beyond an end the end itself counts. For (5, 3) and a segment from (0, 0) to
    // (10, 0) it is 50 / 100 = 0.5, and the distance 3. A segment of no length would divide by
    // zero, so its start is taken.
    double t =
        squaredLength == 0 ? 0 : ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / squaredLength;
    t = std::min(1.0, std::max(0.0, t));
    nearest = std::min(nearest, std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay)));
  }
  // A single point makes no segment, so the loop above never measured it.
  if (line.size() == 1) nearest = std::hypot(x - line[0].x / 10.0, y - line[0].y / 10.0);
  return nearest;
}

// A frame of a chart, and where the plain scale puts a delay and a percent
// in it, in px.
struct Frame {
  double left;
  double top;
  double width;
  double height;
};

// Every row of a curve, as the plain scale puts it, within a fifth of a px
// (and the rounding of the points to tenths) of the curve drawn, with far
// fewer points than rows where the curve is smooth: on the frame of the
// condition's plot and on the comparison's, whose curves are drawn alike.
TEST(PlotCurve, DrawsEveryRowWithinAFifthOfAPixelWithFewPoints) {
  const Frame frames[] = {
      {kPlotFrameLeft, kPlotFrameTop, kPlotFrameWidth, kPlotFrameHeight},  // the condition's
      {56, 52, 528, 284},                                                  // the comparison's
  };
  struct Case {
    std::string label;
    std::vector<PlotRow> plot;
    // Strict bounds: a limit of 3 allows two points at most, which is what a straight reference
    // line needs.
    std::size_t cutPoints;  // fewer than these
    std::size_t refPoints;
  };
  std::vector<Case> cases;
  for (int seed = 0; seed < 60; ++seed) {
    // Smooth rises of many shapes, some in steps, most with a jump.
    Case c{"generated, seed " + std::to_string(seed), {}, 400, 3};
    unsigned state = 12345u + static_cast<unsigned>(seed) * 7919u;
    // A small generator with fixed seeds, so each run draws the same curves. The unsigned product
    // wraps at 32 bits by definition, and the upper 24 bits divided by 2^24 give a number from 0
    // up to but not including 1.
    const auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return static_cast<double>(state >> 8) / 16777216.0;
    };
    const double jump = seed % 3 == 0 ? 0.0 : 30.0 * next();
    const int jumpAt = static_cast<int>(1000 * next());
    for (int i = 0; i < 1000; ++i) {
      // The exponent grows from 0.3 to about 1.28 over the seeds, so the rises go from steep at
      // the start to slightly hollow.
      const double smooth = 20.0 + 60.0 * std::pow(i / 1000.0, 0.3 + seed / 60.0);
      const double steps = seed % 4 == 1 ? std::floor(smooth / 5.0) * 5.0 : smooth;
      // The reference is linear in the row and larger than any CuT delay here, so it sets the
      // range and no CuT row is clamped.
      c.plot.push_back({i * 100.0 / 1000.0, steps + (i >= jumpAt ? jump : 0.0), 90.0 + i * 0.05});
    }
    cases.push_back(std::move(c));
  }
  Case rise{"a smooth rise with a jump in the middle, and a straight line", {}, 200, 3};
  Case sine{"a curve of steps and a smooth one", {}, 200, 200};
  for (int i = 0; i < 1000; ++i) {
    const double p = i / 10.0;
    rise.plot.push_back(
        {p, 20.0 + 60.0 * std::sqrt(i / 1000.0) + (i >= 600 ? 15.0 : 0.0), 100.0 + i * 0.05});
    sine.plot.push_back({p, std::floor(p / 7.0) * 3.0, 40.0 + 30.0 * std::sin(p / 30.0)});
  }
  cases.push_back(std::move(rise));
  cases.push_back(std::move(sine));
  // 0.2 px left out, and up to 0.05 px of rounding on either axis.
  const double tolerance = 0.2 + std::hypot(0.05, 0.05);
  for (const Frame& frame : frames) {
    for (const Case& c : cases) {
      const double end = plotRangeEnd(largestPlotDelay(c.plot));
      const LinearScale x{0.0, end, frame.left, frame.left + frame.width};
      // Pixels count downwards, so 0 % lies at the frame's foot and 100 % at its top.
      const LinearScale y{0.0, 100.0, frame.top + frame.height, frame.top};
      const std::vector<Point> cut = plotCurve(c.plot, &PlotRow::cut, x, y);
      const std::vector<Point> ref = plotCurve(c.plot, &PlotRow::refPlusMargin, x, y);
      const std::string label = c.label + " on a frame " + std::to_string(frame.width) + " wide";
      for (const PlotRow& row : c.plot) {
        // The expected place is computed directly, not through the scales x and y, so a mistake in
        // LinearScale cannot cancel itself out.
        const double atY = frame.top + frame.height - row.percent / 100.0 * frame.height;
        EXPECT_LE(distanceToPolyline(frame.left + row.cut / end * frame.width, atY, cut), tolerance)
            << label << " at " << row.percent;
        EXPECT_LE(distanceToPolyline(frame.left + row.refPlusMargin / end * frame.width, atY, ref),
                  tolerance)
            << label << " at " << row.percent;
      }
      EXPECT_LT(cut.size(), c.cutPoints) << label;
      EXPECT_LT(ref.size(), c.refPoints) << label;
    }
  }
}

// Sets only the CuT's delays and the insertions; the reference and the other operations keep the
// type's defaults, which is why the tests expect no bars in the second lane.
TimelineBucket bucket(double cutMin, double cutMax, double inserted) {
  TimelineBucket result;
  result.hasCut = true;
  result.cutMin = cutMin;
  result.cutMax = cutMax;
  result.inserted = inserted;
  return result;
}

// The frame is 884 px wide from x = 56 and 200 px high from y = 48; the
// lanes' feet lie at y = 264, 276 and 288. Each case's delays run from 0 to
// 40 ms, so that delay d lies at 248 - d / 42 * 200.
TEST(TimelineGeometry, EdgesBandsBarsAndTheLargestDelay) {
  // Holds reference delays but no CuT delays, so it must part the CuT's band while its place on
  // the time axis stays.
  TimelineBucket gap;
  gap.hasRef = true;
  gap.refMin = 10.0;
  gap.refMax = 40.0;
  const struct {
    const char* label;
    std::vector<TimelineBucket> buckets;
    std::vector<long> edges;
    // Each outline runs along the tops from left to right and back along the bottoms. 30 ms lies
    // at 248 - 30 / 42 * 200 = 105.1 px, thus 1051. At 40 ms top and bottom coincide at 575, so
    // the bottom moves to 585 to leave 1 px to see.
    std::vector<std::vector<Point>> cutBand;
    long barWidth;
    // Each bar stands at its bucket's middle, (560 + 4980) / 2 = 2770, on the lane's foot. The
    // largest count gets the height 120, but 1 beside 3 gets 60 and not 40: heights are not
    // proportional to counts. A count of 0 has no bar.
    std::vector<OperationBar> inserted;
    std::optional<Point> largest;
  } cases[] = {
      {"a band from 20 to 30 ms, then one at 40 ms, thin but 1 px high",
       {bucket(20.0, 30.0, 1.0), bucket(40.0, 40.0, 3.0)},
       {560, 4980, 9400},
       {{{560, 1051},
         {4980, 1051},
         {4980, 575},
         {9400, 575},
         {9400, 585},
         {4980, 585},
         {4980, 1528},
         {560, 1528}}},
       4420,
       {{2770, 2640, 60}, {7190, 2640, 120}},
       Point{7190, 575}},
      {"a bucket without frames parts the band; equal tops and bottoms run on",
       {bucket(20.0, 30.0, 0.0), bucket(20.0, 30.0, 0.0), gap, bucket(40.0, 40.0, 2.0)},
       {560, 2770, 4980, 7190, 9400},
       {{{560, 1051}, {4980, 1051}, {4980, 1528}, {560, 1528}},
        {{7190, 575}, {9400, 575}, {9400, 585}, {7190, 585}}},
       2210,
       {{8295, 2640, 120}},
       Point{7190, 575}},
  };
  for (const auto& c : cases) {
    Timeline timeline;
    timeline.start = 0.0;
    timeline.end = 10.0;
    timeline.buckets = c.buckets;
    timeline.largestCut = 40.0;
    timeline.largestCutTime = 7.5;
    const TimelineGeometry geometry = timelineGeometry(timeline);
    EXPECT_EQ(geometry.low, 0.0) << c.label;
    // 1.05 times the largest delay of 40 ms; the low end stays at 0 although the smallest CuT
    // delay is 20.
    EXPECT_EQ(geometry.high, 42.0) << c.label;
    EXPECT_EQ(geometry.edges, c.edges) << c.label;
    EXPECT_EQ(geometry.cutBand, c.cutBand) << c.label;
    EXPECT_EQ(geometry.lanes[0].barWidth, c.barWidth) << c.label;
    EXPECT_EQ(geometry.lanes[0].bars, c.inserted) << c.label;
    EXPECT_TRUE(geometry.lanes[1].bars.empty()) << c.label;
    EXPECT_EQ(geometry.largestCut, c.largest) << c.label;
    EXPECT_EQ(valuesOf(geometry.timeTicks), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
        << c.label;
    EXPECT_EQ(positionsOf(geometry.timeTicks).at(1), 1444) << c.label;
    EXPECT_EQ(valuesOf(geometry.delayTicks), (std::vector<double>{0, 10, 20, 30, 40})) << c.label;
    EXPECT_EQ(positionsOf(geometry.delayTicks), (std::vector<long>{2480, 2004, 1528, 1051, 575}))
        << c.label;
  }
}

// Each absurd number in every place of a timeline at once: the ranges stay
// positive and finite, every mark within reach of the canvas.
TEST(TimelineGeometry, DrawsAbsurdNumbersWithinReachAndNothingWithoutBuckets) {
  const double huge = std::numeric_limits<double>::max();
  for (const double value : {kNan, kInf, -kInf, huge, -huge, 0.0}) {
    Timeline timeline;
    // Negating the end gives a range that is reversed, empty (for 0) or, for the largest doubles,
    // wider than a double can hold.
    timeline.start = value;
    timeline.end = -value;
    timeline.buckets.assign(
        3, TimelineBucket{true, value, -value, true, -value, value, value, 1.0, 0.0});
    timeline.largestCut = value;
    timeline.largestCutTime = -value;
    const TimelineGeometry geometry = timelineGeometry(timeline);
    EXPECT_LT(geometry.start, geometry.end) << value;
    EXPECT_LT(geometry.low, geometry.high) << value;
    // Two finite ends are not enough: from -huge to huge the width itself overflows, and positions
    // are divided by it.
    EXPECT_TRUE(std::isfinite(geometry.end - geometry.start)) << value;
    EXPECT_TRUE(std::isfinite(geometry.high - geometry.low)) << value;
    std::vector<Point> points;
    for (const auto* band : {&geometry.cutBand, &geometry.refBand}) {
      for (const std::vector<Point>& outline : *band) {
        points.insert(points.end(), outline.begin(), outline.end());
      }
    }
    if (geometry.largestCut) points.push_back(*geometry.largestCut);
    for (const Point& point : points) {
      // A million px either way: wider than the frame, but it rules out coordinates that grow with
      // the input.
      EXPECT_LE(std::abs(point.x), 10000000) << value;
      EXPECT_LE(std::abs(point.y), 10000000) << value;
    }
    for (const OperationLane& lane : geometry.lanes) {
      for (const OperationBar& bar : lane.bars) {
        EXPECT_LE(bar.height, 10 * kTimelineLaneHeight) << value;
        EXPECT_GT(bar.height, 0) << value;
      }
    }
  }
  Timeline empty;
  // A largest delay alone, without buckets, must not bring forth edges, bands or bars.
  empty.largestCut = 5.0;
  const TimelineGeometry geometry = timelineGeometry(empty);
  EXPECT_TRUE(geometry.edges.empty());
  EXPECT_TRUE(geometry.cutBand.empty());
  EXPECT_TRUE(geometry.refBand.empty());
  EXPECT_TRUE(geometry.lanes[0].bars.empty());
}

}  // namespace
}  // namespace jbmcheck::campaign
