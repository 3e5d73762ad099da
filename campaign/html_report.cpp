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

#include "campaign/visible_text.h"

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
constexpr double kPercent = 100.0;
// A longer name is cut in the plot's title (the section's heading has it all).
constexpr std::size_t kTitleCodePoints = 80;
// A curve leaves out points that lie closer than this to the line drawn
// without them, in px: far below what a line of 1.4 px shows, and it takes a
// smooth curve of 1000 rows down to about a hundred points.
constexpr double kCurveTolerance = 0.2;

// The delay timeline's canvas, its delay area and below that its strip of
// JICO operations, one lane per kind, in px: as wide as a section shows it
// beside nothing else.
constexpr int kTimelineWidth = 960;
constexpr int kTimelineHeight = 336;
constexpr int kTimelineLeft = 56;
constexpr int kTimelineTop = 48;
constexpr int kTimelineFrameWidth = kTimelineWidth - kTimelineLeft - 20;
constexpr int kTimelineDelayHeight = 200;
constexpr int kLaneGap = 4;  // between the delay area and the strip
constexpr int kLaneHeight = 12;
constexpr int kLanes = 3;
constexpr int kStripTop = kTimelineTop + kTimelineDelayHeight + kLaneGap;
constexpr int kStripBottom = kStripTop + kLanes * kLaneHeight;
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
// The timeline's title leaves room at its right for the largest delay.
constexpr std::size_t kTimelineTitleCodePoints = 48;
// Farther out than any drawing, in px: where a coordinate from an absurd
// number is clamped, so that it still fits a long.
constexpr double kFarthestPx = 1.0e6;

// `text` as the page shows it (see visible_text.h): every byte sequence that
// is not UTF-8 as U+FFFD, as a browser shows it.
std::string sanitized(std::string_view text) {
  return visibleText(text, InvalidUtf8::replacementCharacter);
}

// Appends `text` as HTML text, fit for element content and quoted attribute
// values alike.
void appendEscaped(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, sanitized(text));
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

// The decimal digits of an integer, as an attribute or a count on the page.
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

