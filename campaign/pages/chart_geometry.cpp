#include "campaign/pages/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace jbmcheck::campaign {

namespace {

constexpr double kPercent = 100.0;

// A chart's scales: delay and percent on the plot, media time and delay on
// the timeline.
struct ChartScales {
  LinearScale x;  // across
  LinearScale y;  // upwards
};

ChartScales plotScale(const std::vector<PlotRow>& plot) {
  return {
      {0.0, plotRangeEnd(largestPlotDelay(plot)), kPlotFrameLeft, kPlotFrameLeft + kPlotFrameWidth},
      {0.0, kPercent, kPlotFrameTop + kPlotFrameHeight, kPlotFrameTop}};
}

// Adds `next` to a polyline, dropping the point before it where that lies on
// the straight way to `next`: the CDF's steps are long runs of points on one
// vertical, and dropping them as they come changes no pixel and leaves
// little for simplifiedCurve.
void addPoint(std::vector<Point>& points, Point next) {
  if (!points.empty() && points.back() == next) return;
  if (points.size() >= 2) {
    const Point& a = points[points.size() - 2];
    const Point& b = points.back();
    const long cross = (b.x - a.x) * (next.y - b.y) - (b.y - a.y) * (next.x - b.x);
    const long dot = (b.x - a.x) * (next.x - b.x) + (b.y - a.y) * (next.y - b.y);
    if (cross == 0 && dot > 0) {
      points.back() = next;
      return;
    }
  }
  points.push_back(next);
}

double squaredDistanceToSegment(Point point, Point from, Point to) {
  const double dx = static_cast<double>(to.x - from.x);
  const double dy = static_cast<double>(to.y - from.y);
  const double px = static_cast<double>(point.x - from.x);
  const double py = static_cast<double>(point.y - from.y);
  const double squaredLength = dx * dx + dy * dy;
  const double t =
      squaredLength == 0.0 ? 0.0 : std::clamp((px * dx + py * dy) / squaredLength, 0.0, 1.0);
  const double ex = px - t * dx;
  const double ey = py - t * dy;
  return ex * ex + ey * ey;
}

// A curve leaves out points that lie closer than this to the line drawn
// without them, in px: far below what a line of 1.4 px shows, and it takes a
// smooth curve of 1000 rows down to about a hundred points.
constexpr double kCurveTolerance = 0.2;

// The points of the curve that must stay for every point left out to lie
// within kCurveTolerance of the line through the kept ones (Douglas and
// Peucker's method, on a list of pending spans rather than by recursion).
std::vector<Point> simplifiedCurve(const std::vector<Point>& points) {
  if (points.size() <= 2) return points;
  const double tolerance = kCurveTolerance * 10.0;  // in tenths of a px, as the points
  std::vector<bool> kept(points.size(), false);
  kept.front() = true;
  kept.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> pending = {{0, points.size() - 1}};
  while (!pending.empty()) {
    const auto [first, last] = pending.back();
    pending.pop_back();
    double farthest = tolerance * tolerance;
    std::size_t split = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double distance = squaredDistanceToSegment(points[i], points[first], points[last]);
      if (distance > farthest) {
        farthest = distance;
        split = i;
      }
    }
    if (split == first) continue;
    kept[split] = true;
    pending.emplace_back(first, split);
    pending.emplace_back(split, last);
  }
  std::vector<Point> result;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (kept[i]) result.push_back(points[i]);
  }
  return result;
}

constexpr int kTimeTicks = 10;
constexpr int kTimelineDelayTicks = 5;
// The delay axis reaches this factor beyond the largest delay drawn, so that
// the largest one never lies on the frame.
constexpr double kTimelineHeadroom = 1.05;
// A band is at least this high, in tenths of a px: a bucket whose delays are
// all one value still shows.
constexpr long kThinnestBand = 10;
// A bucket's mark of operations is at least this share of its lane high, so
// that a single operation shows beside a burst of hundreds.
constexpr double kLowestEventMark = 0.25;

bool isDrawable(bool has, double low, double high) {
  return has && std::isfinite(low) && std::isfinite(high);
}

