#include "campaign/compare/compare_outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "campaign/conditions/csv.h"
#include "campaign/export/results_json.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/chart_geometry.h"
#include "campaign/pages/page_assets.h"
#include "campaign/records/escaped_bytes.h"
#include "campaign/records/json_texts.h"
#include "campaign/records/visible_text.h"
#include "campaign/run/checker_output.h"
#include "input/control_escapes.h"
#include "input/whole_file.h"

namespace jbmcheck::campaign {

namespace {

constexpr const char* kSuiteName = "jbmcheck-compare";
constexpr const char* kFileNames[] = {"comparison.csv", "comparison.json", "comparison.xml",
                                      "index.html"};
constexpr const char* kSides[] = {"baseline", "candidate"};

// The numbers of a pair, each as the checker prints it.
struct NumberField {
  const char* key;      // "reserve": the CSV's baselineReserve, reserveChange, ...
  const char* title;    // "Reserve"
  const char* heading;  // as the page's sections name it
  const char* unit;     // after the number there
  NumberText text;
  double CheckerNumbers::*value;
  double NumberChanges::*change;
};

constexpr NumberField kNumberFields[] = {
    {"reserve", "Reserve", "delay reserve", " ms", reserveText, &CheckerNumbers::reserve,
     &NumberChanges::reserve},
    {"jicoRate", "JicoRate", "JICO rate", " %", jicoRateText, &CheckerNumbers::jicoRate,
     &NumberChanges::jicoRate},
    {"inserted", "Inserted", "inserted", "", frameCountText, &CheckerNumbers::inserted,
     &NumberChanges::inserted},
    {"removed", "Removed", "removed", "", frameCountText, &CheckerNumbers::removed,
     &NumberChanges::removed},
    {"late", "Late", "late", "", lateCountText, &CheckerNumbers::late, &NumberChanges::late},
};

const ConditionResult* sideOf(const ComparedReport& report, std::size_t index) {
  return index == kNoCondition ? nullptr : &report.results.conditions[index];
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

std::vector<std::string> criterionWords(unsigned criteria) {
  std::vector<std::string> words;
  if ((criteria & kByVerdict) != 0) words.emplace_back("verdict");
  if ((criteria & kByReserve) != 0) words.emplace_back("reserve");
  if ((criteria & kByJicoRate) != 0) words.emplace_back("jicoRate");
  return words;
}

// "inputs differ" as an attribute value and a CSS selector take it.
std::string changeSlug(Change change) {
  std::string slug = changeWord(change);
  std::replace(slug.begin(), slug.end(), ' ', '-');
  return slug;
}

std::string toleranceText(const std::optional<double>& tolerance) {
  return tolerance ? printed("%g", *tolerance) : std::string("off");
}

// ---- comparison.csv

std::string renderCsv(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  std::vector<std::string> header = {"name"};
  header.insert(header.end(), comparison.labelNames.begin(), comparison.labelNames.end());
  header.insert(header.end(), {"change", "verdict", "baselineOutcome", "candidateOutcome",
                               "baselineStatus", "candidateStatus"});
  for (const NumberField& field : kNumberFields) {
    header.push_back(std::string("baseline") + field.title);
    header.push_back(std::string("candidate") + field.title);
    header.push_back(std::string(field.key) + "Change");
  }
  header.insert(header.end(), {"notesAdded", "notesRemoved", "inputsDiffer", "regressedBy",
                               "improvedBy", "baselinePosition", "candidatePosition"});
  std::string text = csvRecord(header);
  for (const PairComparison& pair : comparison.pairs) {
    const ConditionResult* b = sideOf(compared.baseline, pair.baseline);
    const ConditionResult* c = sideOf(compared.candidate, pair.candidate);
    std::vector<std::string> row = {pair.name};
    row.insert(row.end(), pair.labels.begin(), pair.labels.end());
    row.emplace_back(changeWord(pair.change));
    row.emplace_back(verdictChangeWord(pair.verdict));
    row.push_back(b ? outcomeWord(b->outcome) : "");
    row.push_back(c ? outcomeWord(c->outcome) : "");
    row.push_back(b ? b->status : "");
    row.push_back(c ? c->status : "");
    for (const NumberField& field : kNumberFields) {
      row.push_back(b && b->numbers ? field.text((*b->numbers).*field.value) : "");
      row.push_back(c && c->numbers ? field.text((*c->numbers).*field.value) : "");
      row.push_back(pair.numbers ? signedNumberText((*pair.numbers).*field.change, field.text)
                                 : "");
    }
    row.push_back(joined(pair.notesAdded, " "));
    row.push_back(joined(pair.notesRemoved, " "));
    row.push_back(joined(pair.inputsDiffer, " "));
    row.push_back(joined(criterionWords(pair.regressedBy), " "));
    row.push_back(joined(criterionWords(pair.improvedBy), " "));
    row.push_back(b ? std::to_string(b->position) : "");
    row.push_back(c ? std::to_string(c->position) : "");
    text += csvRecord(row);
  }
  return text;
}

// ---- comparison.json

Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json optionalNumber(const std::optional<double>& value) {
  return value ? number(*value) : Json(nullptr);
}

Json reportJson(const ComparedReport& report) {
  const CampaignResults& r = report.results;
  Json side = Json::object();
  putText(side, "folder", report.folder);
  putText(side, "campaignVersion", r.campaignVersion);
  putText(side, "checkerVersion", r.checkerVersion);
  putText(side, "checkerPath", r.checkerPath);
  putText(side, "checkerSha256", r.checkerSha256);
  putText(side, "startTime", r.startTime);
  putText(side, "commandLine", r.commandLine);
  side["shard"] = std::to_string(r.shardIndex) + "/" + std::to_string(r.shardCount);
  side["partial"] = r.partial;
  side["conditions"] = r.conditions.size();
  return side;
}

Json conditionJson(const ConditionResult* condition) {
  if (condition == nullptr) return Json(nullptr);
  Json side = {{"position", condition->position}};
  putText(side, "outcome", outcomeWord(condition->outcome));
  putText(side, "status", condition->status);
  for (const NumberField& field : kNumberFields) {
    side[field.key] =
        condition->numbers ? number((*condition->numbers).*field.value) : Json(nullptr);
  }
  std::vector<std::string> kinds;
  for (const Note& note : condition->notes) kinds.push_back(noteKindWord(note.kind));
  putTexts(side, "notes", kinds);
  putText(side, "message", condition->message);
  return side;
}

Json pairJson(const ComparedCampaigns& compared, std::size_t index) {
  const Comparison& comparison = compared.comparison;
  const PairComparison& pair = comparison.pairs[index];
  Json item = {{"index", index}};
  putText(item, "name", pair.name);
  Json labels = Json::object();
  for (std::size_t k = 0; k < comparison.labelNames.size(); ++k) {
    const std::string& name = comparison.labelNames[k];
    labels[isValidUtf8(name) ? name : bytesEscaped(name)] = pair.labels[k];
  }
  item["labels"] = labels;
  if (!std::all_of(comparison.labelNames.begin(), comparison.labelNames.end(), isValidUtf8) ||
      !std::all_of(pair.labels.begin(), pair.labels.end(), isValidUtf8)) {
    Json twin = Json::array();
    for (const std::string& label : pair.labels) twin.push_back(bytesEscaped(label));
    item["labelsBytes"] = twin;
  }
  item["change"] = changeWord(pair.change);
  item["verdict"] = verdictChangeWord(pair.verdict);
  item["regressedBy"] = criterionWords(pair.regressedBy);
  item["improvedBy"] = criterionWords(pair.improvedBy);
  item["baseline"] = conditionJson(sideOf(compared.baseline, pair.baseline));
  item["candidate"] = conditionJson(sideOf(compared.candidate, pair.candidate));
  if (pair.numbers) {
    Json changes = Json::object();
    for (const NumberField& field : kNumberFields) {
      changes[field.key] = number((*pair.numbers).*field.change);
    }
    item["changes"] = changes;
  } else {
    item["changes"] = nullptr;
  }
  putTexts(item, "notesAdded", pair.notesAdded);
  putTexts(item, "notesRemoved", pair.notesRemoved);
  item["inputsDiffer"] = pair.inputsDiffer;
  return item;
}

std::string renderJson(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  const ComparisonSummary& s = comparison.summary;
  Json header = {{"version", JBMCHECK_VERSION}};
  putText(header, "commandLine", compared.commandLine);
  header["tolerances"] = {{"reserve", optionalNumber(comparison.tolerances.reserveMs)},
                          {"jicoRate", optionalNumber(comparison.tolerances.jicoRatePoints)}};
  Json document = {{"comparison", header},
                   {"baseline", reportJson(compared.baseline)},
                   {"candidate", reportJson(compared.candidate)}};
  putText(document, "checkerDifference", comparison.checkerDifference);
  putTexts(document, "labels", comparison.labelNames);
  document["summary"] = {{"total", s.total},
                         {"regressed", s.regressed},
                         {"improved", s.improved},
                         {"unchanged", s.unchanged},
                         {"added", s.added},
                         {"removed", s.removed},
                         {"inputsDiffer", s.inputsDiffer}};
  // The pairs a line each, each made and written by itself: a document of
  // all of them at once would take some ten times the size of its text.
  document["pairs"] = Json::array();
  std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  constexpr std::string_view kEmptyList = "[]\n}";
  text.resize(text.size() - kEmptyList.size());
  text += '[';
  for (std::size_t k = 0; k < comparison.pairs.size(); ++k) {
    text += k == 0 ? "\n    " : ",\n    ";
    text += pairJson(compared, k).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += comparison.pairs.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

// ---- comparison.xml

// As results.xml writes a text: shown as the page shows it, a byte that is
// not UTF-8 as \xhh, then escaped.
void appendXml(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, visibleText(text, InvalidUtf8::hexEscapes));
}

void appendXmlAttribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendXml(out, value);
  out += '"';
}

void appendXmlProperty(std::string& out, const std::string& name, std::string_view value) {
  out += "<property";
  appendXmlAttribute(out, "name", name);
  appendXmlAttribute(out, "value", value);
  out += "/>\n";
}

// Why a pair is skipped rather than judged; empty for one that is judged.
std::string skippedText(const PairComparison& pair) {
  switch (pair.change) {
    case Change::added:
      return "added: only in the candidate";
    case Change::removed:
      return "removed: only in the baseline";
    case Change::inputsDiffer:
      return "inputs differ: " + joined(pair.inputsDiffer, ", ");
    default:
      return "";
  }
}

std::string renderXml(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  const ComparisonSummary& s = comparison.summary;
  const std::size_t skipped = s.added + s.removed + s.inputsDiffer;
  const auto totals = [&](std::string& out) {
    appendXmlAttribute(out, "tests", std::to_string(s.total));
    appendXmlAttribute(out, "failures", std::to_string(s.regressed));
    appendXmlAttribute(out, "errors", "0");
    appendXmlAttribute(out, "skipped", std::to_string(skipped));
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  appendXmlAttribute(out, "name", kSuiteName);
  totals(out);
  out += ">\n<testsuite";
  appendXmlAttribute(out, "name", kSuiteName);
  totals(out);
  appendXmlAttribute(out, "timestamp", compared.candidate.results.startTime);
  out += ">\n<properties>\n";
  appendXmlProperty(out, "comparison.version", JBMCHECK_VERSION);
  appendXmlProperty(out, "comparison.commandLine", compared.commandLine);
  for (int side = 0; side < 2; ++side) {
    const ComparedReport& report = side == 0 ? compared.baseline : compared.candidate;
    const std::string prefix = kSides[side];
    appendXmlProperty(out, prefix + ".folder", report.folder);
    appendXmlProperty(out, prefix + ".campaign.version", report.results.campaignVersion);
    appendXmlProperty(out, prefix + ".campaign.commandLine", report.results.commandLine);
    appendXmlProperty(out, prefix + ".checker.version", report.results.checkerVersion);
    appendXmlProperty(out, prefix + ".checker.sha256", report.results.checkerSha256);
  }
  appendXmlProperty(out, "tolerance.reserve", toleranceText(comparison.tolerances.reserveMs));
  appendXmlProperty(out, "tolerance.jicoRate", toleranceText(comparison.tolerances.jicoRatePoints));
  if (!comparison.checkerDifference.empty()) {
    appendXmlProperty(out, "checkerDifference", comparison.checkerDifference);
  }
  out += "</properties>\n";
  for (const PairComparison& pair : comparison.pairs) {
    std::string classname = kSuiteName;
    for (const std::string& label : pair.labels) {
      classname += '.';
      if (label.empty()) classname += '_';
      for (const char c : label) classname += c == '.' ? '_' : c;
    }
    out += "<testcase";
    appendXmlAttribute(out, "classname", classname);
    appendXmlAttribute(out, "name", pair.name);
    appendXmlAttribute(out, "time", "0.000");
    out += ">\n<properties>\n";
    appendXmlProperty(out, "change", changeWord(pair.change));
    appendXmlProperty(out, "verdict", verdictChangeWord(pair.verdict));
    out += "</properties>\n";
    const std::string changes =
        changeText(comparison, pair, compared.baseline.results, compared.candidate.results);
    const std::string skip = skippedText(pair);
    if (pair.change == Change::regressed) {
      out += "<failure";
      appendXmlAttribute(out, "message", changes);
      appendXmlAttribute(out, "type", "regression");
      out += '>';
      appendXml(out, changes);
      out += "</failure>\n";
    } else if (!skip.empty()) {
      out += "<skipped";
      appendXmlAttribute(out, "message", skip);
      out += "/>\n";
    }
    if (!changes.empty()) {
      out += "<system-out>";
      appendXml(out, changes);
      out += "</system-out>\n";
    }
    out += "</testcase>\n";
  }
  out += "</testsuite>\n</testsuites>\n";
  return out;
}

// ---- the page: text

// `text` as the page shows it (visible_text.h), escaped for HTML.
void appendHtml(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, visibleText(text, InvalidUtf8::replacementCharacter));
}

std::string html(std::string_view text) {
  std::string out;
  appendHtml(out, text);
  return out;
}

std::string nameHtml(const std::string& name) {
  return name.empty() ? "<i>(no name)</i>" : html(name);
}

// A number as the script reads it back (Number()): the shortest text that
// gives the double; none where it is not finite.
std::optional<std::string> dataValue(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

// ---- the page: geometry

// Farther out than any drawing, in px: what a coordinate is clamped to, so
// that it fits a long whatever number it was made of.
constexpr double kFarthestPx = 1.0e6;

// Tenths of a px: fine enough for any screen, and whole numbers.
long tenths(double px) {
  return std::isnan(px) ? 0 : std::lround(std::clamp(px, -kFarthestPx, kFarthestPx) * 10.0);
}

void appendTenths(std::string& out, long value) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  out += std::to_string(value / 10);
  if (value % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + value % 10);
  }
}

std::string pxText(double px) {
  std::string text;
  appendTenths(text, tenths(px));
  return text;
}

// A linear map of the values from `low` to `high` onto the px from `from` to
// `to`, values beyond the range drawn at its edge.
struct Axis {
  double low = 0.0;
  double high = 1.0;
  double from = 0.0;
  double to = 1.0;