// A SHA-256 as the page shows it; none where the file could not be read.
std::string hashHtml(const std::string& sha256) {
  return sha256.empty() ? "<i>(not read)</i>" : "<code>" + escaped(sha256) + "</code>";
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
.plot .reserve-mark{fill:none;stroke:#d55e00;stroke-width:2.5}
.plot-figure{flex:0 1 auto;max-width:100%;margin:0}
.plot-figure svg.plot{display:block}
.reserve-caption{color:var(--muted);max-width:640px;margin:4px 0 0}
.condition>.diagnostics{flex:1 1 100%}
.diagnostics-error{color:var(--error);margin:10px 0 0;overflow-wrap:anywhere}
.no-timeline{color:var(--muted)}
svg.timeline{display:block;max-width:100%;height:auto}
.timeline text{font-size:12px;fill:#333}
.timeline .title{font-size:13px;font-weight:600}
.timeline .largest-label,.timeline .lane{text-anchor:end}.timeline .lane{font-size:10px}
.timeline .grid{stroke:#c8c8cc;stroke-dasharray:2 3}
.timeline .ticks{stroke:#222}.timeline .frame{fill:none;stroke:#222}
.timeline .cut{fill:#9400d3;fill-opacity:.6}.timeline .ref{fill:#009e73;fill-opacity:.35}
.timeline .ins{stroke:#0072b2;fill:#0072b2}.timeline .rem{stroke:#e69f00;fill:#e69f00}.timeline .late{stroke:#b3261e;fill:#b3261e}
.timeline .largest-cut,.timeline .key-mark{fill:none;stroke:#000;stroke-width:1.5}
table.jico-breakdown{width:auto;margin:10px 0 0}
.jico-breakdown caption{text-align:left;font-weight:600;padding-bottom:4px}
.jico-breakdown thead th{position:static}.jico-breakdown th.num{text-align:right}
.jico-breakdown th[scope=row]{font-weight:normal}
.jico-breakdown tfoot th,.jico-breakdown tfoot td{font-weight:600;border-top:1px solid #c8c8cc}
.partial{color:var(--failed);background:#fdf0ef;border:1px solid var(--failed);border-left-width:5px;border-radius:6px;padding:8px 14px;font-weight:600;margin:10px 0}
.condition>table.inputs{flex:1 1 100%}
.inputs caption{text-align:left;font-weight:600;padding-bottom:4px}
.inputs thead th{position:static}.inputs th.num{text-align:right}.inputs th[scope=row]{font-weight:normal}
.inputs .written,.inputs .path{white-space:normal;overflow-wrap:anywhere}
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
    out += ">" + reserveText(*summary.worstReserve) + " ms in ";
    appendWorstConditions(out, results, summary.worstReserveConditions, *summary.worstReserve,
                          [](const CheckerNumbers& numbers) { return numbers.reserve; });
  } else {
    out += ">none: no condition has a result line";
  }
  out += "</dd>\n<dt>worst JICO rate</dt><dd id=\"worst-jico-rate\"";
  if (summary.worstJicoRate) {
    appendDataValue(out, *summary.worstJicoRate);
    out += ">" + jicoRateText(*summary.worstJicoRate) + " % in ";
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
         escaped(results.checkerVersion) + "</dd>\n<dt>checker</dt><dd id=\"checker-path\"><code>" +
         escaped(results.checkerPath) +
         "</code></dd>\n<dt>checker SHA-256</dt><dd "
         "id=\"checker-sha256\">" +
         hashHtml(results.checkerSha256) + "</dd>\n<dt>shard</dt><dd id=\"shard\" data-index=\"";
  appendInteger(out, results.shardIndex);
  out += "\" data-count=\"";
  appendInteger(out, results.shardCount);
  out += "\">";
  appendInteger(out, results.shardIndex);
  out += '/';
  appendInteger(out, results.shardCount);
  out += " of the conditions file's ";
  appendInteger(out, results.conditionsInFile);
  out += results.conditionsInFile == 1 ? " condition" : " conditions";
  out += "</dd>\n<dt>conditions file SHA-256</dt><dd id=\"conditions-sha256\">" +
         hashHtml(results.conditionsSha256) + "</dd>\n</dl>\n</section>\n";
}

// The warning that a merge left shards out: its counts and table hold only
// the conditions of the shards it had.
void appendPartialWarning(std::string& out, const CampaignResults& results) {
  if (!results.partial) return;
  out += "<p id=\"partial\" class=\"partial\" role=\"alert\">partial report: ";
  // A merged report is whole (0/1) as a record: the missing shards are
  // named by their index in the cut the shards were run with.
  if (results.missingShards.empty()) {
    out += "not every shard merged</p>\n";
    return;
  }
  out += results.missingShards.size() == 1 ? "shard " : "shards ";
  for (std::size_t i = 0; i < results.missingShards.size(); ++i) {
    if (i > 0) out += ", ";
    appendInteger(out, results.missingShards[i]);
  }
  out += " missing</p>\n";
}

struct NumberColumn {
  const char* key;
  const char* heading;
  NumberText text;  // as the checker prints the number
  double CheckerNumbers::*field;
};

constexpr NumberColumn kNumberColumns[] = {
    {"reserve", "reserve (ms)", reserveText, &CheckerNumbers::reserve},
    {"jicoRate", "JICO rate (%)", jicoRateText, &CheckerNumbers::jicoRate},
    {"inserted", "inserted", frameCountText, &CheckerNumbers::inserted},
    {"removed", "removed", frameCountText, &CheckerNumbers::removed},
    {"late", "late", lateCountText, &CheckerNumbers::late},
};

std::string wholeNumberText(double value) { return printed("%.0f", value); }
std::string secondsText(double seconds) { return printed("%.2f", seconds); }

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

void appendNumberCell(std::string& out, const char* key, NumberText text,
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
  out += text(*value);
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
      appendNumberCell(out, column.key, column.text,
                       numbers ? std::optional<double>((*numbers).*column.field) : std::nullopt);
    }
    appendVerdictCell(out, "delayVerdict", numbers ? numbers->delayVerdict : std::string());
    appendVerdictCell(out, "jicoVerdict", numbers ? numbers->jicoVerdict : std::string());
    appendNumberCell(out, "notes", wholeNumberText, static_cast<double>(condition->notes.size()));
    appendNumberCell(out, "seconds", secondsText, condition->seconds);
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

// Ticks at a step of 1, 2 or 5 times a power of ten, about `about` of them
// from `low` to `high`; just both ends where the range is too small for a
// step.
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

// Where the reserve was set, on the distributions: at its quantile's percent
// from the CuT's delay to the reference's + 60 ms, with an upright at each
// end so that a margin narrower than a px still shows.
void appendReserveMark(std::string& out, const ReserveQuantile& at, const PlotScale& scale) {
  if (!std::isfinite(at.percent) || !std::isfinite(at.cut) || !std::isfinite(at.refPlusMargin)) {
    return;
  }
  const std::string y = px(scale.y(at.percent));
  const std::string above = px(scale.y(at.percent) - 4.0);
  const std::string from = px(scale.x(at.cut));
  const std::string to = px(scale.x(at.refPlusMargin));
  out += "<path class=\"reserve-mark\" data-percent=\"" + printed("%.1f", at.percent) +
         "\" data-margin=\"" + reserveText(at.margin) + "\" d=\"M" + from + " " + y + "H" + to +
         "M" + from + " " + above + "v8M" + to + " " + above + "v8\"/>\n";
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
  for (const double tick : axisTicks(0.0, scale.xRangeEnd, kDelayTicks)) {
    const std::string x = px(scale.x(tick));
    grid += "M" + x + " " + top + "V" + bottom;
    ticks += "M" + x + " " + bottom + "v5";
    labels += "<text class=\"x\" x=\"" + x + "\" y=\"" +
              std::to_string(kFrameTop + kFrameHeight + 18) + "\">" + printed("%g", tick) +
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
  if (condition.diagnostics) appendReserveMark(out, condition.diagnostics->reserveAt, scale);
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

// The sentence under the distributions that says where the reserve was set.
void appendReserveCaption(std::string& out, const char* element, const ReserveQuantile& at) {
  out += "<";
  out += element;
  out += " class=\"reserve-caption\">Reserve set at the " + printed("%.1f", at.percent) +
         " % quantile: CuT " + printed("%.3f", at.cut) + " ms against reference + 60 ms " +
         printed("%.3f", at.refPlusMargin) + " ms (margin " + reserveText(at.margin) + " ms)</";
  out += element;
  out += ">\n";
}

// A coordinate in tenths of a px. An absurd number is clamped far outside
// the canvas and NaN put at 0, so that it fits a long.
long tenthsOf(double px) {
  if (std::isnan(px)) return 0;
  return std::lround(std::clamp(px, -kFarthestPx, kFarthestPx) * 10.0);
}

// The timeline's ranges: media time across, delay upwards; each range has a
// positive finite length.
struct TimelineScale {
  double start = 0.0;  // s at the frame's left edge
  double end = 1.0;    // s at its right edge
  double low = 0.0;    // ms at the delay area's foot
  double high = 1.0;   // ms at its top

  double x(double seconds) const {
    return kTimelineLeft +
           (std::clamp(seconds, start, end) - start) / (end - start) * kTimelineFrameWidth;
  }
  double y(double delay) const {
    return kTimelineTop + kTimelineDelayHeight -
           (std::clamp(delay, low, high) - low) / (high - low) * kTimelineDelayHeight;
  }
};

bool isDrawable(bool has, double low, double high) {
  return has && std::isfinite(low) && std::isfinite(high);
}

// The timeline's media time, and delays from 0 (or the smallest below it) to
// a little above the largest of both bands and the largest CuT delay.
TimelineScale timelineScale(const Timeline& timeline) {
  TimelineScale scale;
  if (timeline.end > timeline.start && std::isfinite(timeline.end - timeline.start)) {
    scale.start = timeline.start;
    scale.end = timeline.end;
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
    scale.low = low;
    scale.high = low + span;
  }
  return scale;
}

// The band of a delay from its smallest to its largest value in each bucket,
// the outline of steps over each run of buckets that have values: every
// bucket's extremes over its whole span, so that no peak is lost however
// short.
void appendBand(std::string& out, const char* band, const Timeline& timeline,
                const std::vector<long>& edges, const TimelineScale& scale,
                bool TimelineBucket::*has, double TimelineBucket::*smallest,
                double TimelineBucket::*largest) {
  const std::vector<TimelineBucket>& buckets = timeline.buckets;
  const long foot = 10L * (kTimelineTop + kTimelineDelayHeight);
  std::vector<bool> drawn(buckets.size(), false);
  std::vector<long> tops(buckets.size(), 0);
  std::vector<long> bottoms(buckets.size(), 0);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const TimelineBucket& bucket = buckets[i];
    if (!isDrawable(bucket.*has, bucket.*smallest, bucket.*largest)) continue;
    drawn[i] = true;
    tops[i] = tenthsOf(scale.y(std::max(bucket.*smallest, bucket.*largest)));
    bottoms[i] = tenthsOf(scale.y(std::min(bucket.*smallest, bucket.*largest)));
    if (bottoms[i] - tops[i] < kThinnestBand) {
      bottoms[i] = std::min(tops[i] + kThinnestBand, foot);
      tops[i] = bottoms[i] - kThinnestBand;
    }
  }
  std::string d;
  for (std::size_t first = 0; first < buckets.size(); ++first) {
    if (!drawn[first]) continue;
    std::size_t last = first;
    while (last + 1 < buckets.size() && drawn[last + 1]) ++last;
    d += 'M';
    appendTenths(d, edges[first]);
    d += ' ';
    appendTenths(d, tops[first]);
    for (std::size_t i = first; i <= last; ++i) {
      if (i < last && tops[i + 1] == tops[i]) continue;
      d += 'H';
      appendTenths(d, edges[i + 1]);
      if (i == last) break;
      d += 'V';
      appendTenths(d, tops[i + 1]);
    }
    d += 'V';
    appendTenths(d, bottoms[last]);
    for (std::size_t i = last + 1; i-- > first;) {
      if (i > first && bottoms[i - 1] == bottoms[i]) continue;
      d += 'H';
      appendTenths(d, edges[i]);
      if (i == first) break;
      d += 'V';
      appendTenths(d, bottoms[i - 1]);
    }
    d += 'z';
    first = last;
  }
  if (d.empty()) return;
  out += "<path class=\"";
  out += band;
  out += "\" d=\"" + d + "\"/>\n";
}

// The operations of a kind per bucket in its lane of the strip: a bar up
// from the lane's foot as wide as the bucket, the higher the more
// operations, the bucket with the most filling the lane.
void appendOperations(std::string& out, const char* kind, int lane, const Timeline& timeline,
                      const std::vector<long>& edges, double TimelineBucket::*count) {
  double most = 0.0;
  for (const TimelineBucket& bucket : timeline.buckets) {
    if (std::isfinite(bucket.*count)) most = std::max(most, bucket.*count);
  }
  if (!(most > 0.0)) return;
  const long foot = 10L * (kStripTop + (lane + 1) * kLaneHeight);
  std::string d;
  for (std::size_t i = 0; i < timeline.buckets.size(); ++i) {
    const double operations = timeline.buckets[i].*count;
    if (!(operations > 0.0) || !std::isfinite(operations)) continue;
    const double share = kLowestEventMark + (1.0 - kLowestEventMark) * (operations / most);
    d += 'M';
    appendTenths(d, (edges[i] + edges[i + 1]) / 2);
    d += ' ';
    appendTenths(d, foot);
    d += "v-";
    appendTenths(d, std::lround(share * kLaneHeight * 10.0));
  }
  const double bucketWidth =
      static_cast<double>(kTimelineFrameWidth) / static_cast<double>(timeline.buckets.size());
  out += "<path class=\"";
  out += kind;
  out += "\" stroke-width=\"" + px(std::max(1.0, bucketWidth)) + "\" d=\"" + d + "\"/>\n";
}

// The delays over media time: the CuT's band and the reference's + 60 ms per
// bucket, the JICO operations in a strip below them, and a mark at the
// largest CuT delay.
void appendTimeline(std::string& out, const ConditionResult& condition, const Timeline& timeline) {
  const TimelineScale scale = timelineScale(timeline);
  const std::size_t count = timeline.buckets.size();
  std::vector<long> edges(count + 1);
  for (std::size_t i = 0; i <= count; ++i) {
    edges[i] = tenthsOf(kTimelineLeft +
                        static_cast<double>(i) / static_cast<double>(count) * kTimelineFrameWidth);
  }
  const std::string left = std::to_string(kTimelineLeft);
  const std::string right = std::to_string(kTimelineLeft + kTimelineFrameWidth);
  const std::string top = std::to_string(kTimelineTop);
  const std::string foot = std::to_string(kTimelineTop + kTimelineDelayHeight);
  const std::string stripBottom = std::to_string(kStripBottom);
  out += "<svg class=\"timeline\" data-buckets=\"" + std::to_string(count) + "\" viewBox=\"0 0 " +
         std::to_string(kTimelineWidth) + " " + std::to_string(kTimelineHeight) + "\" width=\"" +
         std::to_string(kTimelineWidth) + "\" height=\"" + std::to_string(kTimelineHeight) +
         "\" role=\"img\">\n<title>delay timeline of " + escaped(condition.name) +
         "</title>\n<text class=\"title\" x=\"" + left + "\" y=\"20\">delay timeline of " +
         escaped(cutToCodePoints(sanitized(condition.name), kTimelineTitleCodePoints)) +
         "</text>\n";
  std::string grid;
  std::string ticks;
  std::string labels;
  for (const double tick : axisTicks(scale.start, scale.end, kTimeTicks)) {
    const std::string x = px(scale.x(tick));
    grid += "M" + x + " " + top + "V" + foot;
    ticks += "M" + x + " " + stripBottom + "v5";
    labels += "<text class=\"x\" x=\"" + x + "\" y=\"" + std::to_string(kStripBottom + 18) + "\">" +
              printed("%g", tick) + "</text>";
  }
  for (const double tick : axisTicks(scale.low, scale.high, kTimelineDelayTicks)) {
    const std::string y = px(scale.y(tick));
    grid += "M" + left + " " + y + "H" + right;
    ticks += "M" + left + " " + y + "h-5";
    labels += "<text class=\"y\" x=\"" + std::to_string(kTimelineLeft - 8) + "\" y=\"" +
              px(scale.y(tick) + 4.0) + "\">" + printed("%g", tick) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n";
  appendBand(out, "ref", timeline, edges, scale, &TimelineBucket::hasRef, &TimelineBucket::refMin,
             &TimelineBucket::refMax);
  appendBand(out, "cut", timeline, edges, scale, &TimelineBucket::hasCut, &TimelineBucket::cutMin,
             &TimelineBucket::cutMax);
  out += "<path class=\"ticks\" d=\"" + ticks + "\"/>\n" + labels + "\n";
  out += "<text class=\"x\" x=\"" + px(kTimelineLeft + kTimelineFrameWidth / 2.0) + "\" y=\"" +
         std::to_string(kTimelineHeight - 8) + "\">media time (s)</text>\n";
  out += "<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         px(-(kTimelineTop + kTimelineDelayHeight / 2.0)) + "\" y=\"16\">delay (ms)</text>\n";
  const struct {
    const char* kind;
    const char* label;
    double TimelineBucket::*count;
  } lanes[kLanes] = {{"ins", "inserted", &TimelineBucket::inserted},
                     {"rem", "removed", &TimelineBucket::removed},
                     {"late", "late", &TimelineBucket::late}};
  for (int lane = 0; lane < kLanes; ++lane) {
    out += "<text class=\"lane\" x=\"" + std::to_string(kTimelineLeft - 6) + "\" y=\"" +
           std::to_string(kStripTop + lane * kLaneHeight + kLaneHeight - 3) + "\">" +
           lanes[lane].label + "</text>";
  }
  out += "\n";
  for (int lane = 0; lane < kLanes; ++lane) {
    appendOperations(out, lanes[lane].kind, lane, timeline, edges, lanes[lane].count);
  }
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kTimelineFrameWidth) + "\" height=\"" +
         std::to_string(kTimelineDelayHeight) + "\"/>\n<rect class=\"frame\" x=\"" + left +
         "\" y=\"" + std::to_string(kStripTop) + "\" width=\"" +
         std::to_string(kTimelineFrameWidth) + "\" height=\"" +
         std::to_string(kLanes * kLaneHeight) + "\"/>\n";
  if (std::isfinite(timeline.largestCut) && std::isfinite(timeline.largestCutTime)) {
    const std::string said = "largest CuT delay " + delayText(timeline.largestCut) + " ms at " +
                             printed("%.2f", timeline.largestCutTime) + " s";
    out += "<circle class=\"largest-cut\"";
    appendDataValue(out, timeline.largestCut);
    out += " data-time=\"" + *sortValue(timeline.largestCutTime) + "\" cx=\"" +
           px(scale.x(timeline.largestCutTime)) + "\" cy=\"" + px(scale.y(timeline.largestCut)) +
           "\" r=\"4\"><title>" + said + "</title></circle>\n<text class=\"largest-label\" x=\"" +
           right + "\" y=\"20\">" + said + "</text>\n";
  }
  // The key runs along the top, above the frame, where no band can run
  // under it; a label takes at most 7 px a character.
  out += "<g class=\"legend\">";
  int keyLeft = kTimelineLeft;
  const struct {
    const char* kind;
    const char* label;
  } keys[] = {{"cut", "CuT delay, min to max"},
              {"ref", "Ref + 60ms, min to max"},
              {"ins", "inserted"},
              {"rem", "removed"},
              {"late", "late"}};
  for (const auto& key : keys) {
    out += "<rect class=\"key " + std::string(key.kind) + "\" x=\"" + std::to_string(keyLeft) +
           "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" + std::to_string(keyLeft + 16) +
           "\" y=\"38\">" + key.label + "</text>";
    keyLeft += 16 + 7 * static_cast<int>(std::string_view(key.label).size()) + 18;
  }
  out += "<circle class=\"key-mark\" cx=\"" + std::to_string(keyLeft + 6) +
         "\" cy=\"34\" r=\"4\"/><text x=\"" + std::to_string(keyLeft + 16) +
         "\" y=\"38\">largest CuT delay</text></g>\n</svg>\n";
}

// The JICO operations of each kind, as the checker prints their counts.
struct OperationKind {
  const char* kind;
  NumberText text;
  double JicoBreakdown::*count;
  Burst JicoBreakdown::*burst;
};

constexpr OperationKind kOperationKinds[] = {
    {"inserted", frameCountText, &JicoBreakdown::inserted, &JicoBreakdown::insertedBurst},
    {"removed", frameCountText, &JicoBreakdown::removed, &JicoBreakdown::removedBurst},
    {"late", lateCountText, &JicoBreakdown::late, &JicoBreakdown::lateBurst},
};

std::string countOf(double count, const char* singular, const char* plural) {
  return wholeNumberText(count) + " " + (count == 1.0 ? singular : plural);
}

std::string burstText(const Burst& burst) {
  if (!(burst.operations > 0.0)) return "none";
  return countOf(burst.operations, "operation", "operations") + " over " +
         countOf(burst.steps, "step", "steps") + " from media time " +
         printed("%.3f", burst.mediaTime) + " s";
}

void appendBreakdownRow(std::string& out, const char* kind, const char* heading, NumberText text,
                        double count, double share, double total, const std::string& burst) {
  out += "<tr data-kind=\"";
  out += kind;
  out += "\" data-count=\"" + sortValue(count).value_or("") + "\"";
  if (const std::optional<std::string> value = sortValue(share)) {
    out += " data-share=\"" + *value + "\"";
  }
  out += "><th scope=\"row\">";
  out += heading;
  out += "</th><td class=\"num\">" + text(count) + "</td><td class=\"num\">" +
         printed("%f", share) + "</td><td class=\"num\">" +
         (total > 0.0 ? printed("%.1f", count / total * kPercent) : "\xE2\x80\x93") +  // U+2013
         "</td><td class=\"burst\">" + burst + "</td></tr>\n";
}

// Each kind's operations, its share of the JICO rate (the rate adds them up
// over the netSim entries, so the shares add up to it) and its worst burst.
void appendBreakdown(std::string& out, const JicoBreakdown& jico) {
  const double total = jico.inserted + jico.removed + jico.late;
  out += "<table class=\"jico-breakdown\">\n<caption>JICO operations by kind, over " +
         wholeNumberText(jico.netSimEntries) +
         " netSim entries</caption>\n<thead><tr><th scope=\"col\">kind</th><th scope=\"col\" "
         "class=\"num\">operations</th><th scope=\"col\" class=\"num\">share of the JICO rate "
         "(%)</th><th scope=\"col\" class=\"num\">of all operations (%)</th><th "
         "scope=\"col\">worst burst</th></tr></thead>\n<tbody>\n";
  for (const OperationKind& kind : kOperationKinds) {
    appendBreakdownRow(out, kind.kind, kind.kind, kind.text, jico.*kind.count,
                       jico.*kind.count / jico.netSimEntries * kPercent, total,
                       burstText(jico.*kind.burst));
  }
  out += "</tbody>\n<tfoot>\n";
  // Added in the checker's order, so that this is its JICO rate to the bit.
  appendBreakdownRow(out, "total", "all: the JICO rate", frameCountText, total,
                     total / jico.netSimEntries * kPercent, total, std::string());
  out += "</tfoot>\n</table>\n";
}

void appendFact(std::string& out, const std::string& termHtml, const std::string& valueHtml) {
  out += "<dt>" + termHtml + "</dt><dd>" + valueHtml + "</dd>\n";
}

// The checker's five arguments as the conditions file writes them and, for
// each that names a file, the file as the campaign hashed it just before the
// run: what identifies the bytes that were checked.
void appendInputs(std::string& out, const ConditionResult& condition) {
  const CheckerArguments& a = condition.arguments;
  const struct {
    const char* argument;
    const std::string& written;
  } arguments[] = {{"profile", a.profile},
                   {"framesPerPacket", a.framesPerPacket},
                   {"netsim", a.netsim},
                   {"sid", a.sid},
                   {"jbm", a.jbm}};
  out +=
      "<table class=\"inputs\">\n<caption>Checker arguments and input files</caption>\n<thead><tr>"
      "<th scope=\"col\">argument</th><th scope=\"col\">as written</th><th scope=\"col\">file "
      "checked</th><th scope=\"col\" class=\"num\">bytes</th><th "
      "scope=\"col\">SHA-256</th></tr></thead>\n<tbody>\n";
  for (const auto& argument : arguments) {
    out += "<tr data-argument=\"";
    out += argument.argument;
    out += "\"><th scope=\"row\">";
    out += argument.argument;
    out += "</th><td class=\"written\"><code>" + escaped(argument.written) + "</code></td>";
    const auto file =
        std::find_if(condition.inputs.begin(), condition.inputs.end(),
                     [&](const InputFile& input) { return input.argument == argument.argument; });
    if (file == condition.inputs.end()) {
      out += "<td class=\"path\"></td><td class=\"num size\"></td><td class=\"sha256\"></td>";
    } else {
      out += "<td class=\"path\"><code>" + escaped(file->path) +
             "</code></td><td class=\"num size\" data-value=\"";
      appendInteger(out, file->size);
      out += "\">";
      appendInteger(out, file->size);
      out += "</td><td class=\"sha256\">" + hashHtml(file->sha256) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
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
    appendFact(out, "reserve", reserveText(numbers->reserve) + " ms");
    appendFact(out, "JICO rate", jicoRateText(numbers->jicoRate) + " %");
    appendFact(out, "delay values",
               "CuT " + std::to_string(numbers->cutValues) + ", Ref " +
                   std::to_string(numbers->refValues));
    appendFact(
        out, "CuT delay",
        "min " + delayText(numbers->minDelay) + " ms, max " + delayText(numbers->maxDelay) + " ms");
    appendFact(out, "CuT JICO",
               "inserted " + frameCountText(numbers->inserted) + ", removed " +
                   frameCountText(numbers->removed) + ", late " + lateCountText(numbers->late));
  } else {
    appendFact(out, "statistics", "none: the checker printed no result line");
  }
  appendFact(out, "seconds", secondsText(condition.seconds));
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
  if (!condition.diagnosticsError.empty()) {
    out += "<p class=\"diagnostics-error\">Diagnostics: " + escaped(condition.diagnosticsError) +
           "</p>\n";
  }
  if (!condition.resultLine.empty()) {
    out += "<pre class=\"result-line\">" + escaped(condition.resultLine) + "</pre>\n";
  }
  out += "<p><a href=\"#table\">back to the table</a></p>\n</div>\n";
  const std::optional<Diagnostics>& diagnostics = condition.diagnostics;
  if (hasPlot && diagnostics) {
    out += "<figure class=\"plot-figure\">\n";
    appendPlot(out, condition);
    appendReserveCaption(out, "figcaption", diagnostics->reserveAt);
    out += "</figure>\n";
  } else if (hasPlot) {
    appendPlot(out, condition);
  } else {
    out += "<p class=\"no-plot\">No delay distribution plot: the checker wrote no plot data.</p>\n";
    if (diagnostics) appendReserveCaption(out, "p", diagnostics->reserveAt);
  }
  if (diagnostics) {
    out += "<div class=\"diagnostics\">\n";
    if (diagnostics->timeline.buckets.empty()) {
      out += "<p class=\"no-timeline\">No delay timeline: no media time to draw.</p>\n";
    } else {
      appendTimeline(out, condition, diagnostics->timeline);
    }
    appendBreakdown(out, diagnostics->jico);
    out += "</div>\n";
  }
  appendInputs(out, condition);
  out += "</section>\n";
}

}  // namespace

std::string renderHtmlReport(const CampaignResults& results) {
  const Summary summary = summarize(results);
  const std::vector<const ConditionResult*> order = pageOrder(results);
  std::string out;
  std::size_t plotRows = 0;
  std::size_t buckets = 0;
  for (const ConditionResult& condition : results.conditions) {
    plotRows += condition.plot.size();
    if (condition.diagnostics) buckets += condition.diagnostics->timeline.buckets.size();
  }
  out.reserve(16384 + results.conditions.size() * 3000 + plotRows * 20 + buckets * 100);
  out += kHead;
  out += "<title>jbmcheck campaign " + escaped(results.startTime) + ": " +
         std::to_string(summary.failed) + " failed, " + std::to_string(summary.errors) +
         " errors, " + std::to_string(summary.passed) + " passed</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<header>\n<h1>jbmcheck campaign</h1>\n<p class=\"sub\">" +
         std::to_string(summary.total) + (summary.total == 1 ? " condition" : " conditions") +
         ", started " + escaped(results.startTime) + "</p>\n";
  appendPartialWarning(out, results);
  out += "</header>\n<main>\n";
  appendSummary(out, results, summary);
  appendTable(out, results, order);
  out += "<section id=\"details\">\n<h2>Each condition</h2>\n";
  for (const ConditionResult* condition : order) appendSection(out, results, *condition);
  out += "</section>\n</main>\n";
  out += kScript;
  out += "</body>\n</html>\n";
  return out;
}

std::string conditionPageName(std::size_t position) {
  return printed("conditions/%06zu.html", position);
}

namespace {

std::string neighboursLine(const PageNeighbours& neighbours) {
  std::string line = "<nav class=\"neighbours\">";
  if (neighbours.previous) {
    line += "<a rel=\"prev\" href=\"" + printed("%06zu.html", *neighbours.previous) +
            "\">previous</a> ";
  }
  if (neighbours.next) {
    line += "<a rel=\"next\" href=\"" + printed("%06zu.html", *neighbours.next) + "\">next</a>";
  }
  return line + "</nav>\n";
}

}  // namespace

std::string renderConditionPage(const CampaignResults& campaign, const ConditionResult& condition,
                                const PageNeighbours& neighbours) {
  std::string out = kHead;
  out += "<title>" + nameHtml(condition) + "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n";
  out += neighboursLine(neighbours);
  out += "<p><a href=\"../index.html#row-" + std::to_string(condition.position) +
         "\">back to the campaign</a></p>\n";
  appendSection(out, campaign, condition);
  out += "</body>\n</html>\n";
  return out;
}

bool withNeighbours(std::string_view page, const PageNeighbours& neighbours, std::string& out) {
  constexpr std::string_view kStart = "<nav class=\"neighbours\">";
  const std::size_t at = page.find(kStart);
  if (at == std::string_view::npos || page.find(kStart, at + 1) != std::string_view::npos) {
    return false;
  }
  const std::size_t end = page.find('\n', at);
  if (end == std::string_view::npos) return false;
  out.assign(page.substr(0, at));
  out += neighboursLine(neighbours);
  out.append(page.substr(end + 1));
  return true;
}

std::string renderIndexPage(const CampaignResults& results) { return renderHtmlReport(results); }

}  // namespace jbmcheck::campaign
