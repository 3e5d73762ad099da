/*
 * Renders a trend as static HTML: an index with a table of all lines, and one page per line with
 * two charts and a table of its points. Each value curve starts as a series with one slot per
 * build, NaN where there is no value, which sparkPoints scales into a box and appendFailMarks
 * walks again to place the dots. Lengths are whole tenths of a px until they are written. Index
 * rows and line pages link to each other through the line's index in the trend, so both must be
 * rendered from the same trend.
 */
#include "campaign/history/trend_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "campaign/history/trend_exports.h"
#include "campaign/pages/page_assets.h"
#include "campaign/pages/page_markup.h"
#include "campaign/records/visible_text.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// The trend's own style, after the campaign's page and table styles.
constexpr std::string_view kTrendCss =
    "svg.spark{display:block;width:132px;height:28px}"
    "svg.spark polyline{fill:none;stroke-width:1.4}"
    "svg.spark .reserve{stroke:#1a56b0}svg.spark .jico{stroke:#9a5b00}"
    "svg.spark .rate{stroke:var(--passed)}svg.spark .fail{fill:var(--failed)}"
    "svg.chart{display:block;max-width:100%;height:auto}"
    "svg.chart polyline{fill:none;stroke-width:1.6}svg.chart .reserve{stroke:#1a56b0}"
    "svg.chart .jico{stroke:#9a5b00}svg.chart .frame{fill:none;stroke:#222}"
    "svg.chart text{font-size:12px;fill:#333}svg.chart .fail{fill:var(--failed)}"
    ".bisect{font-weight:600;color:var(--failed)}.changed{color:var(--error);font-weight:600}"
    "#trend tr[data-outcome=failed] th a,#trend tr[data-outcome=error] th a{color:var(--failed)}"
    "#trend tr[data-outcome=failed] th,#trend tr[data-outcome=error] th{border-left-color:var("
    "--failed)}#trend tr[data-drifted=yes] th{border-left-color:var(--error)}"
    "tr[data-drifted=yes] td.fall{color:var(--failed);font-weight:600}\n";

// The 132 by 28 px that the spark rule in kTrendCss sets, so the drawing is shown unscaled.
constexpr long kSparkWidth = 1320;  // tenths of a px
constexpr long kSparkHeight = 280;

