// What the campaign's pages (index_page.cpp, condition_page.cpp, and the
// comparison's page, campaign/compare/comparison_page.h) write alike: the
// head of a page, numbers as attributes and coordinates, names and hashes,
// facts, table headings and curves. Texts are escaped by
// campaign/records/visible_text.h.
#pragma once

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/pages/chart_geometry.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// The decimal digits of an integer, as an attribute or a count on a page.
template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

// A number as a page's script reads it (JavaScript's Number()): the shortest
// text that gives the same double, "Infinity" or "-Infinity"; none for NaN,
// which sorts as a missing number.
std::optional<std::string> sortValue(double value);

// ` data-value="..."` with sortValue(value); nothing for NaN.
void appendDataValue(std::string& out, double value);

// A coordinate in tenths of a px as SVG reads it in px: "12.3", "-4", "0".
void appendTenths(std::string& out, long tenths);
std::string tenthsText(long tenths);

std::string wholeNumberText(double value);  // "%.0f": the notes' count
std::string secondsText(double seconds);    // "%.2f"

// Appends ` data-position="P" data-outcome="OUTCOME"`: what the pages'
// scripts and tests know the element of a condition by (its row of the
// index, its section on its page).
void appendConditionData(std::string& out, const ConditionResult& condition);

// A condition's name as a page shows it; "(no name)" in italics when empty.
std::string nameHtml(const std::string& name);

// A condition's name in a chart's title: as a page shows it, a longer one
// cut to `codePoints` characters (cutToCodePoints), then escaped.
std::string cutNameHtml(const std::string& name, std::size_t codePoints);

// A SHA-256 as a page shows it; "(not read)" in italics where the file
// could not be read.
std::string hashHtml(const std::string& sha256);

// Appends a term and its value, both already HTML, to a <dl>: a line
// `<dt>TERM</dt><dd>VALUE</dd>`.
void appendFact(std::string& out, std::string_view termHtml, std::string_view valueHtml);

// Appends a heading of a table that a page's script sorts and filters:
// th[data-key][data-type="number"|"text"] holding `headingHtml`.
void appendHeading(std::string& out, std::string_view key, bool numeric,
                   std::string_view headingHtml);

// Appends what goes before the headings of a table that table.js sorts,
// filters and pages, inside the page's section#table: the hint on its use,
// its controls (#shown, #previous-page, #page-status, #next-page), its box
// and `<table id="ID" class="paged">\n<thead><tr>`.
void appendPagedTableStart(std::string& out, std::string_view id);

// Appends a command of an SVG path that takes a point (in tenths of a px),
// 'M' or 'L', and its coordinates: "M12.3 45".
void appendPathPoint(std::string& d, char command, Point point);

// Appends `<polyline class="CURVE" points="x,y x,y ...">` and a line end for
// the points (in tenths of a px) of a curve; nothing for a curve of none.
void appendPolyline(std::string& out, std::string_view curve, const std::vector<Point>& points);

// Appends `value` as a base-64 VLQ, as a condition page's chart data holds
// its numbers (condition.js reads them): the sign in the lowest bit of
// 2 * |value| (+ 1 where negative), then five bits a character of
// "A-Za-z0-9+/", the low ones first, 32 added to each but the last.
void appendCompactNumber(std::string& out, long value);

// Appends `<polyline class="CURVE" data-points="...">` and a line end for
// the points of a curve, each coordinate its difference from the previous
// point's (the first from 0) by appendCompactNumber; condition.js sets its
// points attribute to what appendPolyline writes. Nothing for no points.
void appendCompactPolyline(std::string& out, std::string_view curve,
                           const std::vector<Point>& points);

// The start of the line of a report's page that gives the report's id
// (CampaignResults::reportId), `<meta name="jbmcheck-report-id"
// content="ID">`, in the head after the charset.
inline constexpr std::string_view kReportIdMetaStart =
    "<meta name=\"jbmcheck-report-id\" content=\"";

// Appends that line, its line end included.
void appendReportIdMeta(std::string& out, std::string_view reportId);

// Appends the page's start up to its body: the doctype, the head with its
// report id if given, its title (already HTML), the style sheets in order,
// and a script if given.
void appendPageHead(std::string& out, std::string_view titleHtml,
                    std::initializer_list<std::string_view> styles, std::string_view script,
                    std::string_view reportId = {});

// Appends the page's start up to its body as appendPageHead, the style sheet
// linked (`<link rel="stylesheet" href="HREF">`, `styleHref` already HTML)
// instead of inline: what the pages of a report share, written once beside
// them.
void appendLinkedPageHead(std::string& out, std::string_view titleHtml, std::string_view styleHref,
                          std::string_view reportId = {});

}  // namespace jbmcheck::campaign
