/*
 * Draws two SVG charts that compare one condition of two campaigns, appending the markup to the
 * caller's string. pairAxes runs first: it scans both sides for shared ranges, which the two
 * append functions turn into LinearScale maps, so that equal values land in equal places for
 * either side. A timeline goes through timelineColumns, which gathers its buckets into a fixed
 * number of columns, and appendBand then strokes a bar per column. SVG paints in document order,
 * so grids are appended before data and frames after it. Either side may be null or lack its plot
 * or timeline.
 */
#include "campaign/pages/comparison_charts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "campaign/pages/chart_geometry.h"
#include "campaign/pages/page_markup.h"
#include "campaign/records/visible_text.h"
#include "explain/records.h"

namespace jbmcheck::campaign {

namespace {

// The delay distributions' canvas and frame, in px: across, then upright.
constexpr int kDistributionsWidth = 600;
constexpr int kDistributionsLeft = 56;
// 600 - 56 - 16 = 528 px.
constexpr int kDistributionsFrameWidth = kDistributionsWidth - kDistributionsLeft - 16;
constexpr int kDistributionsHeight = 384;
constexpr int kDistributionsTop = 52;
// 384 - 52 - 48 = 284 px, so 10 % is 28.4 px high. The 48 px below the frame hold the tick labels,
// 16 px under it, and the axis title.
constexpr int kDistributionsFrameHeight = kDistributionsHeight - kDistributionsTop - 48;
// A wish, not a count: axisTicks picks a round step that gives about this many.
constexpr int kDelayTicks = 8;
constexpr double kCriterionPercent = 90.0;
// The timelines' canvas: two panels of one width, one above the other.
constexpr int kTimelinesWidth = 720;
constexpr int kTimelinesLeft = 56;
constexpr int kTimelinesFrameWidth = kTimelinesWidth - kTimelinesLeft - 16;
constexpr int kTimelinesHeight = 356;
constexpr int kPanelHeight = 110;
// Indexed by panel in the same order as kSideNames. The panels span 60 to 170 and 196 to 306; the
// gap between them holds the lower panel's side name at 190, so a change of kPanelHeight has to
// move the second top too.
constexpr int kPanelTops[] = {60, 196};
constexpr int kTimeTicks = 10;
constexpr int kPanelDelayTicks = 4;
constexpr std::size_t kTimelineColumns = 120;
// 648 / 120 = 5.4 px; without the cast the division would be a whole-number one and give 5,
// leaving the columns short of the frame's right edge.
constexpr double kColumnWidth = static_cast<double>(kTimelinesFrameWidth) / kTimelineColumns;
// A span's band is at least this high, in px, so that a span whose delays
// are all one value still shows.
constexpr double kThinnestBand = 1.0;
// The timelines' delay axis reaches this factor beyond the highest delay.
constexpr double kHeadroom = 1.05;
// A longer name is cut in a drawing's title; the section's heading has it all.
constexpr std::size_t kTitleCodePoints = 60;

std::string pxText(double px) { return tenthsText(tenthsOf(px)); }

// The smallest and the largest of the ranges added.
struct Extent {
  // Tells an empty extent from one that really holds 0: the first range added replaces the zeros
  // below instead of being merged with them, so 40 to 200 does not become 0 to 200.
  bool any = false;
  double low = 0.0;
  double high = 0.0;

  void add(double from, double to) {
    low = any ? std::min(low, from) : from;
    high = any ? std::max(high, to) : to;
    any = true;
  }
};

// Compares exactly and row by row. Lists of different lengths are unequal, and a row holding NaN
// equals nothing, itself included, so such references count as different and both get drawn.
bool sameReference(const std::vector<PlotRow>& a, const std::vector<PlotRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlotRow& p, const PlotRow& q) {
    return p.percent == q.percent && p.refPlusMargin == q.refPlusMargin;
  });
}

// The legend along the top of a drawing: a mark and a label each, a label
// taking 6.5 px a character (12 px system-ui takes some 6.4): the four of a
// pair whose references differ fit the plot's width.
struct LegendEntry {
  const char* mark;  // the class of its mark
  const char* label;
};