// Widens [low, high] to the finite ones of `values`; left as it is where
// there are none.
void finiteRange(const std::vector<double>& values, double& low, double& high) {
  for (const double v : values) {
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
}

// The points of `values` (one per build, NaN where none) scaled into a box
// of `width` by `height` tenths of a px, the smallest value at the bottom.
std::vector<Point> sparkPoints(const std::vector<double>& values, std::size_t builds, long width,
                               long height, long pad) {
  // Starting from an inverted infinite range lets the first finite value set both ends. If low is
  // still infinite afterwards, there is nothing to draw.
  double low = INFINITY;
  double high = -INFINITY;
  finiteRange(values, low, high);
  std::vector<Point> points;
  if (!std::isfinite(low)) return points;
  // Equal values have no span to divide by; they are drawn as a level curve at half height.
  const double span = high > low ? high - low : 1.0;
  for (std::size_t b = 0; b < values.size(); ++b) {
    // A build without a value adds no point, so the curve runs straight from its neighbour on one
    // side to that on the other. The x position still counts the missing build. appendFailMarks
    // relies on this same skipping.
    if (!std::isfinite(values[b])) continue;
    // The first build is at the left edge and the last at the right; a single build is put in the
    // middle, which also avoids dividing by 0.
    const double x = builds > 1 ? double(b) / double(builds - 1) : 0.5;
    const double y = high > low ? (values[b] - low) / span : 0.5;
    // In a 1320 by 280 box with a pad of 30, the middle one of three builds is at 30 + 630 = 660,
    // that is 66 px. SVG counts y downwards, hence the subtraction: the smallest value lies at 250
    // and the largest at 30.
    points.push_back(Point{pad + std::lround(x * double(width - 2 * pad)),
                           height - pad - std::lround(y * double(height - 2 * pad))});
  }
  return points;
}

// The reserve or the JICO rate of a line as one slot per build. NaN marks both a build without the
// line and a point without the value.
std::vector<double> series(const Trend& trend, const TrendLine& line, bool reserve) {
  std::vector<double> values(trend.builds.size(), NAN);
  for (const TrendPoint& point : line.points) {
    const std::optional<double>& v = reserve ? point.reserve : point.jicoRate;
    if (v) values[point.build] = *v;
  }
  return values;
}

void appendSvgOpen(std::string& out, const char* cls, long width, long height) {
  out += "<svg class=\"";
  out += cls;
  out += "\" viewBox=\"0 0 ";
  appendTenths(out, width);
  out += ' ';
  appendTenths(out, height);
  out += "\" role=\"img\">";
}

// A dot of radius `radius` at each point of a build where the line did not
// pass (`failed`); `points` are those of the finite `values`, in order.
void appendFailMarks(std::string& out, const std::vector<double>& values,
                     const std::vector<bool>& failed, const std::vector<Point>& points,
                     const char* radius) {
  // Counts the finite values passed so far, which is the index into `points`. For the values 5,
  // NaN, 7 the dot of build 2 is at points[1]. It must advance for passed builds too, and a failed
  // build without a value gets no dot.
  std::size_t at = 0;
  for (std::size_t b = 0; b < values.size(); ++b) {
    if (!std::isfinite(values[b])) continue;
    if (failed[b]) {
      out += "<circle class=\"fail\" r=\"";
      out += radius;
      out += "\" cx=\"";
      appendTenths(out, points[at].x);
      out += "\" cy=\"";
      appendTenths(out, points[at].y);
      out += "\"/>";
    }
    ++at;
  }
}

// A sparkline of `values`, with a dot at each build where the line did not
// pass (`failed`).
void appendSpark(std::string& out, const char* curve, const std::vector<double>& values,
                 const std::vector<bool>& failed, const std::string& label) {
  appendSvgOpen(out, "spark", kSparkWidth, kSparkHeight);
  // The label holds names from the recorded conditions, so it goes through appendHtmlText like
  // other text.
  out += "<title>";
  appendHtmlText(out, label);
  out += "</title>";
  // The pad of 3 px leaves room for the dots of radius 2 at the edges of the box.
  const std::vector<Point> points =
      sparkPoints(values, values.size(), kSparkWidth, kSparkHeight, 30);
  appendPolyline(out, curve, points);
  appendFailMarks(out, values, failed, points, "2");
  out += "</svg>";
}

// Builds in which the line has no point stay false; they have no value to mark either.
std::vector<bool> failedBuilds(const Trend& trend, const TrendLine& line) {
  std::vector<bool> failed(trend.builds.size(), false);
  for (const TrendPoint& point : line.points) failed[point.build] = point.outcome != "passed";
  return failed;
}

// The text is escaped but the class is not, so `cls` should be a literal.
void appendCell(std::string& out, const std::string& text, const char* cls = nullptr) {
  out += cls != nullptr ? std::string("<td class=\"") + cls + "\">" : "<td>";
  appendHtmlText(out, text);
  out += "</td>";
}

// The tag stays open until the number has been added to it. A missing value adds none, which keeps
// it apart from a real 0.
void appendNumberCell(std::string& out, const std::optional<double>& value, const std::string& text,
                      const char* cls = "num") {
  out += "<td class=\"";
  out += cls;
  out += '"';
  if (value) appendDataValue(out, *value);
  out += '>';
  appendHtmlText(out, text);
  out += "</td>";
}

// Gives "a=1, b=2" for two labels and an empty text for none.
std::string labelsLine(const TrendLine& line) {
  std::string text;
  for (const auto& [name, value] : line.labels) {
    text += (text.empty() ? "" : ", ") + name + "=" + value;
  }
  return text;
}

void appendPassRates(std::string& out, const Trend& trend) {
  // Without labels there are no rates, and the whole section is left out.
  if (trend.passRates.empty()) return;
  out +=
      "<section id=\"pass-rates\">\n<h2>Pass rate per label value</h2>\n<table "
      "class=\"rates\">\n<thead><tr><th>label</th><th>value</th><th>over the builds</th><th "
      "class=\"num\">latest</th><th class=\"num\">lowest</th></tr></thead>\n<tbody>\n";
  for (const PassRate& rate : trend.passRates) {
    std::vector<double> values(trend.builds.size(), NAN);
    // The sparkline needs a flag for each build, but a rate has no failed builds, so no dots are
    // drawn.
    std::vector<bool> none(trend.builds.size(), false);
    double lowest = INFINITY;
    for (std::size_t b = 0; b < values.size(); ++b) {
      // A build in which no line had this label value has no rate. Leaving it NaN avoids dividing
      // by 0 and keeps it from counting as 0 %. Otherwise 3 passed of 4 gives 75.
      if (rate.total[b] == 0) continue;
      values[b] = 100.0 * double(rate.passed[b]) / double(rate.total[b]);
      lowest = std::min(lowest, values[b]);
    }
    out += "<tr><td>";
    appendHtmlText(out, rate.label);
    out += "</td><td>";
    appendHtmlText(out, rate.value);
    out += "</td><td>";
    appendSpark(out, "rate", values, none, rate.label + "=" + rate.value);
    out += "</td>";
    // Goes back to the last build that has a rate, so "latest" may be older than the trend's
    // latest build. It is shown as a fraction such as 3/4, while the lowest is a percentage.
    std::size_t last = values.size();
    while (last > 0 && !std::isfinite(values[last - 1])) --last;
    const std::string latest =
        last > 0 ? printed("%zu/%zu", rate.passed[last - 1], rate.total[last - 1]) : "";
    appendCell(out, latest, "num");
    appendCell(out, std::isfinite(lowest) ? printed("%.1f%%", lowest) : "", "num");
    out += "</tr>\n";
  }
  out += "</tbody></table>\n</section>\n";
}

}  // namespace

