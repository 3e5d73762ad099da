// Where the condition page's two charts put their marks, as numbers: the
// scales, ticks and points of the delay distribution plot and of the delay
// timeline, apart from the markup that draws them (condition_page.cpp).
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
  // The curves through the rows with finite numbers, with every point left
  // out that lies within 0.2 px of the line through the kept ones.
  std::vector<Point> cut;
  std::vector<Point> ref;
  std::optional<ReserveMark> reserveMark;  // where `reserveAt` is given and finite
};

// REQUIRES: nothing of `plot`; any numbers give a drawing within reach of
// the canvas.
// Ticks at a step of 1, 2 or 5 times a power of ten, about `about` of them
// from `low` to `high`; just both ends where the range is too small for a
// step. Also the comparison's charts' axes.
std::vector<double> axisTicks(double low, double high, int about);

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
  OperationLane lanes[kTimelineLanes];
  std::optional<Point> largestCut;  // where it and its time are finite
};

// REQUIRES: nothing of `timeline`; an absurd number is clamped far outside
// the canvas and NaN put at 0.
TimelineGeometry timelineGeometry(const Timeline& timeline);

}  // namespace jbmcheck::campaign