void appendLegend(std::string& out, const std::vector<LegendEntry>& entries, int y) {
  out += "<g class=\"legend\">";
  int left = kDistributionsLeft;
  for (const LegendEntry& entry : entries) {
    // The stroke is 18 px long and lies 4 px above the text's baseline, near the middle of the
    // letters. The label is written as it stands, without escaping, so it must hold no markup
    // characters.
    out += "<path class=\"" + std::string(entry.mark) + "\" d=\"M" + std::to_string(left) + " " +
           std::to_string(y - 4) + "h18\"/><text x=\"" + std::to_string(left + 24) + "\" y=\"" +
           std::to_string(y) + "\">" + entry.label + "</text>";
    // 24 px for the mark and its gap, 6.5 px a character in whole-number arithmetic, then 12 px of
    // space. "CuT, baseline" has 13 bytes: 24 + 84 + 12 = 120. With all four entries the marks
    // start at 56, 163, 335 and 455, and the last label ends near 570 of 600. The size is in
    // bytes, which equals characters only for ASCII labels.
    left += 24 + 13 * static_cast<int>(std::string_view(entry.label).size()) / 2 + 12;
  }
  out += "</g>\n";
}

// One side's timeline in its panel: per column a stroke as wide as the
// column from its smallest to its largest delay, the reference's under the
// CuT's; a stroke a column takes half the bytes of a rectangle.
void appendBand(std::string& out, const char* band, const std::vector<TimelineBucket>& columns,
                const LinearScale& y, bool TimelineBucket::*has, double TimelineBucket::*low,
                double TimelineBucket::*high) {
  std::string d;
  // The position comes from the index alone, so `columns` must hold kTimelineColumns entries,
  // empty ones included.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const TimelineBucket& column = columns[k];
    if (!(column.*has) || !std::isfinite(column.*low) || !std::isfinite(column.*high)) continue;
    // The axis is upright: the largest delay has the smallest y, so the stroke starts there and
    // runs downwards.
    const double top = y.at(column.*high);
    // A stroke spreads evenly to both sides of its path, hence the column's middle: column 0 is
    // drawn at 56 + 2.7 = 58.7 and covers 56 to 61.4.
    appendPathPoint(
        d, 'M',
        {tenthsOf(kTimelinesLeft + kColumnWidth * (static_cast<double>(k) + 0.5)), tenthsOf(top)});
    d += 'v';
    appendTenths(d, tenthsOf(std::max(y.at(column.*low) - top, kThinnestBand)));
  }
  // Without a drawable column no path is written, rather than one with empty data.
  if (d.empty()) return;
  out += "<path class=\"";
  out += band;
  out += "\" stroke-width=\"" + pxText(kColumnWidth) + "\" d=\"" + d + "\"/>\n";
}

// Accepts a null side, and has to hold before `side->timeline` is dereferenced.
bool hasBuckets(const ConditionDrawing* drawing) {
  return drawing != nullptr && drawing->timeline && !drawing->timeline->buckets.empty();
}

// A panel of the timelines: the grid of both axes, the delay's labels, and
// the side's bands, or a word where it has none.
void appendPanel(std::string& out, int panel, const ConditionDrawing* side, const PairAxes& axes,
                 const LinearScale& time, const std::vector<Tick>& timeTicks) {
  // `panel` is 0 or 1 and picks both the top and the side's name, so the caller must pass the side
  // that belongs to it.
  const std::string left = std::to_string(kTimelinesLeft);
  const std::string right = std::to_string(kTimelinesLeft + kTimelinesFrameWidth);
  const int top = kPanelTops[panel];
  const int bottom = top + kPanelHeight;
  // The foot is given first, so that low delays lie at the bottom. The casts are needed because
  // braces refuse to narrow an int that is not a constant to double.
  const LinearScale delay{axes.delay.low, axes.delay.high, static_cast<double>(bottom),
                          static_cast<double>(top)};
  out += "<g class=\"panel\" data-side=\"";
  out += kSideNames[panel];
  out += "\">\n<text class=\"side\" x=\"" + left + "\" y=\"" + std::to_string(top - 6) + "\">" +
         kSideNames[panel] + "</text>\n";
  std::string grid;
  std::string labels;
  for (const Tick& tick : timeTicks) {
    grid += 'M';
    appendTenths(grid, tick.at);
    grid += ' ' + std::to_string(top) + 'V' + std::to_string(bottom);
  }
  // Grid lines use the tick's place, already in tenths of a px; the label maps the value again
  // because its 4 px shift down, which centres the digits on the line, is in px.
  for (const Tick& tick : ticksOf(delay, kPanelDelayTicks)) {
    grid += "M" + left + " " + tenthsText(tick.at) + "H" + right;
    labels += "<text class=\"y\" x=\"" + std::to_string(kTimelinesLeft - 6) + "\" y=\"" +
              pxText(delay.at(tick.value) + 4.0) + "\">" + printed("%g", tick.value) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n" + labels + "\n";
  if (hasBuckets(side)) {
    // Gathered over the range of the shared time axis, not the timeline's own, so that column k
    // covers the same seconds in both panels and agrees with the ticks.
    const std::vector<TimelineBucket> columns =
        timelineColumns(*side->timeline, time.low, time.high, kTimelineColumns);
    appendBand(out, "ref", columns, delay, &TimelineBucket::hasRef, &TimelineBucket::refMin,
               &TimelineBucket::refMax);
    appendBand(out, "cut", columns, delay, &TimelineBucket::hasCut, &TimelineBucket::cutMin,
               &TimelineBucket::cutMax);
  } else {
    // A side that is there but has no buckets reads differently from one whose campaign lacks the
    // condition.
    out += "<text class=\"no-timeline x\" x=\"" +
           pxText(kTimelinesLeft + kTimelinesFrameWidth / 2.0) + "\" y=\"" +
           std::to_string(top + kPanelHeight / 2 + 4) + "\">" +
           (side ? "no timeline" : "not in this campaign") + "</text>\n";
  }
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + std::to_string(top) + "\" width=\"" +
         std::to_string(kTimelinesFrameWidth) + "\" height=\"" + std::to_string(kPanelHeight) +
         "\"/>\n</g>\n";
}

}  // namespace