  double at(double value) const {
    // A range of one value, where its ends are too large to differ by its
    // width, is drawn at its start. The halves keep a range as wide as
    // doubles go (-1e308 to 1e308) from overflowing.
    if (!(high > low)) return from;
    const double fraction =
        (std::clamp(value, low, high) * 0.5 - low * 0.5) / (high * 0.5 - low * 0.5);
    return from + (fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0) * (to - from);
  }
};

struct PxPoint {
  long x = 0;
  long y = 0;
};

// The square of the distance from `p` to the segment from `a` to `b`.
double squaredDistance(PxPoint p, PxPoint a, PxPoint b) {
  const double dx = static_cast<double>(b.x - a.x);
  const double dy = static_cast<double>(b.y - a.y);
  const double px = static_cast<double>(p.x - a.x);
  const double py = static_cast<double>(p.y - a.y);
  const double length = dx * dx + dy * dy;
  const double t = length == 0.0 ? 0.0 : std::clamp((px * dx + py * dy) / length, 0.0, 1.0);
  const double ex = px - t * dx;
  const double ey = py - t * dy;
  return ex * ex + ey * ey;
}

// The points a curve needs for every point left out to lie within a quarter
// of a px of the line drawn: a point is left out while all the points since
// the last kept one lie that close to the segment from it to the next point,
// at most kCurveWindow points in a row, so that the pass stays linear.
constexpr double kCurveTolerance = 2.5;  // tenths of a px
constexpr std::size_t kCurveWindow = 32;

std::vector<PxPoint> keptPoints(const std::vector<PxPoint>& points) {
  if (points.size() <= 2) return points;
  std::vector<PxPoint> kept = {points.front()};
  std::size_t anchor = 0;
  for (std::size_t k = 2; k < points.size(); ++k) {
    bool fits = k - anchor <= kCurveWindow;
    for (std::size_t i = anchor + 1; fits && i < k; ++i) {
      fits = squaredDistance(points[i], points[anchor], points[k]) <=
             kCurveTolerance * kCurveTolerance;
    }
    if (!fits) {
      kept.push_back(points[k - 1]);
      anchor = k - 1;
    }
  }
  kept.push_back(points.back());
  return kept;
}

// The delay distributions' canvas and frame, in px.
constexpr int kPlotWidth = 600;
constexpr int kPlotHeight = 384;
constexpr int kPlotLeft = 56;
constexpr int kPlotTop = 52;
constexpr int kPlotFrameWidth = kPlotWidth - kPlotLeft - 16;
constexpr int kPlotFrameHeight = 284;
constexpr int kDelayTicks = 8;
constexpr double kCriterionPercent = 90.0;
// The timelines' canvas: two panels of one width, one above the other.
constexpr int kTimelineWidth = 720;
constexpr int kTimelineLeft = 56;
constexpr int kTimelineFrameWidth = kTimelineWidth - kTimelineLeft - 16;
constexpr int kPanelHeight = 110;
constexpr int kPanelTops[] = {60, 196};
constexpr int kTimelineHeight = 356;
constexpr int kTimelineTicks = 10;
constexpr int kPanelDelayTicks = 4;
constexpr std::size_t kTimelineColumns = 120;
constexpr double kColumnWidth = static_cast<double>(kTimelineFrameWidth) / kTimelineColumns;
// A span's band is at least this high, in px, so that a span whose delays
// are all one value still shows.
constexpr double kThinnestBand = 1.0;
constexpr double kHeadroom = 1.05;
// A longer name is cut in a drawing's title; the section's heading has it all.
constexpr std::size_t kTitleCodePoints = 60;

// The first `codePoints` characters of valid UTF-8 `text`, a longer one cut
// with an ellipsis.
std::string cutTitle(const std::string& text, std::size_t codePoints) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (++count == codePoints) return text.substr(0, at) + "\xE2\x80\xA6";  // U+2026
  }
  return text;
}