// The timeline's media time, and delays from 0 (or the smallest below it) to
// a little above the largest of both bands and the largest CuT delay; each
// range has a positive finite length.
ChartScales timelineScale(const Timeline& timeline) {
  ChartScales scale = {{0.0, 1.0, kTimelineLeft, kTimelineLeft + kTimelineFrameWidth},
                       {0.0, 1.0, kTimelineTop + kTimelineDelayHeight, kTimelineTop}};
  if (timeline.end > timeline.start && std::isfinite(timeline.end - timeline.start)) {
    scale.x.low = timeline.start;
    scale.x.high = timeline.end;
  }
  double low = 0.0;
  double high = 0.0;
  const auto widen = [&](double value) {
    low = std::min(low, value);
    high = std::max(high, value);
  };
  for (const TimelineBucket& bucket : timeline.buckets) {
    if (isDrawable(bucket.hasCut, bucket.cutMin, bucket.cutMax)) {
      widen(bucket.cutMin);
      widen(bucket.cutMax);
    }
    if (isDrawable(bucket.hasRef, bucket.refMin, bucket.refMax)) {
      widen(bucket.refMin);
      widen(bucket.refMax);
    }
  }
  if (std::isfinite(timeline.largestCut)) widen(timeline.largestCut);
  // low is at most 0 and high at least 0: low + span lies above low whenever
  // the span is positive.
  const double span = (high - low) * kTimelineHeadroom;
  if (span > 0.0 && std::isfinite(span)) {
    scale.y.low = low;
    scale.y.high = low + span;
  }
  return scale;
}

// Each bucket's extremes of one delay as the band draws them: its top and
// bottom over its whole span, so that no peak is lost however short.
BandColumns bandColumns(const Timeline& timeline, const ChartScales& scale,
                        bool TimelineBucket::*has, double TimelineBucket::*smallest,
                        double TimelineBucket::*largest) {
  const std::vector<TimelineBucket>& buckets = timeline.buckets;
  const long foot = 10L * (kTimelineTop + kTimelineDelayHeight);
  BandColumns columns;
  columns.drawn.assign(buckets.size(), false);
  columns.tops.assign(buckets.size(), 0);
  columns.bottoms.assign(buckets.size(), 0);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const TimelineBucket& bucket = buckets[i];
    if (!isDrawable(bucket.*has, bucket.*smallest, bucket.*largest)) continue;
    columns.drawn[i] = true;
    long& top = columns.tops[i];
    long& bottom = columns.bottoms[i];
    top = tenthsOf(scale.y.at(std::max(bucket.*smallest, bucket.*largest)));
    bottom = tenthsOf(scale.y.at(std::min(bucket.*smallest, bucket.*largest)));
    if (bottom - top < kThinnestBand) {
      bottom = std::min(top + kThinnestBand, foot);
      top = bottom - kThinnestBand;
    }
  }
  return columns;
}

OperationLane lane(int index, const Timeline& timeline, const std::vector<long>& edges,
                   double TimelineBucket::*count) {
  OperationLane lane;
  const double bucketWidth =
      static_cast<double>(kTimelineFrameWidth) / static_cast<double>(timeline.buckets.size());
  lane.barWidth = tenthsOf(std::max(1.0, bucketWidth));
  double most = 0.0;
  for (const TimelineBucket& bucket : timeline.buckets) {
    if (std::isfinite(bucket.*count)) most = std::max(most, bucket.*count);
  }
  if (!(most > 0.0)) return lane;
  const long foot = 10L * (kTimelineStripTop + (index + 1) * kTimelineLaneHeight);
  for (std::size_t i = 0; i < timeline.buckets.size(); ++i) {
    const double operations = timeline.buckets[i].*count;
    if (!(operations > 0.0) || !std::isfinite(operations)) continue;
    const double share = kLowestEventMark + (1.0 - kLowestEventMark) * (operations / most);
    lane.bars.push_back(
        {(edges[i] + edges[i + 1]) / 2, foot, std::lround(share * kTimelineLaneHeight * 10.0)});
  }
  return lane;
}

}  // namespace