// Values that are not finite are passed over, as one of them would spoil the range for both sides.
// Where nothing usable is found, the time and delay axes keep their default of 0 to 1.
PairAxes pairAxes(const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  double largest = 0.0;
  Extent times;
  Extent delays;
  const auto addDelays = [&](bool has, double low, double high) {
    if (has && std::isfinite(low) && std::isfinite(high)) delays.add(low, high);
  };
  for (const ConditionDrawing* drawing : {baseline, candidate}) {
    if (drawing == nullptr) continue;
    // Taken before the check for buckets, so that a side with plot data but no timeline still
    // counts towards the distributions' axis.
    largest = std::max(largest, largestPlotDelay(drawing->plot));
    if (!hasBuckets(drawing)) continue;
    const Timeline& timeline = *drawing->timeline;
    if (std::isfinite(timeline.start) && std::isfinite(timeline.end)) {
      times.add(timeline.start, timeline.end);
    }
    for (const TimelineBucket& bucket : timeline.buckets) {
      addDelays(bucket.hasCut, bucket.cutMin, bucket.cutMax);
      addDelays(bucket.hasRef, bucket.refMin, bucket.refMax);
    }
  }
  PairAxes axes;
  axes.delayEnd = plotRangeEnd(largest);
  if (times.any) {
    // A range without extent is widened to one second, since a scale needs its high above its low:
    // 12 to 12 becomes 12 to 13.
    axes.time = {times.low, times.high > times.low ? times.high : times.low + 1.0};
  }
  if (delays.any) {
    // Zero stays on the axis unless delays go below it: 40 to 200 ms gives an axis from 0 to 210.
    axes.delay.low = std::min(0.0, delays.low);
    // Only a positive top gets headroom: -20 times 1.05 is -21, which would put the axis's end
    // below the highest delay. The cap keeps the product finite for a delay near the largest
    // double.
    const double high = delays.high > 0.0
                            ? std::min(delays.high * kHeadroom, std::numeric_limits<double>::max())
                            : delays.high;
    // Delays that are all 0 would give an axis from 0 to 0; it becomes 0 to 1.
    axes.delay.high = high > axes.delay.low ? high : axes.delay.low + 1.0;
  }
  return axes;
}