std::string titleHtml(const std::string& name) {
  return html(cutTitle(visibleText(name, InvalidUtf8::replacementCharacter), kTitleCodePoints));
}

void appendCurve(std::string& out, const char* curve, const std::vector<PlotRow>& rows,
                 double PlotRow::*delay, const Axis& x, const Axis& y) {
  std::vector<PxPoint> points;
  points.reserve(rows.size());
  for (const PlotRow& row : rows) {
    if (!std::isfinite(row.*delay) || !std::isfinite(row.percent)) continue;
    const PxPoint point{tenths(x.at(row.*delay)), tenths(y.at(row.percent))};
    if (points.empty() || point.x != points.back().x || point.y != points.back().y) {
      points.push_back(point);
    }
  }
  if (points.empty()) return;
  points = keptPoints(points);
  out += "<polyline class=\"";
  out += curve;
  out += "\" points=\"";
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k > 0) out += ' ';
    appendTenths(out, points[k].x);
    out += ',';
    appendTenths(out, points[k].y);
  }
  out += "\"/>\n";
}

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
  int left = kPlotLeft;
  for (const LegendEntry& entry : entries) {
    out += "<path class=\"" + std::string(entry.mark) + "\" d=\"M" + std::to_string(left) + " " +
           std::to_string(y - 4) + "h18\"/><text x=\"" + std::to_string(left + 24) + "\" y=\"" +
           std::to_string(y) + "\">" + entry.label + "</text>";
    left += 24 + 13 * static_cast<int>(std::string_view(entry.label).size()) / 2 + 12;
  }
  out += "</g>\n";
}

