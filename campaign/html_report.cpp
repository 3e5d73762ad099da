#include "campaign/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace jbmcheck::campaign {

namespace {

// The plot's x range ends at this factor times the largest delay of both
// curves, as in the checker's gnuplot script.
constexpr double kXRangeFactor = 1.05;
// The delay criterion compares the lower 90 percent of the distributions.
constexpr double kCriterionPercent = 90.0;

// The plot's canvas and the frame of its drawing area, in px.
constexpr int kPlotWidth = 640;
constexpr int kPlotHeight = 400;
constexpr int kFrameLeft = 56;
constexpr int kFrameTop = 36;
constexpr int kFrameWidth = kPlotWidth - kFrameLeft - 20;
constexpr int kFrameHeight = kPlotHeight - kFrameTop - 52;
// About this many ticks on the delay axis; the percent axis has one per 10 %.
constexpr int kDelayTicks = 8;
constexpr int kPercentTickStep = 10;
// A longer name is cut in the plot's title (the section's heading has it all).
constexpr std::size_t kTitleCodePoints = 80;
// A curve leaves out points that lie closer than this to the line drawn
// without them, in px: far below what a line of 1.4 px shows, and it takes a
// smooth curve of 1000 rows down to about a hundred points.
constexpr double kCurveTolerance = 0.2;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

struct DecodedCharacter {
  char32_t codePoint = 0;
  std::size_t length = 1;  // bytes taken: the sequence, or its longest valid start
  bool valid = false;
};

// Decodes the UTF-8 sequence at `at`. An invalid sequence takes its longest
// start that could begin a valid one, and at least one byte: the replacement
// a browser makes when it decodes the same bytes.
DecodedCharacter decodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t codePoint = 0;
  unsigned char low = 0x80;   // the range of the second byte: no overlong forms,
  unsigned char high = 0xBF;  // no surrogates, nothing beyond U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return {0, i, false};
    codePoint = codePoint << 6 | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {codePoint, length, true};
}

// Control characters (but tab) and noncharacters are parse errors in HTML.
bool isAllowedInHtml(char32_t codePoint) {
  if (codePoint == '\t') return true;
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
  if (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) return false;
  return (codePoint & 0xFFFE) != 0xFFFE;
}

// `text` with every byte sequence that is not UTF-8 and every character that
// HTML does not allow replaced by U+FFFD; markup characters are left as they
// are.
std::string sanitized(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCharacter decoded = decodeUtf8(text, at);
    if (decoded.valid && isAllowedInHtml(decoded.codePoint)) {
      result.append(text.substr(at, decoded.length));
    } else {
      result.append(kReplacementCharacter);
    }
    at += decoded.length;
  }
  return result;
}

// Appends `text` as HTML text, fit for element content and quoted attribute
// values alike.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : sanitized(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string escaped(std::string_view text) {
  std::string result;
  appendEscaped(result, text);
  return result;
}

// The first `codePoints` characters of valid UTF-8 `text`; a longer text
// keeps one fewer and ends with an ellipsis.
std::string cutToCodePoints(const std::string& text, std::size_t codePoints) {
  std::size_t count = 0;
  std::size_t cut = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (count + 1 == codePoints) cut = at;
    if (++count > codePoints) return text.substr(0, cut) + "\xE2\x80\xA6";  // U+2026
  }
  return text;
}

// %.1f and %f of the largest double take 317 characters, %g far fewer.
template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

