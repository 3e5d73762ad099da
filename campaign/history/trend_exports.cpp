/*
 * Writes a finished trend as CSV, with one row per line, and as JSON, which also holds each line's
 * points and the pass rates. Both renderers only read the trend and turn its build indices into
 * build names on the way out. Each line must have at least one point, as those from computeTrend
 * do. What a line lacks becomes an empty field in the CSV and null in the JSON.
 */
#include "campaign/history/trend_exports.h"

#include <nlohmann/json.hpp>

#include "campaign/conditions/csv.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// `text` is the formatter for the kind of value, so one helper serves both reserves and JICO
// rates.
std::string optionalText(const std::optional<double>& value, std::string (*text)(double)) {
  return value ? text(*value) : "";
}

// Both branches are spelled out as json because the two sides of the conditional need a common
// type. A missing value is null, which a reader can tell from a measured 0.
nlohmann::json optionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json optionalBuild(const Trend& trend, const std::optional<std::size_t>& build) {
  return build ? nlohmann::json(trend.builds[*build]) : nlohmann::json(nullptr);
}

}  // namespace

// The index must come from the same trend, as it is not checked against the number of builds.
std::string buildText(const Trend& trend, const std::optional<std::size_t>& build) {
  return build ? trend.builds[*build] : "";
}

// The sign is written for a gain as well: 12.34 gives "+12.3" and -3.5 gives "-3.5".
std::string deltaMsText(double delta) { return printed("%+.1f", delta); }
std::string deltaPointsText(double delta) { return printed("%+f", delta); }

std::string renderTrendCsv(const Trend& trend) {
  // The header has a column for each label name found in any line, so its width depends on the
  // trend. The fields of each row are pushed in this same order; a new column needs a name in
  // kTrendCsvColumns and a push at the matching place.
  std::vector<std::string> header = {"line", "name"};
  header.insert(header.end(), trend.labelNames.begin(), trend.labelNames.end());
  header.insert(header.end(), std::begin(kTrendCsvColumns), std::end(kTrendCsvColumns));
  std::string out = csvRecord(header);
  for (std::size_t k = 0; k < trend.lines.size(); ++k) {
    const TrendLine& line = trend.lines[k];
    std::vector<std::string> row = {std::to_string(k + 1), line.name};
    for (const std::string& label : trend.labelNames) {
      // A line without this label still gets a field, an empty one, or the later fields would slip
      // one column to the left.
      std::string value;
      for (const auto& [name, text] : line.labels) {
        if (name == label) value = text;
      }
      row.push_back(value);
    }
    // The last point is that of the line's own latest build, which may be older than the latest
    // build of the trend.
    const TrendPoint& latest = line.points.back();
    row.push_back(line.inputsChanged ? "yes" : "no");
    row.push_back(std::to_string(line.points.size()));
    row.push_back(trend.builds[line.points.front().build]);
    row.push_back(trend.builds[latest.build]);
    row.push_back(latest.outcome);
    row.push_back(optionalText(latest.reserve, reserveText));
    row.push_back(optionalText(latest.jicoRate, jicoRateText));
    row.push_back(buildText(trend, line.lastPass));
    row.push_back(buildText(trend, line.firstFailure));
    if (line.largestStep) {
      row.push_back(deltaMsText(line.largestStep->deltaMs));
      row.push_back(trend.builds[line.largestStep->from]);
      row.push_back(trend.builds[line.largestStep->to]);
    } else {
      // Three empty fields stand for the size, the start and the end of the step.
      row.insert(row.end(), {"", "", ""});
    }
    row.push_back(line.reserveFallMs ? printed("%.1f", *line.reserveFallMs) : "");
    row.push_back(optionalText(line.jicoRisePoints, jicoRateText));
    row.push_back(line.drifted ? "yes" : "no");
    out += csvRecord(row);
  }
  return out;
}

std::string renderTrendJson(const Trend& trend) {
  nlohmann::json json;
  json["format"] = "jbmcheck-trend";
  // The order of these assignments does not show in the output: nlohmann::json keeps the keys of
  // an object sorted.
  json["version"] = 1;
  json["builds"] = trend.builds;
  json["labelNames"] = trend.labelNames;
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t k = 0; k < trend.lines.size(); ++k) {
    const TrendLine& line = trend.lines[k];
    nlohmann::json entry;
    // Counted from 1, as in the CSV, so one number names the same line in both files.
    entry["line"] = k + 1;
    entry["name"] = line.name;
    nlohmann::json labels = nlohmann::json::object();
    for (const auto& [name, value] : line.labels) labels[name] = value;
    entry["labels"] = labels;
    entry["inputs"] = {
        {"profile", line.profileSha256}, {"netsim", line.netsimSha256}, {"sid", line.sidSha256}};
    entry["inputsChanged"] = line.inputsChanged;
    entry["lastPass"] = optionalBuild(trend, line.lastPass);
    entry["firstFailure"] = optionalBuild(trend, line.firstFailure);
    if (line.largestStep) {
      entry["largestStep"] = {{"deltaMs", line.largestStep->deltaMs},
                              {"from", trend.builds[line.largestStep->from]},
                              {"to", trend.builds[line.largestStep->to]}};
    } else {
      entry["largestStep"] = nullptr;
    }
    entry["reserveFallMs"] = optionalNumber(line.reserveFallMs);
    entry["jicoRisePoints"] = optionalNumber(line.jicoRisePoints);
    entry["drifted"] = line.drifted;
    nlohmann::json points = nlohmann::json::array();
    // Only builds in which the line has a point appear here, so a reader must match points by
    // their build name and not by position. The arrays of the pass rates, in contrast, have one
    // element for each build.
    for (const TrendPoint& point : line.points) {
      points.push_back({{"build", trend.builds[point.build]},
                        {"outcome", point.outcome},
                        {"status", point.status},
                        {"reserve", optionalNumber(point.reserve)},
                        {"jicoRate", optionalNumber(point.jicoRate)},
                        {"notes", point.noteKinds}});
    }
    entry["points"] = std::move(points);
    lines.push_back(std::move(entry));
  }
  json["lines"] = std::move(lines);
  nlohmann::json rates = nlohmann::json::array();
  for (const PassRate& rate : trend.passRates) {
    rates.push_back({{"label", rate.label},
                     {"value", rate.value},
                     {"passed", rate.passed},
                     {"total", rate.total}});
  }
  json["passRates"] = std::move(rates);
  // Indents by one space and leaves UTF-8 as it is. The `replace` handler puts U+FFFD in place of
  // invalid bytes, where the default would throw and lose the whole export over one bad name.
  return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace jbmcheck::campaign