long tenthsOf(double px) {
  // Farther out than any drawing, in px: where a coordinate from an absurd
  // number is clamped, so that it still fits a long.
  constexpr double kFarthestPx = 1.0e6;
  if (std::isnan(px)) return 0;
  return std::lround(std::clamp(px, -kFarthestPx, kFarthestPx) * 10.0);
}

std::vector<std::vector<Point>> bandOutlines(const BandColumns& columns,
                                             const std::vector<long>& edges) {
  const std::vector<bool>& drawn = columns.drawn;
  const std::vector<long>& tops = columns.tops;
  const std::vector<long>& bottoms = columns.bottoms;
  std::vector<std::vector<Point>> outlines;
  if (edges.size() != drawn.size() + 1 || tops.size() != drawn.size() ||
      bottoms.size() != drawn.size()) {
    return outlines;
  }
  for (std::size_t first = 0; first < drawn.size(); ++first) {
    if (!drawn[first]) continue;
    std::size_t last = first;
    while (last + 1 < drawn.size() && drawn[last + 1]) ++last;
    std::vector<Point>& outline = outlines.emplace_back();
    outline.push_back({edges[first], tops[first]});
    for (std::size_t i = first; i < last; ++i) {
      if (tops[i + 1] == tops[i]) continue;
      outline.push_back({edges[i + 1], tops[i]});
      outline.push_back({edges[i + 1], tops[i + 1]});
    }
    outline.push_back({edges[last + 1], tops[last]});
    outline.push_back({edges[last + 1], bottoms[last]});
    for (std::size_t i = last; i > first; --i) {
      if (bottoms[i - 1] == bottoms[i]) continue;
      outline.push_back({edges[i], bottoms[i]});
      outline.push_back({edges[i], bottoms[i - 1]});
    }
    outline.push_back({edges[first], bottoms[first]});
    first = last;
  }
  return outlines;
}

double LinearScale::at(double value) const {
  if (!(high > low)) return from;
  const double clamped = std::clamp(value, low, high);
  const double width = high - low;
  // The halves of a range as wide as doubles go do not overflow, as its
  // width does; the whole numbers are exact otherwise.
  const double fraction = std::isfinite(width)
                              ? (clamped - low) / width
                              : (clamped * 0.5 - low * 0.5) / (high * 0.5 - low * 0.5);
  return std::isnan(fraction) ? from : from + fraction * (to - from);
}

std::vector<double> axisTicks(double low, double high, int about) {
  const double rough = (high - low) / about;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double normalized = rough / magnitude;
  const double step = (normalized <= 1.0   ? 1.0
                       : normalized <= 2.0 ? 2.0
                       : normalized <= 5.0 ? 5.0
                                           : 10.0) *
                      magnitude;
  if (!std::isfinite(step) || step <= 0.0) return {low, high};
  const double first = std::ceil(low / step);
  std::vector<double> ticks;
  for (int i = 0; i <= 2 * about; ++i) {
    const double tick = (first + i) * step;
    if (tick > high) break;
    ticks.push_back(tick);
  }
  return ticks;
}

std::vector<Tick> ticksOf(const LinearScale& scale, int about) {
  std::vector<Tick> ticks;
  for (const double value : axisTicks(scale.low, scale.high, about)) {
    ticks.push_back({value, tenthsOf(scale.at(value))});
  }
  return ticks;
}

double largestPlotDelay(const std::vector<PlotRow>& plot) {
  double largest = 0.0;
  for (const PlotRow& row : plot) {
    if (std::isfinite(row.cut)) largest = std::max(largest, row.cut);
    if (std::isfinite(row.refPlusMargin)) largest = std::max(largest, row.refPlusMargin);
  }
  return largest;
}

double plotRangeEnd(double largestDelay) {
  // As in the checker's gnuplot script.
  constexpr double kXRangeFactor = 1.05;
  if (!(largestDelay > 0.0)) return 1.0;
  return std::min(largestDelay * kXRangeFactor, std::numeric_limits<double>::max());
}

