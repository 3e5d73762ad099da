// trend.csv and trend.json: the trend's lines (trend.h) as a table, one row
// per line, and whole, with every line's values per build and the pass rates
// per label value (docs/formats.md, "trend.csv and trend.json"). Pure
// functions of the trend: the same history gives the same bytes from either
// store.
#pragma once

#include <string>

#include "campaign/history/trend.h"

namespace jbmcheck::campaign {

// The columns of trend.csv after "line", "name" and one per label.
inline constexpr const char* kTrendCsvColumns[] = {
    "inputsChanged", "builds",         "firstBuild",    "lastBuild",      "latestOutcome",
    "latestReserve", "latestJicoRate", "lastPass",      "firstFailure",   "largestStepMs",
    "stepFrom",      "stepTo",         "reserveFallMs", "jicoRisePoints", "drifted"};

std::string renderTrendCsv(const Trend& trend);
std::string renderTrendJson(const Trend& trend);

// The texts of a line's facts, as trend.csv and the page give them: a build
// index's label ("" for none), a delta in ms ("%+.1f") or JICO points
// ("%+f").
std::string buildText(const Trend& trend, const std::optional<std::size_t>& build);
std::string deltaMsText(double delta);
std::string deltaPointsText(double delta);

}  // namespace jbmcheck::campaign
