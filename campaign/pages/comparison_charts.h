// The two charts of a pair of conditions on the comparison's page, one
// condition of each campaign compared (campaign/compare/comparison_page.h
// writes the rest of the page and says what scripts can rely on in them):
// the delay distributions of both sides on one plot, and their delay
// timelines in two panels on the same axes. Their scales, ticks and curves
// are those of the condition's page (chart_geometry.h); what is the
// comparison's own is here: the axes both sides share, the timelines'
// columns and the markup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The sides in the order every output of a comparison names them.
inline constexpr const char* kSideNames[] = {"baseline", "candidate"};

// What the page draws of one condition of one side.
struct ConditionDrawing {
  std::vector<PlotRow> plot;         // empty when it has no plot data
  std::optional<Timeline> timeline;  // none when it has no diagnostics
};

// A range of values an axis shows, `low` below `high`.
struct AxisRange {
  double low = 0.0;
  double high = 1.0;
};

// The axes both sides of a pair are drawn on, computed before any markup.
struct PairAxes {
  // The distributions' delay axis, from 0 to plotRangeEnd of the largest
  // finite delay of the curves of both sides.
  double delayEnd = 1.0;
  // The timelines' media time axis: from the earlier start to the later end
  // of both timelines.
  AxisRange time;
  // Their delay axis: from the smaller of 0 and the lowest delay of both to
  // 1.05 times the highest.
  AxisRange delay;
};

// A side without the condition is nullptr.
PairAxes pairAxes(const ConditionDrawing* baseline, const ConditionDrawing* candidate);

// The timeline's buckets gathered into `columns` spans of equal width over
// [start, end): each column holds the extremes of the buckets whose middle
// falls in it (one before the start in the first, one at or past the end in
// the last) and the sum of their operations, so that no peak is lost.
// REQUIRES: columns > 0.
std::vector<TimelineBucket> timelineColumns(const Timeline& timeline, double start, double end,
                                            std::size_t columns);

// Appends svg.distributions: the CuT delay distributions of the sides that
// have plot data and the reference + 60 ms (the candidate's, and the
// baseline's too where it is another), titled by the pair's `name`.
void appendPairDistributions(std::string& out, const std::string& name, const PairAxes& axes,
                             const ConditionDrawing* baseline, const ConditionDrawing* candidate);

// Appends svg.timelines: the baseline's panel above the candidate's, each
// with its bands of the reference and the CuT per column, or a word where
// that side has no timeline.
void appendPairTimelines(std::string& out, const std::string& name, const PairAxes& axes,
                         const ConditionDrawing* baseline, const ConditionDrawing* candidate);

}  // namespace jbmcheck::campaign