std::vector<TimelineBucket> timelineColumns(const Timeline& timeline, double start, double end,
                                            std::size_t columns) {
  std::vector<TimelineBucket> gathered(columns);
  const std::size_t buckets = timeline.buckets.size();
  if (buckets == 0) return gathered;
  // A bucket's width follows from the timeline's own start and end, which may cover less than the
  // `start` to `end` being divided into columns.
  const double span = (timeline.end - timeline.start) / static_cast<double>(buckets);
  for (std::size_t k = 0; k < buckets; ++k) {
    const TimelineBucket& bucket = timeline.buckets[k];
    const double middle = timeline.start + (static_cast<double>(k) + 0.5) * span;
    // A bucket goes whole to the column of its middle. With 240 buckets over 0 to 60 s and 120
    // columns over 0 to 120 s, buckets 4 to 7 have middles from 1.125 to 1.875 and share column 1.
    // Columns that no middle falls in stay without delays and draw nothing.
    TimelineBucket& column = gathered[bucketIndex(start, end, columns, middle)];
    if (bucket.hasCut) {
      // The flag still tells whether an earlier bucket filled this column, so it may be set only
      // after both extremes are updated; set sooner, the first bucket would be merged with the
      // column's initial values.
      column.cutMin = column.hasCut ? std::min(column.cutMin, bucket.cutMin) : bucket.cutMin;
      column.cutMax = column.hasCut ? std::max(column.cutMax, bucket.cutMax) : bucket.cutMax;
      column.hasCut = true;
    }
    if (bucket.hasRef) {
      column.refMin = column.hasRef ? std::min(column.refMin, bucket.refMin) : bucket.refMin;
      column.refMax = column.hasRef ? std::max(column.refMax, bucket.refMax) : bucket.refMax;
      column.hasRef = true;
    }
    // Each bucket is added to exactly one column, so the columns' sums come to the timeline's
    // totals.
    column.inserted += bucket.inserted;
    column.removed += bucket.removed;
    column.late += bucket.late;
  }
  return gathered;
}

void appendPairDistributions(std::string& out, const std::string& name, const PairAxes& axes,
                             const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const LinearScale x{0.0, axes.delayEnd, kDistributionsLeft,
                      kDistributionsLeft + kDistributionsFrameWidth};
  // From 336 at 0 % up to 52 at 100 %; the criterion's 90 % lies at 336 - 255.6 = 80.4.
  const LinearScale y{0.0, 100.0, kDistributionsTop + kDistributionsFrameHeight, kDistributionsTop};
  const std::string left = std::to_string(kDistributionsLeft);
  const std::string right = std::to_string(kDistributionsLeft + kDistributionsFrameWidth);
  const std::string top = std::to_string(kDistributionsTop);
  const std::string bottom = std::to_string(kDistributionsTop + kDistributionsFrameHeight);
  // The title element carries the full name, while the visible text is cut to fit.
  out += "<svg class=\"distributions\" viewBox=\"0 0 " + std::to_string(kDistributionsWidth) + " " +
         std::to_string(kDistributionsHeight) + "\" width=\"" +
         std::to_string(kDistributionsWidth) + "\" height=\"" +
         std::to_string(kDistributionsHeight) + "\" role=\"img\">\n<title>delay distributions of " +
         htmlText(name) + "</title>\n<text class=\"title\" x=\"" + left + "\" y=\"18\">" +
         cutNameHtml(name, kTitleCodePoints) + "</text>\n";
  std::string grid;
  std::string labels;
  for (const Tick& tick : ticksOf(x, kDelayTicks)) {
    const std::string at = tenthsText(tick.at);
    grid += "M" + at + " " + top + "V" + bottom;
    labels += "<text class=\"x\" x=\"" + at + "\" y=\"" +
              std::to_string(kDistributionsTop + kDistributionsFrameHeight + 16) + "\">" +
              printed("%g", tick.value) + "</text>";
  }
  for (int percent = 0; percent <= 100; percent += 10) {
    const std::string at = pxText(y.at(percent));
    grid += "M" + left + " " + at + "H" + right;
    labels += "<text class=\"y\" x=\"" + std::to_string(kDistributionsLeft - 6) + "\" y=\"" +
              pxText(y.at(percent) + 4.0) + "\">" + std::to_string(percent) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n" + labels + "\n";
  out += "<path class=\"criterion\" d=\"M" + left + " " + pxText(y.at(kCriterionPercent)) + "H" +
         right + "\"/>\n";
  // The reference is the candidate's; the baseline's is drawn too where it
  // is another (inputs that differ, or a condition of one side only).
  const ConditionDrawing* reference = candidate && !candidate->plot.empty() ? candidate : baseline;
  // Both plots must have rows: where the candidate has none, `reference` is already the
  // baseline's, and this would draw the same curve twice.
  const bool baselineReference = baseline && candidate && !baseline->plot.empty() &&
                                 !candidate->plot.empty() &&
                                 !sameReference(baseline->plot, candidate->plot);
  // Filled as the curves are appended, so that its entries follow their order. The references go
  // first and are overlaid by the CuT curves, the candidate's on top.
  std::vector<LegendEntry> legend;
  if (reference) {
    appendPolyline(out, "ref", plotCurve(reference->plot, &PlotRow::refPlusMargin, x, y));
    legend.push_back({"ref", "Ref + 60 ms"});
  }
  if (baselineReference) {
    appendPolyline(out, "ref-baseline", plotCurve(baseline->plot, &PlotRow::refPlusMargin, x, y));
    legend.push_back({"ref-baseline", "Ref + 60 ms, baseline"});
  }
  if (baseline && !baseline->plot.empty()) {
    appendPolyline(out, "cut-baseline", plotCurve(baseline->plot, &PlotRow::cut, x, y));
    legend.push_back({"cut-baseline", "CuT, baseline"});
  }
  if (candidate && !candidate->plot.empty()) {
    appendPolyline(out, "cut-candidate", plotCurve(candidate->plot, &PlotRow::cut, x, y));
    legend.push_back({"cut-candidate", "CuT, candidate"});
  }
  // Under rotate(-90) a point (x, y) lands at (y, -x), so the upright title's x is the negated
  // height of the frame's middle: (-194, 16) shows at 16 across and 194 down.
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kDistributionsFrameWidth) + "\" height=\"" +
         std::to_string(kDistributionsFrameHeight) + "\"/>\n<text class=\"x\" x=\"" +
         pxText(kDistributionsLeft + kDistributionsFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kDistributionsHeight - 6) +
         "\">delay (ms)</text>\n<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         pxText(-(kDistributionsTop + kDistributionsFrameHeight / 2.0)) +
         "\" y=\"16\">percent</text>\n";
  appendLegend(out, legend, 38);
  out += "</svg>\n";
}