void appendDistributions(std::string& out, const std::string& name, const PairAxes& axes,
                         const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const Axis x{0.0, axes.delayEnd, kPlotLeft, kPlotLeft + kPlotFrameWidth};
  const Axis y{0.0, 100.0, kPlotTop + kPlotFrameHeight, kPlotTop};
  const std::string left = std::to_string(kPlotLeft);
  const std::string right = std::to_string(kPlotLeft + kPlotFrameWidth);
  const std::string top = std::to_string(kPlotTop);
  const std::string bottom = std::to_string(kPlotTop + kPlotFrameHeight);
  out += "<svg class=\"distributions\" viewBox=\"0 0 " + std::to_string(kPlotWidth) + " " +
         std::to_string(kPlotHeight) + "\" width=\"" + std::to_string(kPlotWidth) + "\" height=\"" +
         std::to_string(kPlotHeight) + "\" role=\"img\">\n<title>delay distributions of " +
         html(name) + "</title>\n<text class=\"title\" x=\"" + left + "\" y=\"18\">" +
         titleHtml(name) + "</text>\n";
  std::string grid;
  std::string labels;
  for (const double tick : axisTicks(0.0, axes.delayEnd, kDelayTicks)) {
    const std::string at = pxText(x.at(tick));
    grid += "M" + at + " " + top + "V" + bottom;
    labels += "<text class=\"x\" x=\"" + at + "\" y=\"" +
              std::to_string(kPlotTop + kPlotFrameHeight + 16) + "\">" + printed("%g", tick) +
              "</text>";
  }
  for (int percent = 0; percent <= 100; percent += 10) {
    const std::string at = pxText(y.at(percent));
    grid += "M" + left + " " + at + "H" + right;
    labels += "<text class=\"y\" x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" +
              pxText(y.at(percent) + 4.0) + "\">" + std::to_string(percent) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n" + labels + "\n";
  out += "<path class=\"criterion\" d=\"M" + left + " " + pxText(y.at(kCriterionPercent)) + "H" +
         right + "\"/>\n";
  // The reference is the candidate's; the baseline's is drawn too where it
  // is another (inputs that differ, or a condition of one side only).
  const ConditionDrawing* reference = candidate && !candidate->plot.empty() ? candidate : baseline;
  const bool baselineReference = baseline && candidate && !baseline->plot.empty() &&
                                 !candidate->plot.empty() &&
                                 !sameReference(baseline->plot, candidate->plot);
  std::vector<LegendEntry> legend;
  if (reference) {
    appendCurve(out, "ref", reference->plot, &PlotRow::refPlusMargin, x, y);
    legend.push_back({"ref", "Ref + 60 ms"});
  }
  if (baselineReference) {
    appendCurve(out, "ref-baseline", baseline->plot, &PlotRow::refPlusMargin, x, y);
    legend.push_back({"ref-baseline", "Ref + 60 ms, baseline"});
  }
  if (baseline && !baseline->plot.empty()) {
    appendCurve(out, "cut-baseline", baseline->plot, &PlotRow::cut, x, y);
    legend.push_back({"cut-baseline", "CuT, baseline"});
  }
  if (candidate && !candidate->plot.empty()) {
    appendCurve(out, "cut-candidate", candidate->plot, &PlotRow::cut, x, y);
    legend.push_back({"cut-candidate", "CuT, candidate"});
  }
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kPlotFrameWidth) + "\" height=\"" + std::to_string(kPlotFrameHeight) +
         "\"/>\n<text class=\"x\" x=\"" + pxText(kPlotLeft + kPlotFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kPlotHeight - 6) +
         "\">delay (ms)</text>\n<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         pxText(-(kPlotTop + kPlotFrameHeight / 2.0)) + "\" y=\"16\">percent</text>\n";
  appendLegend(out, legend, 38);
  out += "</svg>\n";
}

// One side's timeline in its panel: per column a stroke as wide as the
// column from its smallest to its largest delay, the reference's under the
// CuT's; a stroke a column takes half the bytes of a rectangle.
void appendBand(std::string& out, const char* band, const std::vector<TimelineBucket>& columns,
                const Axis& y, bool TimelineBucket::*has, double TimelineBucket::*low,
                double TimelineBucket::*high) {
  std::string d;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const TimelineBucket& column = columns[k];
    if (!(column.*has) || !std::isfinite(column.*low) || !std::isfinite(column.*high)) continue;
    const double top = y.at(column.*high);
    d += 'M';
    appendTenths(d, tenths(kTimelineLeft + kColumnWidth * (static_cast<double>(k) + 0.5)));
    d += ' ';
    appendTenths(d, tenths(top));
    d += 'v';
    appendTenths(d, tenths(std::max(y.at(column.*low) - top, kThinnestBand)));
  }
  if (d.empty()) return;
  out += "<path class=\"";
  out += band;
  out += "\" stroke-width=\"" + pxText(kColumnWidth) + "\" d=\"" + d + "\"/>\n";
}

void appendTimelines(std::string& out, const std::string& name, const PairAxes& axes,
                     const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const Axis time{axes.timeStart, axes.timeEnd, kTimelineLeft, kTimelineLeft + kTimelineFrameWidth};
  const std::string left = std::to_string(kTimelineLeft);
  const std::string right = std::to_string(kTimelineLeft + kTimelineFrameWidth);
  out += "<svg class=\"timelines\" viewBox=\"0 0 " + std::to_string(kTimelineWidth) + " " +
         std::to_string(kTimelineHeight) + "\" width=\"" + std::to_string(kTimelineWidth) +
         "\" height=\"" + std::to_string(kTimelineHeight) +
         "\" role=\"img\">\n<title>delay timelines of " + html(name) +
         "</title>\n<text class=\"title\" x=\"" + left + "\" y=\"18\">" + titleHtml(name) +
         ": delay over media time</text>\n";
  const std::vector<double> timeTicks = axisTicks(axes.timeStart, axes.timeEnd, kTimelineTicks);
  const ConditionDrawing* sides[] = {baseline, candidate};
  for (int panel = 0; panel < 2; ++panel) {
    const int top = kPanelTops[panel];
    const int bottom = top + kPanelHeight;
    const Axis delay{axes.delayLow, axes.delayHigh, static_cast<double>(bottom),
                     static_cast<double>(top)};
    out += "<g class=\"panel\" data-side=\"";
    out += kSides[panel];
    out += "\">\n<text class=\"side\" x=\"" + left + "\" y=\"" + std::to_string(top - 6) + "\">" +
           kSides[panel] + "</text>\n";
    std::string grid;
    std::string labels;
    for (const double tick : timeTicks) {
      grid +=
          "M" + pxText(time.at(tick)) + " " + std::to_string(top) + "V" + std::to_string(bottom);
    }
    for (const double tick : axisTicks(axes.delayLow, axes.delayHigh, kPanelDelayTicks)) {
      const std::string at = pxText(delay.at(tick));
      grid += "M" + left + " " + at + "H" + right;
      labels += "<text class=\"y\" x=\"" + std::to_string(kTimelineLeft - 6) + "\" y=\"" +
                pxText(delay.at(tick) + 4.0) + "\">" + printed("%g", tick) + "</text>";
    }
    out += "<path class=\"grid\" d=\"" + grid + "\"/>\n" + labels + "\n";
    const ConditionDrawing* side = sides[panel];
    if (side && side->timeline && !side->timeline->buckets.empty()) {
      const std::vector<TimelineBucket> columns =
          timelineColumns(*side->timeline, axes.timeStart, axes.timeEnd, kTimelineColumns);
      appendBand(out, "ref", columns, delay, &TimelineBucket::hasRef, &TimelineBucket::refMin,
                 &TimelineBucket::refMax);
      appendBand(out, "cut", columns, delay, &TimelineBucket::hasCut, &TimelineBucket::cutMin,
                 &TimelineBucket::cutMax);
    } else {
      out += "<text class=\"no-timeline x\" x=\"" +
             pxText(kTimelineLeft + kTimelineFrameWidth / 2.0) + "\" y=\"" +
             std::to_string(top + kPanelHeight / 2 + 4) + "\">" +
             (side ? "no timeline" : "not in this campaign") + "</text>\n";
    }
    out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(kTimelineFrameWidth) + "\" height=\"" + std::to_string(kPanelHeight) +
           "\"/>\n</g>\n";
  }
  const int axisTop = kPanelTops[1] + kPanelHeight;
  std::string ticks;
  std::string labels;
  for (const double tick : timeTicks) {
    const std::string at = pxText(time.at(tick));
    ticks += "M" + at + " " + std::to_string(axisTop) + "v5";
    labels += "<text class=\"x\" x=\"" + at + "\" y=\"" + std::to_string(axisTop + 18) + "\">" +
              printed("%g", tick) + "</text>";
  }
  out += "<path class=\"ticks\" d=\"" + ticks + "\"/>\n" + labels + "\n<text class=\"x\" x=\"" +
         pxText(kTimelineLeft + kTimelineFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kTimelineHeight - 6) +
         "\">media time (s)</text>\n<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         pxText(-(kPanelTops[0] + kPanelTops[1] + kPanelHeight) / 2.0) +
         "\" y=\"16\">delay (ms)</text>\n";
  out +=
      "<g class=\"legend\"><rect class=\"key ref\" x=\"" + std::to_string(kTimelineLeft) +
      "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" + std::to_string(kTimelineLeft + 16) +
      "\" y=\"38\">Ref + 60 ms, min to max</text><rect class=\"key cut-baseline\" x=\"" +
      std::to_string(kTimelineLeft + 210) + "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" +
      std::to_string(kTimelineLeft + 226) +
      "\" y=\"38\">CuT, baseline</text><rect class=\"key cut-candidate\" x=\"" +
      std::to_string(kTimelineLeft + 350) + "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" +
      std::to_string(kTimelineLeft + 366) + "\" y=\"38\">CuT, candidate</text></g>\n</svg>\n";
}