// A number as the table's script reads it (JavaScript's Number()): the
// shortest text that gives the same double; none for NaN, which sorts as a
// missing number.
std::optional<std::string> sortValue(double value) {
  if (std::isnan(value)) return std::nullopt;
  if (std::isinf(value)) return std::string(value > 0 ? "Infinity" : "-Infinity");
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

void appendDataValue(std::string& out, double value) {
  const std::optional<std::string> text = sortValue(value);
  if (!text) return;
  out += " data-value=\"";
  out += *text;
  out += '"';
}

std::string sectionId(const ConditionResult& condition) {
  // Appended rather than "c" + ...: g++ 12 warns of an overlap that cannot
  // happen for a one-character literal before a temporary.
  std::string id = "c";
  id += std::to_string(condition.position);
  return id;
}

// Failures and errors first, then the passed conditions, each in the order of
// the conditions file: what needs looking at is on top.
std::vector<const ConditionResult*> pageOrder(const CampaignResults& results) {
  std::vector<const ConditionResult*> order;
  order.reserve(results.conditions.size());
  for (const ConditionResult& condition : results.conditions) order.push_back(&condition);
  std::stable_partition(order.begin(), order.end(), [](const ConditionResult* condition) {
    return condition->outcome != Outcome::passed;
  });
  return order;
}

std::string nameHtml(const ConditionResult& condition) {
  return condition.name.empty() ? "<i>(no name)</i>" : escaped(condition.name);
}

const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

const char kStyle[] = R"(<style>
:root{--failed:#b3261e;--error:#9a5b00;--passed:#1e7b34;--line:#dcdce0;--muted:#5c5c66}
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;color:#1c1c21;margin:0 auto;max-width:1360px;padding:0 24px 40px}
h1{font-size:24px;margin:20px 0 2px}
h2{font-size:18px;margin:28px 0 10px;padding-bottom:4px;border-bottom:1px solid var(--line)}
h3{font-size:16px;margin:0 0 8px;overflow-wrap:anywhere}
a{color:#1a56b0}
.sub,.hint,dt,.no-plot{color:var(--muted)}
.counts{display:flex;flex-wrap:wrap;gap:10px;list-style:none;padding:0;margin:14px 0}
.counts li{border:1px solid var(--line);border-top:4px solid var(--muted);border-radius:6px;padding:6px 18px;min-width:80px}
.counts b{display:block;font-size:26px;line-height:1.2}
#count-passed{border-top-color:var(--passed)}#count-failed{border-top-color:var(--failed)}#count-errors{border-top-color:var(--error)}#count-notes{border-top-color:var(--muted)}
dl{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:3px 16px;margin:0}
dd{margin:0;overflow-wrap:anywhere}
code,pre{font:12.5px/1.4 ui-monospace,"DejaVu Sans Mono",monospace}
pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#f5f5f7;border-radius:4px;padding:6px 8px;margin:10px 0 0}
.table-wrap{max-height:80vh;overflow:auto;border:1px solid var(--line);border-radius:6px}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:3px 7px;text-align:left;white-space:nowrap;border-bottom:1px solid #ececef}
thead th,thead td{position:sticky;background:#f3f3f6;z-index:1}
thead th{top:0}thead td{top:27px;padding:2px 6px}
thead input{width:100%;min-width:3.5em;box-sizing:border-box;font:inherit}
th[data-type=number],td.num{text-align:right}
td.name{white-space:normal;overflow-wrap:anywhere;min-width:9em}
#shown{font-weight:600;margin-left:.4em}
th button{font:inherit;font-weight:600;color:inherit;background:none;border:0;padding:0;cursor:pointer}
th[aria-sort=ascending] button::after{content:" \25B2"}th[aria-sort=descending] button::after{content:" \25BC"}
tbody tr:hover{background:#f7f7fa}
[data-outcome=failed] .outcome,.verdict-failed{color:var(--failed);font-weight:600}
[data-outcome=error] .outcome{color:var(--error);font-weight:600}
.condition{display:flex;flex-wrap:wrap;gap:12px 32px;border:1px solid var(--line);border-left:5px solid var(--passed);border-radius:6px;padding:14px 18px;margin:14px 0;content-visibility:auto;contain-intrinsic-size:auto 440px}
.condition[data-outcome=failed]{border-left-color:var(--failed)}.condition[data-outcome=error]{border-left-color:var(--error)}
.condition>div{flex:1 1 360px;min-width:0}
.message{color:var(--failed);margin:10px 0 0;overflow-wrap:anywhere}
.notes{margin:10px 0 0;padding-left:18px;color:var(--error);overflow-wrap:anywhere}
svg.plot{flex:0 1 auto;max-width:100%;height:auto}
.plot text{font-size:12px;fill:#333}
.plot .title{font-size:13px;font-weight:600;text-anchor:middle}
.plot .grid{stroke:#c8c8cc;stroke-dasharray:2 3}
.plot .ticks,.plot .criterion{stroke:#222}
.plot .frame{fill:none;stroke:#222}
.plot polyline,.plot .key{fill:none;stroke-width:1.4}
.plot .cut{stroke:#9400d3}.plot .ref{stroke:#009e73}
.x{text-anchor:middle}.y{text-anchor:end}
.js-only{display:none}.js .js-only{display:block}
</style>
)";

// Sorts the table by a column when its heading is clicked, through the
// fragment (#sort=KEY ascending, #sort=-KEY descending), which also sorts the
// table when the page opens with it: a browser without clicks, or a link,
// can ask for an order. Missing numbers and empty texts go last either way;
// ties keep the page's order. A text box per text column filters the rows.
const char kScript[] = R"(<script>
(() => {
  'use strict';
  document.documentElement.classList.add('js');
  const table = document.getElementById('conditions');
  if (!table) return;
  const body = table.tBodies[0];
  const headers = Array.from(table.tHead.rows[0].cells);
  const rows = Array.from(body.rows);
  const pageOrder = new Map(rows.map((row, i) => [row, i]));
  const collator = new Intl.Collator(undefined, {numeric: true});
  const valueIn = (cell, numeric) => {
    if (!numeric) return cell.textContent === '' ? null : cell.textContent;
    const text = cell.getAttribute('data-value');
    const value = text === null || text === '' ? NaN : Number(text);
    return Number.isNaN(value) ? null : value;
  };
  const sortBy = (key, descending) => {
    const column = headers.findIndex((th) => th.dataset.key === key);
    if (column < 0) return;
    const numeric = headers[column].dataset.type === 'number';
    const keyed = rows.map((row) => ({row, value: valueIn(row.cells[column], numeric)}));
    keyed.sort((a, b) => {
      if (a.value === null || b.value === null) {
        if (a.value !== b.value) return a.value === null ? 1 : -1;
      } else {
        const order = numeric ? (a.value < b.value ? -1 : a.value > b.value ? 1 : 0)
                              : collator.compare(a.value, b.value);
        if (order !== 0) return descending ? -order : order;
      }
      return pageOrder.get(a.row) - pageOrder.get(b.row);
    });
    const sorted = document.createDocumentFragment();
    keyed.forEach((entry) => sorted.appendChild(entry.row));
    body.appendChild(sorted);
    headers.forEach((th, i) => {
      if (i === column) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
  };
  const sortByFragment = () => {
    const match = /^#sort=(-?)(\w+)$/.exec(location.hash);
    if (match) sortBy(match[2], match[1] === '-');
  };
  headers.forEach((th) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.append(...th.childNodes);
    th.append(button);
    button.addEventListener('click', () => {
      const descending = th.getAttribute('aria-sort') === 'ascending';
      location.hash = 'sort=' + (descending ? '-' : '') + th.dataset.key;
    });
  });
  const filterRow = table.tHead.insertRow();
  filterRow.className = 'filters';
  const filters = [];
  const shown = document.getElementById('shown');
  const filter = () => {
    const active = filters.map((f) => ({column: f.column, text: f.input.value.trim().toLowerCase()}))
                          .filter((f) => f.text !== '');
    let count = 0;
    rows.forEach((row) => {
      row.hidden = !active.every((f) => row.cells[f.column].textContent.toLowerCase().includes(f.text));
      if (!row.hidden) ++count;
    });
    shown.textContent = count + ' of ' + rows.length + ' conditions shown';
  };
  headers.forEach((th, column) => {
    const cell = filterRow.insertCell();
    if (th.dataset.type !== 'text') return;
    const input = document.createElement('input');
    input.type = 'search';
    input.placeholder = 'filter';
    input.setAttribute('aria-label', 'filter by ' + th.textContent);
    input.addEventListener('input', filter);
    cell.append(input);
    filters.push({column, input});
  });
  filter();
  window.addEventListener('hashchange', sortByFragment);
  sortByFragment();
})();
</script>
)";

// The conditions the summary names for a worst value, each a link to the
// section of the first condition of that name, not linked yet, that has the
// value.
template <typename Value>
void appendWorstConditions(std::string& out, const CampaignResults& results,
                           const std::vector<std::string>& names, double worst, Value value) {
  std::vector<bool> linked(results.conditions.size(), false);
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (n > 0) out += ", ";
    std::size_t match = results.conditions.size();
    for (std::size_t i = 0; i < results.conditions.size(); ++i) {
      const ConditionResult& condition = results.conditions[i];
      if (!linked[i] && condition.name == names[n] && condition.numbers &&
          value(*condition.numbers) == worst) {
        match = i;
        break;
      }
    }
    if (match == results.conditions.size()) {
      appendEscaped(out, names[n]);
      continue;
    }
    linked[match] = true;
    out += "<a href=\"#" + sectionId(results.conditions[match]) + "\">" +
           nameHtml(results.conditions[match]) + "</a>";
  }
}

void appendCount(std::string& out, const char* id, std::size_t count, const char* what) {
  out += "<li id=\"";
  out += id;
  out += "\" data-count=\"";
  appendInteger(out, count);
  out += "\"><b>";
  appendInteger(out, count);
  out += "</b> ";
  out += what;
  out += "</li>\n";
}

void appendSummary(std::string& out, const CampaignResults& results, const Summary& summary) {
  out += "<section id=\"summary\">\n<ul class=\"counts\">\n";
  appendCount(out, "count-total", summary.total, "conditions");
  appendCount(out, "count-passed", summary.passed, "passed");
  appendCount(out, "count-failed", summary.failed, "failed");
  appendCount(out, "count-errors", summary.errors, "errors");
  appendCount(out, "count-notes", summary.withNotes, "with notes");
  out += "</ul>\n<dl>\n<dt>worst reserve</dt><dd id=\"worst-reserve\"";
  if (summary.worstReserve) {
    appendDataValue(out, *summary.worstReserve);
    out += ">" + formatted("%.1f", *summary.worstReserve) + " ms in ";
    appendWorstConditions(out, results, summary.worstReserveConditions, *summary.worstReserve,
                          [](const CheckerNumbers& numbers) { return numbers.reserve; });
  } else {
    out += ">none: no condition has a result line";
  }
  out += "</dd>\n<dt>worst JICO rate</dt><dd id=\"worst-jico-rate\"";
  if (summary.worstJicoRate) {
    appendDataValue(out, *summary.worstJicoRate);
    out += ">" + formatted("%f", *summary.worstJicoRate) + " % in ";
    appendWorstConditions(out, results, summary.worstJicoRateConditions, *summary.worstJicoRate,
                          [](const CheckerNumbers& numbers) { return numbers.jicoRate; });
  } else {
    out += ">none: no condition has a result line";
  }
  out += "</dd>\n<dt>started</dt><dd id=\"start-time\">" + escaped(results.startTime) +
         "</dd>\n<dt>command line</dt><dd id=\"command-line\"><code>" +
         escaped(results.commandLine) +
         "</code></dd>\n<dt>campaign version</dt><dd id=\"campaign-version\">" +
         escaped(results.campaignVersion) +
         "</dd>\n<dt>checker version</dt><dd id=\"checker-version\">" +
         escaped(results.checkerVersion) + "</dd>\n</dl>\n</section>\n";
}

struct NumberColumn {
  const char* key;
  const char* heading;
  const char* format;
  double CheckerNumbers::*field;
};

constexpr NumberColumn kNumberColumns[] = {
    {"reserve", "reserve (ms)", "%.1f", &CheckerNumbers::reserve},
    {"jicoRate", "JICO rate (%)", "%f", &CheckerNumbers::jicoRate},
    {"inserted", "inserted", "%.1f", &CheckerNumbers::inserted},
    {"removed", "removed", "%.1f", &CheckerNumbers::removed},
    {"late", "late", "%.0f", &CheckerNumbers::late},
};

void appendHeading(std::string& out, const std::string& key, bool numeric,
                   const std::string& headingHtml) {
  out += "<th data-key=\"" + key + "\" data-type=\"" + (numeric ? "number" : "text") + "\">" +
         headingHtml + "</th>";
}

void appendTextCell(std::string& out, const std::string& key, std::string_view text) {
  out += "<td class=\"" + key + "\">";
  appendEscaped(out, text);
  out += "</td>";
}

void appendNumberCell(std::string& out, const char* key, const char* format,
                      std::optional<double> value) {
  out += "<td class=\"num ";
  out += key;
  out += '"';
  if (!value) {
    out += "></td>";
    return;
  }
  appendDataValue(out, *value);
  out += '>';
  out += formatted(format, *value);
  out += "</td>";
}

void appendVerdictCell(std::string& out, const char* key, const std::string& verdict) {
  out += "<td class=\"";
  out += key;
  if (verdict != "passed" && !verdict.empty()) out += " verdict-failed";
  out += "\">";
  appendEscaped(out, verdict);
  out += "</td>";
}

void appendTable(std::string& out, const CampaignResults& results,
                 const std::vector<const ConditionResult*>& order) {
  out +=
      "<section id=\"table\">\n<h2>Conditions</h2>\n<p class=\"hint\">Failures and errors first, "
      "then the passed conditions, each in the order of the conditions file. A name leads to the "
      "condition's details.</p>\n<p class=\"hint js-only\">Click a column's heading to sort by it "
      "(again for the reverse order); type in a box under a heading to filter. <span "
      "id=\"shown\"></span></p>\n<div class=\"table-wrap\">\n<table id=\"conditions\">\n"
      "<thead><tr>";
  appendHeading(out, "name", false, "name");
  for (std::size_t i = 0; i < results.labelNames.size(); ++i) {
    appendHeading(out, "label" + std::to_string(i), false, escaped(results.labelNames[i]));
  }
  appendHeading(out, "outcome", false, "outcome");
  appendHeading(out, "status", false, "status");
  for (const NumberColumn& column : kNumberColumns) {
    appendHeading(out, column.key, true, column.heading);
  }
  appendHeading(out, "delayVerdict", false, "delay");
  appendHeading(out, "jicoVerdict", false, "JICO");
  appendHeading(out, "notes", true, "notes");
  appendHeading(out, "seconds", true, "seconds");
  out += "</tr></thead>\n<tbody>\n";
  for (const ConditionResult* condition : order) {
    const std::string position = std::to_string(condition->position);
    out += "<tr id=\"row-" + position + "\" data-position=\"" + position + "\" data-outcome=\"" +
           outcomeWord(condition->outcome) + "\"><td class=\"name\"><a href=\"#" +
           sectionId(*condition) + "\">" + nameHtml(*condition) + "</a></td>";
    for (std::size_t i = 0; i < results.labelNames.size(); ++i) {
      appendTextCell(out, "label" + std::to_string(i),
                     i < condition->labels.size() ? condition->labels[i] : std::string());
    }
    appendTextCell(out, "outcome", outcomeWord(condition->outcome));
    appendTextCell(out, "status", condition->status);
    const std::optional<CheckerNumbers>& numbers = condition->numbers;
    for (const NumberColumn& column : kNumberColumns) {
      appendNumberCell(out, column.key, column.format,
                       numbers ? std::optional<double>((*numbers).*column.field) : std::nullopt);
    }
    appendVerdictCell(out, "delayVerdict", numbers ? numbers->delayVerdict : std::string());
    appendVerdictCell(out, "jicoVerdict", numbers ? numbers->jicoVerdict : std::string());
    appendNumberCell(out, "notes", "%.0f", static_cast<double>(condition->notes.size()));
    appendNumberCell(out, "seconds", "%.2f", condition->seconds);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

// A plot coordinate in tenths of a px: precise enough for any screen, and
// whole numbers compare exactly when points are merged.
struct Point {
  long x = 0;
  long y = 0;
};

// Adds `next` to a polyline, dropping the point before it where that lies on
// the straight way to `next`: the CDF's steps are long runs of points on one
// vertical, and dropping them as they come changes no pixel and leaves
// little for simplifiedCurve.
void addPoint(std::vector<Point>& points, Point next) {
  if (!points.empty() && points.back().x == next.x && points.back().y == next.y) return;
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

void appendTenths(std::string& out, long tenths) {
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  appendInteger(out, tenths / 10);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
}

struct PlotScale {
  double xRangeEnd = 1.0;  // ms at the frame's right edge

  double x(double delay) const {
    return kFrameLeft + std::clamp(delay, 0.0, xRangeEnd) / xRangeEnd * kFrameWidth;
  }
  double y(double percent) const {
    return kFrameTop + kFrameHeight - std::clamp(percent, 0.0, 100.0) / 100.0 * kFrameHeight;
  }
  Point point(double delay, double percent) const {
    return {std::lround(x(delay) * 10.0), std::lround(y(percent) * 10.0)};
  }
};

// From 0 to 1.05 times the largest finite delay of both curves. Delays that
// are all 0 or below still get a range to be drawn in.
PlotScale plotScale(const std::vector<PlotRow>& plot) {
  double largest = 0.0;
  for (const PlotRow& row : plot) {
    if (std::isfinite(row.cut)) largest = std::max(largest, row.cut);
    if (std::isfinite(row.refPlusMargin)) largest = std::max(largest, row.refPlusMargin);
  }
  PlotScale scale;
  if (largest > 0.0) {
    scale.xRangeEnd = largest * kXRangeFactor;
    if (std::isinf(scale.xRangeEnd)) scale.xRangeEnd = std::numeric_limits<double>::max();
  }
  return scale;
}

// Ticks at a step of 1, 2 or 5 times a power of ten, about kDelayTicks in
// the range; just both ends where the range is too small for a step.
std::vector<double> delayTicks(double xRangeEnd) {
  const double rough = xRangeEnd / kDelayTicks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double normalized = rough / magnitude;
  const double step = (normalized <= 1.0   ? 1.0
                       : normalized <= 2.0 ? 2.0
                       : normalized <= 5.0 ? 5.0
                                           : 10.0) *
                      magnitude;
  if (!std::isfinite(step) || step <= 0.0) return {0.0, xRangeEnd};
  std::vector<double> ticks;
  for (int i = 0; i <= 2 * kDelayTicks; ++i) {
    const double tick = i * step;
    if (tick > xRangeEnd) break;
    ticks.push_back(tick);
  }
  return ticks;
}

void appendPolyline(std::string& out, const char* curve, const std::vector<PlotRow>& plot,
                    const PlotScale& scale, double PlotRow::*delay) {
  std::vector<Point> points;
  points.reserve(plot.size());
  for (const PlotRow& row : plot) {
    if (std::isfinite(row.*delay) && std::isfinite(row.percent)) {
      addPoint(points, scale.point(row.*delay, row.percent));
    }
  }
  if (points.empty()) return;
  points = simplifiedCurve(points);
  out += "<polyline class=\"";
  out += curve;
  out += "\" points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ' ';
    appendTenths(out, points[i].x);
    out += ',';
    appendTenths(out, points[i].y);
  }
  out += "\"/>\n";
}

std::string px(double value) {
  std::string text;
  appendTenths(text, std::lround(value * 10.0));
  return text;
}

// The delay distributions as the checker's gnuplot script draws them: delay
// on x, percent on y, the CuT curve, the reference curve plus 60 ms and the
// line at the delay criterion's 90 %.
void appendPlot(std::string& out, const ConditionResult& condition) {
  const PlotScale scale = plotScale(condition.plot);
  const std::string left = std::to_string(kFrameLeft);
  const std::string right = std::to_string(kFrameLeft + kFrameWidth);
  const std::string top = std::to_string(kFrameTop);
  const std::string bottom = std::to_string(kFrameTop + kFrameHeight);
  out += "<svg class=\"plot\" viewBox=\"0 0 " + std::to_string(kPlotWidth) + " " +
         std::to_string(kPlotHeight) + "\" width=\"" + std::to_string(kPlotWidth) + "\" height=\"" +
         std::to_string(kPlotHeight) + "\" role=\"img\">\n<title>delay distributions of " +
         escaped(condition.name) + "</title>\n<text class=\"title\" x=\"" +
         std::to_string(kPlotWidth / 2) + "\" y=\"22\">" +
         escaped(cutToCodePoints(sanitized(condition.name), kTitleCodePoints)) + "</text>\n";
  std::string grid;
  std::string ticks;
  std::string labels;
  for (const double tick : delayTicks(scale.xRangeEnd)) {
    const std::string x = px(scale.x(tick));
    grid += "M" + x + " " + top + "V" + bottom;
    ticks += "M" + x + " " + bottom + "v5";
    labels += "<text class=\"x\" x=\"" + x + "\" y=\"" +
              std::to_string(kFrameTop + kFrameHeight + 18) + "\">" + formatted("%g", tick) +
              "</text>";
  }
  for (int percent = 0; percent <= 100; percent += kPercentTickStep) {
    const std::string y = px(scale.y(percent));
    grid += "M" + left + " " + y + "H" + right;
    ticks += "M" + left + " " + y + "h-5";
    labels += "<text class=\"y\" x=\"" + std::to_string(kFrameLeft - 8) + "\" y=\"" +
              px(scale.y(percent) + 4.0) + "\">" + std::to_string(percent) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n<path class=\"ticks\" d=\"" + ticks +
         "\"/>\n" + labels + "\n";
  out += "<text class=\"x\" x=\"" + px(kFrameLeft + kFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kPlotHeight - 10) + "\">delay (ms)</text>\n";
  out += "<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         px(-(kFrameTop + kFrameHeight / 2.0)) + "\" y=\"16\">percent of delay values</text>\n";
  const std::string criterion = px(scale.y(kCriterionPercent));
  out += "<path class=\"criterion\" d=\"M" + left + " " + criterion + "H" + right + "\"/>\n";
  appendPolyline(out, "cut", condition.plot, scale, &PlotRow::cut);
  appendPolyline(out, "ref", condition.plot, scale, &PlotRow::refPlusMargin);
  // The key sits beside the axis label, outside the frame, where no curve
  // can run under it.
  const int keyLeft = kFrameLeft + kFrameWidth - 170;
  const std::string keyBaseline = std::to_string(kPlotHeight - 10);
  const std::string keyLine = std::to_string(kPlotHeight - 14);
  out += "<g class=\"legend\"><path class=\"key cut\" d=\"M" + std::to_string(keyLeft) + " " +
         keyLine + "h24\"/><text x=\"" + std::to_string(keyLeft + 30) + "\" y=\"" + keyBaseline +
         "\">CuT</text><path class=\"key ref\" d=\"M" + std::to_string(keyLeft + 76) + " " +
         keyLine + "h24\"/><text x=\"" + std::to_string(keyLeft + 106) + "\" y=\"" + keyBaseline +
         "\">Ref + 60ms</text></g>\n";
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kFrameWidth) + "\" height=\"" + std::to_string(kFrameHeight) +
         "\"/>\n</svg>\n";
}

void appendFact(std::string& out, const std::string& termHtml, const std::string& valueHtml) {
  out += "<dt>" + termHtml + "</dt><dd>" + valueHtml + "</dd>\n";
}

void appendSection(std::string& out, const CampaignResults& results,
                   const ConditionResult& condition) {
  const bool hasPlot = !condition.plot.empty();
  out += "<section id=\"" + sectionId(condition) + "\" class=\"condition\" data-position=\"" +
         std::to_string(condition.position) + "\" data-outcome=\"" +
         outcomeWord(condition.outcome) + "\" data-has-plot=\"" + (hasPlot ? "1" : "0") +
         "\">\n<div>\n<h3>" + nameHtml(condition) + "</h3>\n<dl>\n";
  for (std::size_t i = 0; i < std::max(results.labelNames.size(), condition.labels.size()); ++i) {
    appendFact(out,
               i < results.labelNames.size() ? escaped(results.labelNames[i])
                                             : "label " + std::to_string(i + 1),
               i < condition.labels.size() ? escaped(condition.labels[i]) : std::string());
  }
  appendFact(out, "outcome",
             "<span class=\"outcome\">" + std::string(outcomeWord(condition.outcome)) +
                 "</span>, status " + escaped(condition.status));
  if (const std::optional<CheckerNumbers>& numbers = condition.numbers) {
    const auto verdict = [](const std::string& word) {
      return word == "passed" ? escaped(word)
                              : "<span class=\"verdict-failed\">" + escaped(word) + "</span>";
    };
    appendFact(out, "delay criterion", verdict(numbers->delayVerdict));
    appendFact(out, "JICO criterion", verdict(numbers->jicoVerdict));
    appendFact(out, "reserve", formatted("%.1f", numbers->reserve) + " ms");
    appendFact(out, "JICO rate", formatted("%f", numbers->jicoRate) + " %");
    appendFact(out, "delay values",
               "CuT " + std::to_string(numbers->cutValues) + ", Ref " +
                   std::to_string(numbers->refValues));
    appendFact(out, "CuT delay",
               "min " + formatted("%.1f", numbers->minDelay) + " ms, max " +
                   formatted("%.1f", numbers->maxDelay) + " ms");
    appendFact(out, "CuT JICO",
               "inserted " + formatted("%.1f", numbers->inserted) + ", removed " +
                   formatted("%.1f", numbers->removed) + ", late " +
                   formatted("%.0f", numbers->late));
  } else {
    appendFact(out, "statistics", "none: the checker printed no result line");
  }
  appendFact(out, "seconds", formatted("%.2f", condition.seconds));
  out += "</dl>\n";
  if (!condition.notes.empty()) {
    out += "<ul class=\"notes\">\n";
    for (const Note& note : condition.notes) {
      out += "<li data-kind=\"" + escaped(note.kind) + "\">" + escaped(note.text) + "</li>\n";
    }
    out += "</ul>\n";
  }
  if (!condition.message.empty()) {
    out += "<p class=\"message\">" + escaped(condition.message) + "</p>\n";
  }
  if (!condition.resultLine.empty()) {
    out += "<pre class=\"result-line\">" + escaped(condition.resultLine) + "</pre>\n";
  }
  out += "<p><a href=\"#table\">back to the table</a></p>\n</div>\n";
  if (hasPlot) {
    appendPlot(out, condition);
  } else {
    out += "<p class=\"no-plot\">No delay distribution plot: the checker wrote no plot data.</p>\n";
  }
  out += "</section>\n";
}

}  // namespace

std::string renderHtmlReport(const CampaignResults& results) {
  const Summary summary = summarize(results);
  const std::vector<const ConditionResult*> order = pageOrder(results);
  std::string out;
  std::size_t plotRows = 0;
  for (const ConditionResult& condition : results.conditions) plotRows += condition.plot.size();
  out.reserve(16384 + results.conditions.size() * 3000 + plotRows * 20);
  out += kHead;
  out += "<title>jbmcheck campaign " + escaped(results.startTime) + ": " +
         std::to_string(summary.failed) + " failed, " + std::to_string(summary.errors) +
         " errors, " + std::to_string(summary.passed) + " passed</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<header>\n<h1>jbmcheck campaign</h1>\n<p class=\"sub\">" +
         std::to_string(summary.total) + (summary.total == 1 ? " condition" : " conditions") +
         ", started " + escaped(results.startTime) + "</p>\n</header>\n<main>\n";
  appendSummary(out, results, summary);
  appendTable(out, results, order);
  out += "<section id=\"details\">\n<h2>Each condition</h2>\n";
  for (const ConditionResult* condition : order) appendSection(out, results, *condition);
  out += "</section>\n</main>\n";
  out += kScript;
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace jbmcheck::campaign