void appendPairTimelines(std::string& out, const std::string& name, const PairAxes& axes,
                         const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const LinearScale time{axes.time.low, axes.time.high, kTimelinesLeft,
                         kTimelinesLeft + kTimelinesFrameWidth};
  out += "<svg class=\"timelines\" viewBox=\"0 0 " + std::to_string(kTimelinesWidth) + " " +
         std::to_string(kTimelinesHeight) + "\" width=\"" + std::to_string(kTimelinesWidth) +
         "\" height=\"" + std::to_string(kTimelinesHeight) +
         "\" role=\"img\">\n<title>delay timelines of " + htmlText(name) +
         "</title>\n<text class=\"title\" x=\"" + std::to_string(kTimelinesLeft) + "\" y=\"18\">" +
         cutNameHtml(name, kTitleCodePoints) + ": delay over media time</text>\n";
  // Computed once for both panels and the axis below them, so that grid lines and labels line up.
  const std::vector<Tick> timeTicks = ticksOf(time, kTimeTicks);
  appendPanel(out, 0, baseline, axes, time, timeTicks);
  appendPanel(out, 1, candidate, axes, time, timeTicks);
  // The time axis is labelled only under the lower panel, whose foot is at 196 + 110 = 306.
  const int axisTop = kPanelTops[1] + kPanelHeight;
  std::string ticks;
  std::string labels;
  for (const Tick& tick : timeTicks) {
    const std::string at = tenthsText(tick.at);
    ticks += "M" + at + " " + std::to_string(axisTop) + "v5";
    labels += "<text class=\"x\" x=\"" + at + "\" y=\"" + std::to_string(axisTop + 18) + "\">" +
              printed("%g", tick.value) + "</text>";
  }
  // The upright title is centred over both panels together: (60 + 196 + 110) / 2 = 183, halfway
  // between 60 and 306.
  out += "<path class=\"ticks\" d=\"" + ticks + "\"/>\n" + labels + "\n<text class=\"x\" x=\"" +
         pxText(kTimelinesLeft + kTimelinesFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kTimelinesHeight - 6) +
         "\">media time (s)</text>\n<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         pxText(-(kPanelTops[0] + kPanelTops[1] + kPanelHeight) / 2.0) +
         "\" y=\"16\">delay (ms)</text>\n";
  // Placed by fixed offsets, with filled keys instead of strokes, so a longer label means moving
  // the entries after it by hand. All three entries appear even where a side has no timeline.
  out +=
      "<g class=\"legend\"><rect class=\"key ref\" x=\"" + std::to_string(kTimelinesLeft) +
      "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" + std::to_string(kTimelinesLeft + 16) +
      "\" y=\"38\">Ref + 60 ms, min to max</text><rect class=\"key cut-baseline\" x=\"" +
      std::to_string(kTimelinesLeft + 210) + "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" +
      std::to_string(kTimelinesLeft + 226) +
      "\" y=\"38\">CuT, baseline</text><rect class=\"key cut-candidate\" x=\"" +
      std::to_string(kTimelinesLeft + 350) + "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" +
      std::to_string(kTimelinesLeft + 366) + "\" y=\"38\">CuT, candidate</text></g>\n</svg>\n";
}

}  // namespace jbmcheck::campaign