// ---- the page: markup

const char kPageHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

// Sorts the table by the column whose heading is clicked, through the
// fragment (#sort=KEY, #sort=-KEY for descending), which also sorts it when
// the page opens with one; rows without a number, or with an empty text, go
// last either way, and ties keep the page's order. A box under each text
// heading keeps the rows whose cell holds what is typed.

void appendCount(std::string& out, const char* id, std::size_t count, const char* what) {
  out += "<li id=\"";
  out += id;
  out += "\" data-count=\"" + std::to_string(count) + "\"><b>" + std::to_string(count) + "</b> ";
  out += what;
  out += "</li>\n";
}

std::string hashHtml(const std::string& sha256) {
  return sha256.empty() ? "<i>(not read)</i>" : "<code>" + html(sha256) + "</code>";
}

std::string conditionsHtml(const CampaignResults& r) {
  std::string text = std::to_string(r.conditions.size()) +
                     (r.conditions.size() == 1 ? " condition" : " conditions");
  if (r.shardCount != 1) {
    text += ", shard " + std::to_string(r.shardIndex) + "/" + std::to_string(r.shardCount);
  }
  if (r.partial) text += ", a partial merge";
  return text;
}

void appendSides(std::string& out, const ComparedCampaigns& compared) {
  const CampaignResults& b = compared.baseline.results;
  const CampaignResults& c = compared.candidate.results;
  const struct {
    const char* key;
    const char* heading;
    std::string baseline;
    std::string candidate;
  } rows[] = {
      {"folder", "report", "<code>" + html(compared.baseline.folder) + "</code>",
       "<code>" + html(compared.candidate.folder) + "</code>"},
      {"campaignVersion", "campaign version", html(b.campaignVersion), html(c.campaignVersion)},
      {"checkerVersion", "checker version", html(b.checkerVersion), html(c.checkerVersion)},
      {"checkerPath", "checker", "<code>" + html(b.checkerPath) + "</code>",
       "<code>" + html(c.checkerPath) + "</code>"},
      {"checkerSha256", "checker SHA-256", hashHtml(b.checkerSha256), hashHtml(c.checkerSha256)},
      {"startTime", "started", html(b.startTime), html(c.startTime)},
      {"commandLine", "command line", "<code>" + html(b.commandLine) + "</code>",
       "<code>" + html(c.commandLine) + "</code>"},
      {"conditions", "conditions", conditionsHtml(b), conditionsHtml(c)},
  };
  out +=
      "<table id=\"sides\">\n<thead><tr><th scope=\"col\"></th><th "
      "scope=\"col\">baseline</th><th scope=\"col\">candidate</th></tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    out += "<tr data-key=\"";
    out += row.key;
    out += "\"><th scope=\"row\">";
    out += row.heading;
    out += "</th><td class=\"baseline\">" + row.baseline + "</td><td class=\"candidate\">" +
           row.candidate + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void appendTolerance(std::string& out, const char* id, const char* what,
                     const std::optional<double>& tolerance, const char* unit) {
  out += "<dt>";
  out += what;
  out += "</dt><dd id=\"";
  out += id;
  out += '"';
  if (tolerance) {
    if (const std::optional<std::string> value = dataValue(*tolerance)) {
      out += " data-value=\"" + *value + "\"";
    }
    out += ">" + toleranceText(tolerance) + " " + unit + "</dd>\n";
  } else {
    out += ">off</dd>\n";
  }
}

void appendHeading(std::string& out, const std::string& key, bool numeric,
                   const std::string& heading) {
  out += "<th data-key=\"" + key + "\" data-type=\"" + (numeric ? "number" : "text") + "\">" +
         heading + "</th>";
}

void appendTextCell(std::string& out, const char* key, std::string_view text) {
  out += "<td class=\"";
  out += key;
  out += "\">";
  appendHtml(out, text);
  out += "</td>";
}

void appendNumberCell(std::string& out, const std::string& key, const std::optional<double>& value,
                      const std::string& text) {
  out += "<td class=\"num " + key + "\"";
  if (value) {
    if (const std::optional<std::string> data = dataValue(*value)) {
      out += " data-value=\"" + *data + "\"";
    }
  }
  out += ">" + text + "</td>";
}

std::optional<double> numberOf(const ConditionResult* condition, const NumberField& field) {
  if (condition == nullptr || !condition->numbers) return std::nullopt;
  return (*condition->numbers).*field.value;
}

void appendTableRow(std::string& out, const ComparedCampaigns& compared, std::size_t index) {
  const PairComparison& pair = compared.comparison.pairs[index];
  const ConditionResult* b = sideOf(compared.baseline, pair.baseline);
  const ConditionResult* c = sideOf(compared.candidate, pair.candidate);
  const std::string k = std::to_string(index);
  out += "<tr id=\"row-" + k + "\" data-index=\"" + k + "\" data-change=\"" +
         changeSlug(pair.change) + "\"><td class=\"name\"><a href=\"#p" + k + "\">" +
         nameHtml(pair.name) + "</a></td>";
  for (std::size_t l = 0; l < pair.labels.size(); ++l) {
    out += "<td class=\"label" + std::to_string(l) + "\">" + html(pair.labels[l]) + "</td>";
  }
  appendTextCell(out, "change", changeWord(pair.change));
  appendTextCell(out, "verdict", verdictChangeWord(pair.verdict));
  appendTextCell(out, "baselineOutcome", b ? outcomeWord(b->outcome) : "");
  appendTextCell(out, "candidateOutcome", c ? outcomeWord(c->outcome) : "");
  for (const NumberField& field : kNumberFields) {
    const std::optional<double> change =
        pair.numbers ? std::optional<double>((*pair.numbers).*field.change) : std::nullopt;
    const std::string changeCell = std::string(field.key) + "Change";
    if (field.change == &NumberChanges::reserve || field.change == &NumberChanges::jicoRate) {
      const std::string title = field.title;
      const std::optional<double> before = numberOf(b, field);
      const std::optional<double> after = numberOf(c, field);
      appendNumberCell(out, "baseline" + title, before, before ? field.text(*before) : "");
      appendNumberCell(out, "candidate" + title, after, after ? field.text(*after) : "");
    }
    appendNumberCell(out, changeCell, change,
                     change ? signedNumberText(*change, field.text) : std::string());
  }
  appendTextCell(out, "notesAdded", joined(pair.notesAdded, ", "));
  appendTextCell(out, "notesRemoved", joined(pair.notesRemoved, ", "));
  appendTextCell(out, "inputsDiffer", joined(pair.inputsDiffer, ", "));
  out += "</tr>\n";
}

void appendTable(std::string& out, const ComparedCampaigns& compared,
                 const std::vector<std::size_t>& order) {
  const Comparison& comparison = compared.comparison;
  out +=
      "<section id=\"table\">\n<h2>Conditions</h2>\n<p class=\"hint\">Regressions first, then "
      "improvements, changed inputs, added, removed and unchanged conditions, each in the "
      "candidate's order. A name leads to the condition's plots. Changes are the candidate's "
      "number minus the baseline's.</p>\n<p class=\"hint js-only\">Click a heading to sort by "
      "its column (again for the reverse order); type in a box under a heading to filter. <span "
      "id=\"shown\"></span></p>\n<div class=\"table-wrap\">\n<table id=\"pairs\">\n<thead><tr>";
  appendHeading(out, "name", false, "name");
  for (std::size_t l = 0; l < comparison.labelNames.size(); ++l) {
    appendHeading(out, "label" + std::to_string(l), false, html(comparison.labelNames[l]));
  }
  appendHeading(out, "change", false, "change");
  appendHeading(out, "verdict", false, "verdict");
  appendHeading(out, "baselineOutcome", false, "baseline");
  appendHeading(out, "candidateOutcome", false, "candidate");
  appendHeading(out, "baselineReserve", true, "reserve, baseline (ms)");
  appendHeading(out, "candidateReserve", true, "reserve, candidate (ms)");
  appendHeading(out, "reserveChange", true, "&#916; reserve (ms)");
  appendHeading(out, "baselineJicoRate", true, "JICO rate, baseline (%)");
  appendHeading(out, "candidateJicoRate", true, "JICO rate, candidate (%)");
  appendHeading(out, "jicoRateChange", true, "&#916; JICO rate (points)");
  appendHeading(out, "insertedChange", true, "&#916; inserted");
  appendHeading(out, "removedChange", true, "&#916; removed");
  appendHeading(out, "lateChange", true, "&#916; late");
  appendHeading(out, "notesAdded", false, "notes added");
  appendHeading(out, "notesRemoved", false, "notes removed");
  appendHeading(out, "inputsDiffer", false, "inputs differ");
  out += "</tr></thead>\n<tbody>\n";
  for (const std::size_t index : order) appendTableRow(out, compared, index);
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void appendFact(std::string& out, const std::string& term, const std::string& value) {
  out += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
}

// "48.5 → 43.5 ms (−5.0)", one side's alone where the other has none.
std::string numberFact(const ConditionResult* b, const ConditionResult* c, const NumberField& field,
                       const std::optional<NumberChanges>& changes) {
  const std::optional<double> before = numberOf(b, field);
  const std::optional<double> after = numberOf(c, field);
  const std::string none = "<i>none</i>";
  std::string text = (before ? field.text(*before) : none) + " \xE2\x86\x92 " +  // U+2192
                     (after ? field.text(*after) : none) + field.unit;
  if (changes) text += " (" + signedNumberText((*changes).*field.change, field.text) + ")";
  return text;
}

std::string outcomeFact(const ConditionResult* condition) {
  if (condition == nullptr) return "<i>not in this campaign</i>";
  return std::string(outcomeWord(condition->outcome)) + ", status " + html(condition->status);
}

}  // namespace

bool readComparedReport(const std::string& folder, ComparedReport& report, std::string& error) {
  report = ComparedReport{};
  report.folder = folder;
  const std::string file = folder + "/results.json";
  std::string text;
  if (!readWholeFile(file, text)) {
    error = "cannot read " + file;
    return false;
  }
  if (!parseResultsJson(text, report.results, report.hasPlot, report.hasDiagnostics, error)) {
    error = file + ": " + error;
    return false;
  }
  return true;
}

bool readConditionDrawing(const ComparedReport& report, std::size_t index,
                          ConditionDrawing& drawing, std::string& error) {
  const ConditionResult& row = report.results.conditions[index];
  drawing = ConditionDrawing{};
  std::string text;
  if (report.hasPlot[index] && !readPlotCopy(report.folder, row, text, &drawing.plot, error)) {
    return false;
  }
  if (report.hasDiagnostics[index]) {
    Diagnostics diagnostics;
    if (!readDiagnosticsCopy(report.folder, row, text, diagnostics, error)) return false;
    drawing.timeline = std::move(diagnostics.timeline);
  }
  return true;
}

std::string renderComparisonCsv(const ComparedCampaigns& compared) { return renderCsv(compared); }
std::string renderComparisonJson(const ComparedCampaigns& compared) { return renderJson(compared); }
std::string renderComparisonXml(const ComparedCampaigns& compared) { return renderXml(compared); }

std::vector<std::size_t> comparisonPageOrder(const Comparison& comparison) {
  constexpr Change kOrder[] = {Change::regressed, Change::improved, Change::inputsDiffer,
                               Change::added,     Change::removed,  Change::unchanged};
  const auto rank = [&](Change change) {
    return std::find(std::begin(kOrder), std::end(kOrder), change) - std::begin(kOrder);
  };
  std::vector<std::size_t> order(comparison.pairs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return rank(comparison.pairs[a].change) < rank(comparison.pairs[b].change);
  });
  return order;
}

