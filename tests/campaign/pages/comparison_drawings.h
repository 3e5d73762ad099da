// Made-up drawings of a condition for the tests of the comparison's page and
// its charts: a delay distribution of 1,000 rows and a timeline of 300
// buckets, simple enough to compute what they give by hand.
#pragma once

#include <vector>

#include "campaign/pages/comparison_charts.h"

namespace jbmcheck::testing_support {

// Rows at 0.0, 0.1, ... 99.9 %, the CuT's delay `cut` plus a quarter of the
// percent, the reference's `ref` plus a tenth of it.
inline std::vector<campaign::PlotRow> plotOf(double cut, double ref) {
  std::vector<campaign::PlotRow> rows;
  for (int k = 0; k < 1000; ++k) {
    const double p = k / 10.0;
    rows.push_back({p, cut + p / 4.0, ref + p / 10.0});
  }
  return rows;
}

// Buckets from `start` to `end` of CuT delays from `cut` to at most `cut` + 6
// and reference delays from 90 to 95 ms, without operations.
inline campaign::Timeline timelineOf(double start, double end, double cut) {
  campaign::Timeline timeline;
  timeline.start = start;
  timeline.end = end;
  for (int k = 0; k < 300; ++k) {
    timeline.buckets.push_back({true, cut, cut + k % 7, true, 90.0, 95.0, 0, 0, 0});
  }
  return timeline;
}

}  // namespace jbmcheck::testing_support