std::vector<Point> plotCurve(const std::vector<PlotRow>& plot, double PlotRow::*delay,
                             const LinearScale& x, const LinearScale& y) {
  std::vector<Point> points;
  points.reserve(plot.size());
  for (const PlotRow& row : plot) {
    if (std::isfinite(row.*delay) && std::isfinite(row.percent)) {
      addPoint(points, {tenthsOf(x.at(row.*delay)), tenthsOf(y.at(row.percent))});
    }
  }
  return simplifiedCurve(points);
}

PlotGeometry plotGeometry(const std::vector<PlotRow>& plot, const ReserveQuantile* reserveAt) {
  // About this many ticks on the delay axis; the percent axis has one per
  // 10 %. The delay criterion compares the lower 90 percent of the
  // distributions.
  constexpr int kDelayTicks = 8;
  constexpr int kPercentTickStep = 10;
  constexpr double kCriterionPercent = 90.0;
  const ChartScales scale = plotScale(plot);
  PlotGeometry geometry;
  geometry.xRangeEnd = scale.x.high;
  geometry.delayTicks = ticksOf(scale.x, kDelayTicks);
  for (int percent = 0; percent <= 100; percent += kPercentTickStep) {
    geometry.percentTicks.push_back({static_cast<double>(percent), tenthsOf(scale.y.at(percent))});
  }
  geometry.criterionY = tenthsOf(scale.y.at(kCriterionPercent));
  geometry.cut = plotCurve(plot, &PlotRow::cut, scale.x, scale.y);
  geometry.ref = plotCurve(plot, &PlotRow::refPlusMargin, scale.x, scale.y);
  if (reserveAt != nullptr && std::isfinite(reserveAt->percent) && std::isfinite(reserveAt->cut) &&
      std::isfinite(reserveAt->refPlusMargin)) {
    geometry.reserveMark =
        ReserveMark{tenthsOf(scale.y.at(reserveAt->percent)), tenthsOf(scale.x.at(reserveAt->cut)),
                    tenthsOf(scale.x.at(reserveAt->refPlusMargin))};
  }
  return geometry;
}

TimelineGeometry timelineGeometry(const Timeline& timeline) {
  const ChartScales scale = timelineScale(timeline);
  TimelineGeometry geometry;
  geometry.start = scale.x.low;
  geometry.end = scale.x.high;
  geometry.low = scale.y.low;
  geometry.high = scale.y.high;
  geometry.timeTicks = ticksOf(scale.x, kTimeTicks);
  geometry.delayTicks = ticksOf(scale.y, kTimelineDelayTicks);
  const std::size_t count = timeline.buckets.size();
  if (count == 0) return geometry;
  geometry.edges.resize(count + 1);
  for (std::size_t i = 0; i <= count; ++i) {
    geometry.edges[i] = tenthsOf(
        kTimelineLeft + static_cast<double>(i) / static_cast<double>(count) * kTimelineFrameWidth);
  }
  geometry.refColumns = bandColumns(timeline, scale, &TimelineBucket::hasRef,
                                    &TimelineBucket::refMin, &TimelineBucket::refMax);
  geometry.cutColumns = bandColumns(timeline, scale, &TimelineBucket::hasCut,
                                    &TimelineBucket::cutMin, &TimelineBucket::cutMax);
  geometry.refBand = bandOutlines(geometry.refColumns, geometry.edges);
  geometry.cutBand = bandOutlines(geometry.cutColumns, geometry.edges);
  geometry.lanes[0] = lane(0, timeline, geometry.edges, &TimelineBucket::inserted);
  geometry.lanes[1] = lane(1, timeline, geometry.edges, &TimelineBucket::removed);
  geometry.lanes[2] = lane(2, timeline, geometry.edges, &TimelineBucket::late);
  if (std::isfinite(timeline.largestCut) && std::isfinite(timeline.largestCutTime)) {
    geometry.largestCut = Point{tenthsOf(scale.x.at(timeline.largestCutTime)),
                                tenthsOf(scale.y.at(timeline.largestCut))};
  }
  return geometry;
}

}  // namespace jbmcheck::campaign