std::string renderComparisonPageHead(const ComparedCampaigns& compared) {
  const Comparison& comparison = compared.comparison;
  const ComparisonSummary& s = comparison.summary;
  std::string out = kPageHead;
  out += "<title>jbmcheck comparison: " + std::to_string(s.regressed) + " regressed, " +
         std::to_string(s.improved) + " improved, " + std::to_string(s.total) +
         " conditions</title>\n";
  out += "<style>\n";
  out += assets::kCompareCss;
  out += "</style>\n";
  out += "</head>\n<body>\n<header>\n<h1>jbmcheck comparison</h1>\n<p class=\"sub\"><code>" +
         html(compared.baseline.folder) + "</code> (baseline) \xE2\x86\x92 <code>" +
         html(compared.candidate.folder) + "</code> (candidate), " + std::to_string(s.total) +
         (s.total == 1 ? " condition" : " conditions") + "</p>\n";
  if (!comparison.checkerDifference.empty()) {
    out += "<p id=\"different-checkers\" class=\"warning\" role=\"note\">Note: " +
           html(comparison.checkerDifference) +
           ". A change may be the checker's, not the codec's.</p>\n";
  }
  out += "</header>\n<main>\n<section id=\"summary\">\n<ul class=\"counts\">\n";
  appendCount(out, "count-total", s.total, "conditions");
  appendCount(out, "count-regressed", s.regressed, "regressed");
  appendCount(out, "count-improved", s.improved, "improved");
  appendCount(out, "count-unchanged", s.unchanged, "unchanged");
  appendCount(out, "count-added", s.added, "added");
  appendCount(out, "count-removed", s.removed, "removed");
  appendCount(out, "count-inputs-differ", s.inputsDiffer, "inputs differ");
  out += "</ul>\n<dl>\n";
  appendTolerance(out, "tolerance-reserve", "delay reserve tolerance",
                  comparison.tolerances.reserveMs, "ms");
  appendTolerance(out, "tolerance-jico-rate", "JICO rate tolerance",
                  comparison.tolerances.jicoRatePoints, "points");
  out += "<dt>compared by</dt><dd id=\"comparison-command-line\"><code>" +
         html(compared.commandLine) + "</code>, version " JBMCHECK_VERSION "</dd>\n</dl>\n";
  out +=
      "<p class=\"hint\">A condition regresses when it passed and now fails or has an error, "
      "or when its delay reserve drops or its JICO rate rises by more than the tolerance; it "
      "improves the other way round. One whose profile, netSim trace, SID argument or frames "
      "per packet differ is neither.</p>\n";
  appendSides(out, compared);
  out += "</section>\n";
  appendTable(out, compared, comparisonPageOrder(comparison));
  out += "<section id=\"details\">\n<h2>Each condition</h2>\n";
  return out;
}