// Index 42 gives conditions/000042.html. The index counts from 0, whereas the exports number the
// lines from 1.
std::string trendLinePageName(std::size_t index) { return printed("conditions/%06zu.html", index); }

std::string renderTrendIndex(const Trend& trend) {
  std::string out;
  // kTrendCss comes last because it builds on the page's styles: it uses the colours --passed,
  // --failed and --error without defining them.
  appendPageHead(out, "Trend of the campaigns",
                 {assets::kPageCss, assets::kTableCss, assets::kIndexCss, kTrendCss},
                 assets::kTableJs);
  std::size_t failing = 0;
  std::size_t drifted = 0;
  for (const TrendLine& line : trend.lines) {
    // firstFailure is set exactly when the line's latest point did not pass, so this counts the
    // lines failing in their own latest build.
    failing += line.firstFailure ? 1 : 0;
    drifted += line.drifted ? 1 : 0;
  }
  out += "<h1>Trend of the campaigns</h1>\n<p class=\"sub\">";
  appendInteger(out, trend.builds.size());
  out += trend.builds.size() == 1 ? " build" : " builds";
  if (!trend.builds.empty()) {
    out += ", ";
    appendHtmlText(out, trend.builds.front());
    out += " to ";
    appendHtmlText(out, trend.builds.back());
  }
  out += "</p>\n<ul class=\"counts\"><li id=\"count-lines\"><a href=\"#table\"><b>";
  appendInteger(out, trend.lines.size());
  out += "</b>lines</a></li><li id=\"count-failed\"><a href=\"#table\"><b>";
  appendInteger(out, failing);
  out += "</b>failing now</a></li><li id=\"count-drifted\"><a href=\"#table\"><b>";
  appendInteger(out, drifted);
  out += "</b>drifted</a></li></ul>\n";
  appendPassRates(out, trend);

  out += "<section id=\"table\">\n<h2>Conditions</h2>\n";
  // The table's header row and the div closed further down are not opened in this function, so
  // they depend on this call.
  appendPagedTableStart(out, "trend");
  // The headings and the cells of each row below must keep the same order and number, 13 of each.
  // The two sparkline columns have plain headers, without a key.
  appendHeading(out, "name", false, "condition");
  appendHeading(out, "labels", false, "labels");
  appendHeading(out, "outcome", false, "latest");
  appendHeading(out, "reserve", true, "reserve (ms)");
  out += "<th>reserve over the builds</th>";
  appendHeading(out, "jicoRate", true, "JICO rate (%)");
  out += "<th>JICO rate over the builds</th>";
  appendHeading(out, "lastPass", false, "last passed");
  appendHeading(out, "firstFailure", false, "first failed since");
  appendHeading(out, "step", true, "largest step (ms)");
  appendHeading(out, "stepBetween", false, "between");
  appendHeading(out, "fall", true, "reserve fall (ms)");
  appendHeading(out, "jicoRise", true, "JICO rise (pp)");
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t k = 0; k < trend.lines.size(); ++k) {
    const TrendLine& line = trend.lines[k];
    const TrendPoint& latest = line.points.back();
    // The id is the target of the link back from the line's page. The two data attributes are what
    // the rules in kTrendCss select on to colour a failed or drifted row.
    out += "<tr id=\"row-";
    appendInteger(out, k);
    out += "\" data-line=\"";
    appendInteger(out, k);
    out += "\" data-outcome=\"";
    out += htmlText(latest.outcome);
    out += "\" data-drifted=\"";
    out += line.drifted ? "yes" : "no";
    out += "\"><th><a href=\"";
    out += trendLinePageName(k);
    out += "\">";
    out += nameHtml(line.name);
    out += "</a>";
    if (line.inputsChanged) out += " <span class=\"changed\">(inputs changed)</span>";
    out += "</th>";
    appendCell(out, labelsLine(line));
    appendCell(out, latest.outcome, "outcome");
    appendNumberCell(out, latest.reserve, latest.reserve ? reserveText(*latest.reserve) : "");
    // Worked out once and used for both sparklines, so a failed build is marked in each curve that
    // has a value there.
    const std::vector<bool> failed = failedBuilds(trend, line);
    out += "<td>";
    appendSpark(out, "reserve", series(trend, line, true), failed, "reserve of " + line.name);
    out += "</td>";
    appendNumberCell(out, latest.jicoRate, latest.jicoRate ? jicoRateText(*latest.jicoRate) : "");
    out += "<td>";
    appendSpark(out, "jico", series(trend, line, false), failed, "JICO rate of " + line.name);
    out += "</td>";
    appendCell(out, buildText(trend, line.lastPass), "last-pass");
    // The extra class colours the build only if there is a failure to bisect.
    appendCell(out, buildText(trend, line.firstFailure),
               line.firstFailure ? "first-failure bisect" : "first-failure");
    if (line.largestStep) {
      appendNumberCell(out, line.largestStep->deltaMs, deltaMsText(line.largestStep->deltaMs),
                       "num step");
      appendCell(out,
                 trend.builds[line.largestStep->from] + " \xE2\x86\x92 " +  // U+2192
                     trend.builds[line.largestStep->to],
                 "step-between");
    } else {
      // Both cells are written even without a step, to keep the later ones under their headings.
      out += "<td class=\"num step\"></td><td class=\"step-between\"></td>";
    }
    appendNumberCell(out, line.reserveFallMs,
                     line.reserveFallMs ? printed("%.1f", *line.reserveFallMs) : "", "num fall");
    appendNumberCell(out, line.jicoRisePoints,
                     line.jicoRisePoints ? jicoRateText(*line.jicoRisePoints) : "", "num rise");
    out += "</tr>\n";
  }
  out += "</tbody></table>\n</div>\n</section>\n</body>\n</html>\n";
  return out;
}

