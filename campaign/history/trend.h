// The trend of a history (history_store.h): each condition followed across
// the builds by its name and labels, a new line where its inputs changed,
// with where it last passed and first failed since (the range to bisect), its
// largest step change, its drift over the last builds, and the pass rate per
// label value. Plain records; trend_exports.h and trend_page.h write them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "campaign/history/history_records.h"

namespace jbmcheck::campaign {

struct TrendSettings {
  std::size_t last = 0;  // only the last N builds; 0: all of them
  // Only the conditions with each of these labels (name, value).
  std::vector<std::pair<std::string, std::string>> labels;
  // The drift gate: a reserve that fell by more than `driftMs` ms, or a JICO
  // rate that rose by more than `jicoDriftPoints` points, over the last
  // `over` builds.
  std::optional<double> driftMs;
  std::optional<double> jicoDriftPoints;
  std::size_t over = 0;
};

// A line's value in one build.
struct TrendPoint {
  std::size_t build = 0;  // index into Trend::builds
  std::string outcome;    // outcomeWord
  std::string status;
  std::optional<double> reserve;
  std::optional<double> jicoRate;
  std::string noteKinds;
};

// A step change: the reserve from one point of a line to the next.
struct TrendStep {
  std::size_t from = 0;  // build indices
  std::size_t to = 0;
  double deltaMs = 0.0;  // the later minus the earlier
};

struct TrendLine {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;
  // The inputs the line was checked with: another profile, netSim trace or
  // SID file starts a new line, marked `inputsChanged`.
  std::string profileSha256;
  std::string netsimSha256;
  std::string sidSha256;
  bool inputsChanged = false;
  std::vector<TrendPoint> points;  // by build, at most one per build
  // The last build where it passed, and the first where it did not since
  // (none while it passes in its latest build): the range to bisect.
  std::optional<std::size_t> lastPass;
  std::optional<std::size_t> firstFailure;
  std::optional<TrendStep> largestStep;  // the largest change of the reserve, either way
  // Over the gate's window, for a line in the latest build: how far the
  // reserve fell (the first minus the last of its values there) and the JICO
  // rate rose (the last minus the first); and whether either is beyond its
  // threshold.
  std::optional<double> reserveFallMs;
  std::optional<double> jicoRisePoints;
  bool drifted = false;
};

// The pass rate of the lines with one value of a label, per build.
struct PassRate {
  std::string label;
  std::string value;
  std::vector<std::size_t> passed;  // per build
  std::vector<std::size_t> total;   // per build
};

struct Trend {
  std::vector<std::string> builds;      // in the order they were first recorded
  std::vector<std::string> labelNames;  // of the lines, in the order first seen
  std::vector<TrendLine> lines;         // by name, labels and first build
  std::vector<PassRate> passRates;      // by label, then value in the order first seen
};

// The trend of `campaigns` (in the order they were recorded) under
// `settings`. A build recorded by several campaigns (shards, or a rerun)
// takes each condition's value from the latest campaign that holds it.
Trend computeTrend(const std::vector<HistoryCampaign>& campaigns, const TrendSettings& settings);

}  // namespace jbmcheck::campaign