std::string renderPairSection(const ComparedCampaigns& compared, std::size_t pairIndex,
                              const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  const Comparison& comparison = compared.comparison;
  const PairComparison& pair = comparison.pairs[pairIndex];
  const ConditionResult* b = sideOf(compared.baseline, pair.baseline);
  const ConditionResult* c = sideOf(compared.candidate, pair.candidate);
  const std::string k = std::to_string(pairIndex);
  std::string out = "<section id=\"p" + k + "\" class=\"pair\" data-index=\"" + k +
                    "\" data-change=\"" + changeSlug(pair.change) +
                    "\">\n<div class=\"facts\">\n<h3>" + nameHtml(pair.name) +
                    " <span class=\"change\">" + changeWord(pair.change) + "</span></h3>\n<dl>\n";
  for (std::size_t l = 0; l < pair.labels.size(); ++l) {
    appendFact(out, html(comparison.labelNames[l]), html(pair.labels[l]));
  }
  appendFact(out, "baseline", outcomeFact(b));
  appendFact(out, "candidate", outcomeFact(c));
  if (pair.verdict != VerdictChange::none) {
    appendFact(out, "verdict", verdictChangeWord(pair.verdict));
  }
  const std::string why = joined(criterionWords(pair.regressedBy | pair.improvedBy), ", ");
  if (!why.empty()) appendFact(out, std::string(changeWord(pair.change)) + " by", why);
  for (const NumberField& field : kNumberFields) {
    if ((b && b->numbers) || (c && c->numbers)) {
      appendFact(out, field.heading, numberFact(b, c, field, pair.numbers));
    }
  }
  if (!pair.notesAdded.empty()) appendFact(out, "notes added", html(joined(pair.notesAdded, ", ")));
  if (!pair.notesRemoved.empty()) {
    appendFact(out, "notes removed", html(joined(pair.notesRemoved, ", ")));
  }
  if (!pair.inputsDiffer.empty()) {
    appendFact(out, "inputs differ", joined(pair.inputsDiffer, ", "));
  }
  out += "</dl>\n";
  for (int side = 0; side < 2; ++side) {
    const ConditionResult* condition = side == 0 ? b : c;
    if (condition && !condition->message.empty()) {
      out += "<p class=\"message\">";
      out += kSides[side];
      out += ": " + html(condition->message) + "</p>\n";
    }
  }
  out += "<p><a href=\"#table\">back to the table</a></p>\n</div>\n";
  const PairAxes axes = pairAxes(baseline, candidate);
  const bool plots =
      (baseline && !baseline->plot.empty()) || (candidate && !candidate->plot.empty());
  if (plots) {
    out += "<figure class=\"distributions\">\n";
    appendDistributions(out, pair.name, axes, baseline, candidate);
    out += "</figure>\n";
  } else {
    out += "<p class=\"no-plot\">No delay distribution plot: neither side has plot data.</p>\n";
  }
  const auto hasTimeline = [](const ConditionDrawing* drawing) {
    return drawing && drawing->timeline && !drawing->timeline->buckets.empty();
  };
  if (hasTimeline(baseline) || hasTimeline(candidate)) {
    out += "<figure class=\"timelines\">\n";
    appendTimelines(out, pair.name, axes, baseline, candidate);
    out += "</figure>\n";
  } else {
    out += "<p class=\"no-timeline\">No delay timeline: neither side has diagnostics.</p>\n";
  }
  out += "</section>\n";
  return out;
}

std::string renderComparisonPageEnd() {
  return std::string("</section>\n</main>\n<script>\n") + std::string(assets::kCompareJs) +
         "</script>\n</body>\n</html>\n";
}

PairAxes pairAxes(const ConditionDrawing* baseline, const ConditionDrawing* candidate) {
  PairAxes axes;
  double largest = 0.0;
  bool timed = false;
  double start = 0.0;
  double end = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  bool delayed = false;
  const auto extend = [&](double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return;
    lowest = delayed ? std::min(lowest, low) : low;
    highest = delayed ? std::max(highest, high) : high;
    delayed = true;
  };
  for (const ConditionDrawing* drawing : {baseline, candidate}) {
    if (drawing == nullptr) continue;
    for (const PlotRow& row : drawing->plot) {
      if (std::isfinite(row.cut)) largest = std::max(largest, row.cut);
      if (std::isfinite(row.refPlusMargin)) largest = std::max(largest, row.refPlusMargin);
    }
    if (!drawing->timeline || drawing->timeline->buckets.empty()) continue;
    const Timeline& timeline = *drawing->timeline;
    if (std::isfinite(timeline.start) && std::isfinite(timeline.end)) {
      start = timed ? std::min(start, timeline.start) : timeline.start;
      end = timed ? std::max(end, timeline.end) : timeline.end;
      timed = true;
    }
    for (const TimelineBucket& bucket : timeline.buckets) {
      if (bucket.hasCut) extend(bucket.cutMin, bucket.cutMax);
      if (bucket.hasRef) extend(bucket.refMin, bucket.refMax);
    }
  }
  if (largest > 0.0) {
    axes.delayEnd = std::min(largest * kHeadroom, std::numeric_limits<double>::max());
  }
  if (timed) {
    axes.timeStart = start;
    axes.timeEnd = end > start ? end : start + 1.0;
  }
  if (delayed) {
    axes.delayLow = std::min(0.0, lowest);
    const double high =
        highest > 0.0 ? std::min(highest * kHeadroom, std::numeric_limits<double>::max()) : highest;
    axes.delayHigh = high > axes.delayLow ? high : axes.delayLow + 1.0;
  }
  return axes;
}

std::vector<TimelineBucket> timelineColumns(const Timeline& timeline, double start, double end,
                                            std::size_t columns) {
  std::vector<TimelineBucket> gathered(columns);
  const std::size_t buckets = timeline.buckets.size();
  if (buckets == 0) return gathered;
  const double span = (timeline.end - timeline.start) / static_cast<double>(buckets);
  const double perSecond = end > start ? static_cast<double>(columns) / (end - start) : 0.0;
  for (std::size_t k = 0; k < buckets; ++k) {
    const TimelineBucket& bucket = timeline.buckets[k];
    const double middle = timeline.start + (static_cast<double>(k) + 0.5) * span;
    const double at = (middle - start) * perSecond;
    // NaN falls into the first column, as one before the start does.
    const std::size_t c = !(at > 0.0)                          ? 0
                          : at >= static_cast<double>(columns) ? columns - 1
                                                               : static_cast<std::size_t>(at);
    TimelineBucket& column = gathered[c];
    if (bucket.hasCut) {
      column.cutMin = column.hasCut ? std::min(column.cutMin, bucket.cutMin) : bucket.cutMin;
      column.cutMax = column.hasCut ? std::max(column.cutMax, bucket.cutMax) : bucket.cutMax;
      column.hasCut = true;
    }
    if (bucket.hasRef) {
      column.refMin = column.hasRef ? std::min(column.refMin, bucket.refMin) : bucket.refMin;
      column.refMax = column.hasRef ? std::max(column.refMax, bucket.refMax) : bucket.refMax;
      column.hasRef = true;
    }
    column.inserted += bucket.inserted;
    column.removed += bucket.removed;
    column.late += bucket.late;
  }
  return gathered;
}

