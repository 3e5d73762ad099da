// Where the charts of the pages put their marks, as numbers: the scales,
// ticks and curves that the condition's page and the comparison's page
// (comparison_charts.h) draw alike, and the whole geometry of the condition
// page's delay distribution plot and delay timeline, apart from the markup
// that draws them (condition_page.cpp).
// Every coordinate is in tenths of a px from the canvas's top left corner:
// precise enough for any screen, and whole numbers compare exactly when
// points are merged, so that the same results give the same page.
#pragma once

#include <optional>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

struct Point {
  long x = 0;
  long y = 0;
  bool operator==(const Point&) const = default;
};

// A tick of an axis: its value and where it lies along the axis (x on a
// horizontal axis, y on an upright one), in tenths of a px.
struct Tick {
  double value = 0.0;
  long at = 0;
  bool operator==(const Tick&) const = default;
};

// A coordinate in tenths of a px. An absurd number is clamped far outside
// the canvas and NaN put at 0, so that it fits a long.
long tenthsOf(double px);

// A linear map of the values from `low` to `high` onto the px from `from` to
// `to` (`to` lies before `from` on an upright axis), a value beyond the range
// drawn at its nearer end. A range as wide as doubles go (-1e308 to 1e308)
// maps as any other; where `high` is not above `low`, and for NaN, every
// value is drawn at `from`.
struct LinearScale {
  double low = 0.0;
  double high = 1.0;
  double from = 0.0;
  double to = 1.0;

  double at(double value) const;
};

// Ticks at a step of 1, 2 or 5 times a power of ten, about `about` of them
// from `low` to `high`; just both ends where the range is too small for a
// step, or gives none.
std::vector<double> axisTicks(double low, double high, int about);

// The ticks of axisTicks(scale.low, scale.high, about), each where `scale`
// puts it.
std::vector<Tick> ticksOf(const LinearScale& scale, int about);

// The largest finite delay of both curves of `plot`, or 0 where none is
// above 0.
double largestPlotDelay(const std::vector<PlotRow>& plot);

// Where the delay distributions' x range ends, as the checker's gnuplot
// script has it: 1.05 times the largest delay drawn (of both sides, on the
// comparison's page), finite; 1 where that is not above 0.
double plotRangeEnd(double largestDelay);

// A curve of the delay distributions: through the rows of `plot` whose
// `delay` and percent are finite, the delay on `x` and the percent on `y`,
// with every point left out that lies within 0.2 px of the line through the
// kept ones. The condition's page and the comparison's draw their curves so.
std::vector<Point> plotCurve(const std::vector<PlotRow>& plot, double PlotRow::*delay,
                             const LinearScale& x, const LinearScale& y);

// The plot's canvas and the frame of its drawing area, in px.
inline constexpr int kPlotWidth = 640;
inline constexpr int kPlotHeight = 400;
inline constexpr int kPlotFrameLeft = 56;
inline constexpr int kPlotFrameTop = 36;
inline constexpr int kPlotFrameWidth = kPlotWidth - kPlotFrameLeft - 20;
inline constexpr int kPlotFrameHeight = kPlotHeight - kPlotFrameTop - 52;

// Where the reserve was set, on the distributions: at its quantile's height,
// from the CuT's delay to the reference's + 60 ms (leftwards where the CuT
// lies beyond the reference).
struct ReserveMark {
  long y = 0;
  long from = 0;
  long to = 0;
  bool operator==(const ReserveMark&) const = default;
};

// The delay distributions as the checker's gnuplot script draws them: delay
// on x from 0 to 1.05 times the largest delay of both curves, percent on y.
struct PlotGeometry {
  double xRangeEnd = 1.0;          // ms at the frame's right edge
  std::vector<Tick> delayTicks;    // along x
  std::vector<Tick> percentTicks;  // along y, one per 10 %
  long criterionY = 0;             // the line at the delay criterion's 90 %
  std::vector<Point> cut;          // the curves, as plotCurve draws them
  std::vector<Point> ref;
  std::optional<ReserveMark> reserveMark;  // where `reserveAt` is given and finite
};

// REQUIRES: nothing of `plot`; any numbers give a drawing within reach of
// the canvas.
PlotGeometry plotGeometry(const std::vector<PlotRow>& plot, const ReserveQuantile* reserveAt);

// The delay timeline's canvas, its delay area and below that its strip of
// JICO operations, one lane per kind (inserted, removed, late), in px.
inline constexpr int kTimelineWidth = 960;
inline constexpr int kTimelineHeight = 336;
inline constexpr int kTimelineLeft = 56;
inline constexpr int kTimelineTop = 48;
inline constexpr int kTimelineFrameWidth = kTimelineWidth - kTimelineLeft - 20;
inline constexpr int kTimelineDelayHeight = 200;
inline constexpr int kTimelineLaneHeight = 12;
inline constexpr int kTimelineLanes = 3;
inline constexpr int kTimelineStripTop = kTimelineTop + kTimelineDelayHeight + 4;
inline constexpr int kTimelineStripBottom =
    kTimelineStripTop + kTimelineLanes * kTimelineLaneHeight;

// A bar of a lane: up from `foot` by `height` at `x`.
struct OperationBar {
  long x = 0;
  long foot = 0;
  long height = 0;
  bool operator==(const OperationBar&) const = default;
};

// The operations of one kind: a bar per bucket that has any, as wide as the
// bucket (at least 1 px), the higher the more operations, the bucket with the
// most filling the lane and none lower than a quarter of it.
struct OperationLane {
  long barWidth = 0;
  std::vector<OperationBar> bars;
};

// One delay's band per bucket: whether the bucket has it, and its top and
// bottom (0 where it has none), at least 1 px apart.
struct BandColumns {
  std::vector<bool> drawn;
  std::vector<long> tops;
  std::vector<long> bottoms;
};

// The outline of each run of drawn buckets of `columns`, `edges` the x of
// each bucket's left edge and then the last one's right: its corners in
// order from the run's top left, clockwise, those where the outline goes on
// straight left out. The condition page's script (condition.js) draws the
// bands from the columns by the same steps. None where the sizes disagree.
std::vector<std::vector<Point>> bandOutlines(const BandColumns& columns,
                                             const std::vector<long>& edges);

struct TimelineGeometry {
  double start = 0.0;            // s at the frame's left edge
  double end = 1.0;              // s at its right edge
  double low = 0.0;              // ms at the delay area's foot
  double high = 1.0;             // ms at its top
  std::vector<Tick> timeTicks;   // along x
  std::vector<Tick> delayTicks;  // along y
  std::vector<long> edges;       // x of each bucket's left edge, then the last one's right
  // A band per delay, from each bucket's smallest to its largest value (at
  // least 1 px high): the outline of each run of buckets with values, its
  // corners in order from the run's top left, clockwise.
  std::vector<std::vector<Point>> refBand;
  std::vector<std::vector<Point>> cutBand;
  BandColumns refColumns;  // what the bands are outlined from (bandOutlines)
  BandColumns cutColumns;
  OperationLane lanes[kTimelineLanes];
  std::optional<Point> largestCut;  // where it and its time are finite
};

// REQUIRES: nothing of `timeline`; an absurd number is clamped far outside
// the canvas and NaN put at 0.
TimelineGeometry timelineGeometry(const Timeline& timeline);

}  // namespace jbmcheck::campaign