// `index` must be below the number of lines; it is not checked. It is the same index that
// renderTrendIndex puts into the row ids and the page names.
std::string renderTrendLinePage(const Trend& trend, std::size_t index) {
  const TrendLine& line = trend.lines[index];
  std::string out;
  appendPageHead(out, cutNameHtml(line.name, 80) + " \xE2\x80\x93 trend",  // U+2013
                 {assets::kPageCss, assets::kTableCss, kTrendCss}, {});
  // The page lies one directory below the index, hence the "../".
  out += "<p><a href=\"../index.html#row-";
  appendInteger(out, index);
  out += "\">\xE2\x86\x90 all conditions</a></p>\n<h1>";  // U+2190
  out += nameHtml(line.name);
  out += "</h1>\n<dl>\n";
  appendFact(out, "labels", htmlText(labelsLine(line)));
  appendFact(out, "profile", hashHtml(line.profileSha256));
  appendFact(out, "netSim trace", hashHtml(line.netsimSha256));
  if (!line.sidSha256.empty()) appendFact(out, "SID file", hashHtml(line.sidSha256));
  if (line.inputsChanged) {
    appendFact(out, "inputs",
               "<span class=\"changed\">changed: a new line from its first build</span>");
  }
  appendFact(out, "last passed", htmlText(buildText(trend, line.lastPass)));
  appendFact(out, "first failed since",
             "<span class=\"bisect\">" + htmlText(buildText(trend, line.firstFailure)) + "</span>");
  if (line.largestStep) {
    appendFact(out, "largest step",
               htmlText(deltaMsText(line.largestStep->deltaMs) + " ms from " +
                        trend.builds[line.largestStep->from] + " to " +
                        trend.builds[line.largestStep->to]));
  }
  out += "</dl>\n<h2>Over the builds</h2>\n";
  const std::vector<bool> failed = failedBuilds(trend, line);
  // The flag picks the series, the caption and the number format; the word is the CSS class of the
  // curve.
  const std::pair<const char*, bool> charts[] = {{"reserve", true}, {"jico", false}};
  for (const auto& [curve, reserve] : charts) {
    constexpr long kWidth = 6400;
    constexpr long kHeight = 1400;
    appendSvgOpen(out, "chart", kWidth, kHeight);
    out += "<text x=\"8\" y=\"14\">";
    out += reserve ? "delay reserve (ms)" : "JICO rate (%)";
    // The viewBox is 640 by 140 px. The offset of half a px keeps the whole 1 px stroke of the
    // frame inside it.
    out += "</text><rect class=\"frame\" x=\"0.5\" y=\"0.5\" width=\"639\" height=\"139\"/>";
    const std::vector<double> values = series(trend, line, reserve);
    // The pad of 20 px keeps the curve between y 20 and 120, clear of the captions at 14 and 134.
    const std::vector<Point> points = sparkPoints(values, values.size(), kWidth, kHeight, 200);
    // The scale: the largest value at the top of the curve, the smallest at
    // its bottom.
    double low = INFINITY;
    // This is the same range that sparkPoints finds, so the two figures are the values at the top
    // and the bottom of the curve. Without a finite value no scale is written.
    double high = -INFINITY;
    finiteRange(values, low, high);
    if (std::isfinite(low)) {
      // The table cells below use the same formatters, so a figure on the scale reads like its
      // cell.
      const NumberText text = reserve ? reserveText : jicoRateText;
      out += "<text class=\"scale\" x=\"632\" y=\"14\" text-anchor=\"end\">largest ";
      appendHtmlText(out, text(high));
      out += "</text><text class=\"scale\" x=\"632\" y=\"134\" text-anchor=\"end\">smallest ";
      appendHtmlText(out, text(low));
      out += "</text>";
    }
    appendPolyline(out, curve, points);
    appendFailMarks(out, values, failed, points, "3");
    out += "</svg>\n";
  }
  out +=
      "<table id=\"points\">\n<thead><tr><th>build</th><th>outcome</th><th>status</th><th "
      "class=\"num\">reserve (ms)</th><th class=\"num\">JICO rate (%)</th><th>notes</th></tr>"
      "</thead>\n<tbody>\n";
  // One row per point, so builds without this condition do not appear. Builds that belong to
  // another line of the same condition, after an input changed, are on that line's page.
  for (const TrendPoint& point : line.points) {
    out += "<tr data-outcome=\"";
    out += htmlText(point.outcome);
    out += "\">";
    appendCell(out, trend.builds[point.build]);
    appendCell(out, point.outcome, "outcome");
    appendCell(out, point.status);
    appendNumberCell(out, point.reserve, point.reserve ? reserveText(*point.reserve) : "");
    appendNumberCell(out, point.jicoRate, point.jicoRate ? jicoRateText(*point.jicoRate) : "");
    appendCell(out, point.noteKinds);
    out += "</tr>\n";
  }
  out += "</tbody></table>\n</body>\n</html>\n";
  return out;
}

}  // namespace jbmcheck::campaign