namespace {

// A file written in full and flushed to disk, or an error naming it.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    ok_ = file_ != nullptr;
  }
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    ok_ = ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }

  bool close(std::string& error) {
    if (file_ != nullptr) {
      ok_ = ok_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
      ok_ = std::fclose(file_) == 0 && ok_;
      file_ = nullptr;
    }
    if (!ok_) error = "cannot write " + path_;
    return ok_;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool ok_ = false;
};

bool writeFile(const std::string& path, std::string_view bytes, std::string& error) {
  OutputFile file(path);
  file.write(bytes);
  return file.close(error);
}

}  // namespace

bool writeComparisonFiles(const std::string& dir, const ComparedCampaigns& compared,
                          std::string& error) {
  if (!writeFile(dir + "/" + kFileNames[0], renderComparisonCsv(compared), error) ||
      !writeFile(dir + "/" + kFileNames[1], renderComparisonJson(compared), error) ||
      !writeFile(dir + "/" + kFileNames[2], renderComparisonXml(compared), error)) {
    return false;
  }
  OutputFile page(dir + "/" + kFileNames[3]);
  page.write(renderComparisonPageHead(compared));
  ConditionDrawing baseline;
  ConditionDrawing candidate;
  for (const std::size_t index : comparisonPageOrder(compared.comparison)) {
    const PairComparison& pair = compared.comparison.pairs[index];
    const bool before = pair.baseline != kNoCondition;
    const bool after = pair.candidate != kNoCondition;
    if ((before && !readConditionDrawing(compared.baseline, pair.baseline, baseline, error)) ||
        (after && !readConditionDrawing(compared.candidate, pair.candidate, candidate, error))) {
      return false;
    }
    page.write(renderPairSection(compared, index, before ? &baseline : nullptr,
                                 after ? &candidate : nullptr));
  }
  page.write(renderComparisonPageEnd());
  return page.close(error);
}

namespace {

// The names a comparison's folder may hold: its files, the marker of
// output_folder.h, and what an interrupted writer of it left.
bool holdsOnlyAComparison(const std::string& folder, std::string& other) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return true;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kReportMarkerName ||
        name.rfind(kReportTemporaryPrefix, 0) == 0 ||
        std::find(std::begin(kFileNames), std::end(kFileNames), name) != std::end(kFileNames)) {
      continue;
    }
    other = name;
    break;
  }
  closedir(dir);
  return other.empty();
}

// Opens and locks the comparison's folder; false, with the message printed
// (`after` ending it), when it is refused.
bool openComparisonFolder(OutputFolder& folder, const CompareSettings& settings,
                          const std::vector<std::string>& inputs, const char* after) {
  std::string error;
  // The folder's own check of what it holds knows a campaign's report; a
  // comparison's is checked here, once the folder is locked.
  if (!folder.open(settings.output, true, inputs, error)) {
    std::fprintf(stderr, "jbmcheck-campaign: %s; %s\n", controlsEscaped(error).c_str(), after);
    return false;
  }
  std::string other;
  if (!settings.force && !holdsOnlyAComparison(settings.output, other)) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: output folder %s: it holds files that are not a "
                 "comparison's ('%s'); --force replaces them with the comparison, deleting "
                 "them; %s\n",
                 controlsEscaped(settings.output).c_str(), controlsEscaped(other).c_str(), after);
    return false;
  }
  return true;
}

bool readSide(const char* side, const std::string& folder, ComparedReport& report) {
  std::string error;
  if (readComparedReport(folder, report, error)) return true;
  std::fprintf(stderr, "jbmcheck-campaign: %s report: %s\n", side, controlsEscaped(error).c_str());
  return false;
}

// Compares the two reports, writes the comparison into `folder` and puts it
// in place, and prints its lines; returns its status.
int writeComparison(OutputFolder& folder, const CompareSettings& settings,
                    ComparedCampaigns& compared) {
  compared.commandLine = settings.commandLine;
  compared.comparison =
      compareCampaigns(compared.baseline.results, compared.candidate.results, settings.tolerances);
  const Comparison& comparison = compared.comparison;
  std::string error;
  if (!writeComparisonFiles(folder.newReport(), compared, error) || !folder.putInPlace(error)) {
    std::fprintf(stderr, "jbmcheck-campaign: no comparison written: %s\n",
                 controlsEscaped(error).c_str());
    return kCompareUnreadable;
  }
  if (!comparison.checkerDifference.empty()) {
    std::fprintf(stderr, "warning: %s; a change may be the checker's, not the codec's\n",
                 controlsEscaped(comparison.checkerDifference).c_str());
  }
  for (const std::string& line :
       regressionLines(comparison, compared.baseline.results, compared.candidate.results)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fprintf(stderr, "%s; comparison: %s/index.html\n", summaryText(comparison.summary).c_str(),
               controlsEscaped(settings.output).c_str());
  return comparison.summary.regressed > 0 ? kCompareRegression : kCompareNoRegression;
}

// Whether `path` is `folder` or lies in it, through symlinks.
bool liesIn(const std::string& path, const std::string& folder) {
  char* realPath = realpath(path.c_str(), nullptr);
  char* realFolder = realpath(folder.c_str(), nullptr);
  bool inside = false;
  if (realPath != nullptr && realFolder != nullptr) {
    const std::string p = realPath;
    const std::string f = realFolder;
    inside = p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                        (f == "/" || p[f.size()] == '/'));
  }
  std::free(realPath);
  std::free(realFolder);
  return inside;
}

}  // namespace

int compareReports(const CompareSettings& settings) {
  OutputFolder folder;
  if (!openComparisonFolder(folder, settings, {settings.baseline, settings.candidate},
                            "nothing compared")) {
    return kCompareUsage;
  }
  ComparedCampaigns compared;
  if (!readSide("baseline", settings.baseline, compared.baseline) ||
      !readSide("candidate", settings.candidate, compared.candidate)) {
    return kCompareUnreadable;
  }
  return writeComparison(folder, settings, compared);
}

std::string baselineComparisonFolder(const std::string& reportFolder) {
  std::string folder = reportFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "-compare";
}

int BaselineComparison::prepare(const CompareSettings& settings, const std::string& reportFolder) {
  settings_ = settings;
  reportFolder_ = reportFolder;
  if (liesIn(settings.baseline, reportFolder)) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: --baseline %s is the output folder or lies in it, which the "
                 "new report replaces; nothing run\n",
                 controlsEscaped(settings.baseline).c_str());
    return kCompareUsage;
  }
  if (!openComparisonFolder(folder_, settings, {settings.baseline, reportFolder}, "nothing run")) {
    return kCompareUsage;
  }
  if (!readSide("baseline", settings.baseline, baseline_)) return kCompareUnreadable;
  struct stat found {};
  reportExisted_ = stat(reportFolder.c_str(), &found) == 0;
  reportDevice_ = found.st_dev;
  reportInode_ = found.st_ino;
  return -1;
}

int BaselineComparison::finish(int campaignStatus) {
  // A report is put in place as a new folder: the same folder means none was.
  struct stat found {};
  if (stat(reportFolder_.c_str(), &found) != 0 ||
      (reportExisted_ && found.st_dev == reportDevice_ && found.st_ino == reportInode_)) {
    return campaignStatus;
  }
  ComparedCampaigns compared;
  compared.baseline = std::move(baseline_);
  settings_.candidate = reportFolder_;
  if (!readSide("candidate", reportFolder_, compared.candidate)) return kCompareUnreadable;
  return writeComparison(folder_, settings_, compared);
}

}  // namespace jbmcheck::campaign
