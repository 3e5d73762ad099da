/*
 * Renders small hand-made campaign results with renderHtmlReport and checks the page as text:
 * escaping, order, plots, summary and notes. The builders checked and unchecked make single
 * conditions, which fiveConditions joins into the campaign that several tests share. The search
 * helpers then cut tags, sections and curves out of the page. Plot tests read the drawing area
 * from the SVG itself and map delays and percents through it, so they hold no fixed pixel
 * positions. The searches match exact attribute order and quoting, so a change to the markup has
 * to be made here too.
 */
#include "campaign/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// 1000 quantile rows with the same delay in each: a vertical line per curve.
std::vector<PlotRow> constantPlot(double cut, double refPlusMargin) {
  std::vector<PlotRow> rows;
  // The percents run from 0.0 to 99.9 and do not reach 100, which is why a full curve is expected
  // to end at 99.9.
  for (int i = 0; i < 1000; ++i) rows.push_back({i * 100.0 / 1000.0, cut, refPlusMargin});
  return rows;
}

// The verdicts follow from the numbers, but the outcome is taken as given, so the caller has to
// pass one that agrees with them: a reserve below 0 or a rate above 1 goes with failed.
ConditionResult checked(std::size_t position, Outcome outcome, double reserve, double jicoRate) {
  ConditionResult condition;
  condition.position = position;
  condition.name = "cond" + std::to_string(position);
  condition.labels = {"wifi"};
  condition.outcome = outcome;
  condition.status = outcome == Outcome::passed ? "0" : "1";
  CheckerNumbers numbers;
  numbers.reserve = reserve;
  numbers.jicoRate = jicoRate;
  numbers.delayVerdict = reserve < 0 ? "FAILED" : "passed";
  numbers.jicoVerdict = jicoRate > 1 ? "FAILED" : "passed";
  condition.numbers = numbers;
  condition.resultLine = "p;" + condition.status;
  condition.plot = constantPlot(20.0, 80.0);
  return condition;
}

// Sets neither numbers nor plot, the state of a condition whose check gave no result; the page
// then has to show its message in place of a curve.
ConditionResult unchecked(std::size_t position) {
  ConditionResult condition;
  condition.position = position;
  condition.name = "cond" + std::to_string(position);
  condition.labels = {"lte"};
  condition.outcome = Outcome::error;
  condition.status = "255";
  condition.message = "Failed to open the JBM trace";
  return condition;
}

// Passed, failed, passed, error (no numbers, no plot), failed.
CampaignResults fiveConditions() {
  // Each position equals the index in the vector, and the tests find rows and sections by it.
  // Condition 4 fails by its JICO rate alone, with a reserve of 5.0, so the worst reserve
  // (condition 1) and the worst rate (condition 4) lie in different conditions.
  CampaignResults results;
  results.labelNames = {"network"};
  results.conditions = {
      checked(0, Outcome::passed, 20.5, 0.1), checked(1, Outcome::failed, -3.0, 0.2),
      checked(2, Outcome::passed, 10.0, 0.3), unchecked(3), checked(4, Outcome::failed, 5.0, 1.5)};
  results.startTime = "2026-12-22T08:02:24Z";
  return results;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search moves on by one character, so overlapping matches count as well: "aa" occurs twice
  // in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The value of `attribute` in each tag that begins with `tagStart`, in order.
std::vector<std::string> attributeOfEach(const std::string& page, const std::string& tagStart,
                                         const std::string& attribute) {
  std::vector<std::string> values;
  for (std::size_t at = page.find(tagStart); at != std::string::npos;
       at = page.find(tagStart, at + 1)) {
    // The tag is taken to end at the first '>', which holds as long as the page writes that
    // character as an entity inside attribute values.
    const std::string tag = page.substr(at, page.find('>', at) - at);
    // The leading space keeps a name from matching the tail of a longer one, as "position" would
    // in "data-position".
    const std::size_t value = tag.find(" " + attribute + "=\"");
    if (value == std::string::npos) {
      // A placeholder instead of a skip keeps the result in step with the tags, so a missing value
      // shows up at its own row.
      values.push_back("(none)");
      continue;
    }
    // The 3 stands for the space before the name and the equals sign and quote after it, so begin
    // is the first character of the value.
    const std::size_t begin = value + attribute.size() + 3;
    values.push_back(tag.substr(begin, tag.find('"', begin) - begin));
  }
  return values;
}

// The closing quote in the search keeps position 1 from matching a section "c10". Without such a
// section the result is empty, and checks that look for text in it fail.
std::string sectionOf(const std::string& page, std::size_t position) {
  const std::size_t begin = page.find("<section id=\"c" + std::to_string(position) + "\"");
  if (begin == std::string::npos) return std::string();
  return page.substr(begin, page.find("</section>", begin) - begin);
}

// Decodes and then checks the code point, rather than checking the ranges of
// each byte as the page writer does.
bool isValidUtf8WithoutControls(const std::string& text, std::string& fault) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length: 110 for two bytes, 1110 for three, 11110 for
    // four. A continuation byte in lead position, or a byte from 0xF8 up, gives 0 and is refused.
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    // Set before the checks, so that any return of false leaves the start of the bad sequence
    // here. After a return of true the text means nothing.
    fault = "at byte " + std::to_string(at);
    if (length == 0 || at + length > text.size()) return false;
    // The shift leaves just the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (byte >> 6 != 2) return false;
      codePoint = codePoint << 6 | (byte & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes. The overlong C0 AF
    // decodes to 0x2F, below the 0x80 for two bytes, and is refused.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF) return false;
    // Surrogates are no characters of their own in UTF-8: ED A0 80 decodes to 0xD800 and fails
    // here.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    // Newline and tab are the only controls let through, so a carriage return fails too.
    if ((codePoint < 0x20 && codePoint != '\n' && codePoint != '\t') ||
        (codePoint >= 0x7F && codePoint <= 0x9F)) {
      return false;
    }
    // Noncharacters are U+FDD0 to U+FDEF and the last two code points of each plane; the mask
    // ignores the lowest bit and so finds both, such as U+1FFFE and U+1FFFF.
    if ((codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE) {
      return false;
    }
    at += length;
  }
  return true;
}

// Reads the first polyline of the given class. A missing curve gives no points, which the size
// checks of the callers report.
std::vector<std::pair<double, double>> polylinePoints(const std::string& svg, const char* curve) {
  std::vector<std::pair<double, double>> points;
  const std::string start = "<polyline class=\"" + std::string(curve) + "\" points=\"";
  const std::size_t begin = svg.find(start);
  if (begin == std::string::npos) return points;
  const std::string list =
      svg.substr(begin + start.size(), svg.find('"', begin + start.size()) - begin - start.size());
  std::size_t at = 0;
  while (at < list.size()) {
    double x = 0;
    double y = 0;
    int used = 0;
    // %n stores how many characters were read and does not count in the return value, hence the 2.
    // For "10.5,20 30,40" it gives 7, and one more steps over the space to the next pair.
    if (std::sscanf(list.c_str() + at, "%lf,%lf%n", &x, &y, &used) != 2) break;
    points.emplace_back(x, y);
    at += static_cast<std::size_t>(used) + 1;
  }
  return points;
}

// U+FFFD, the replacement character, in UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

TEST(RenderHtmlReport, EscapesEveryTextAndKeepsThePageValidUtf8) {
  const std::string r = kReplacement;
  // A sequence cut short gives one replacement, while the surrogate, overlong and out-of-range
  // sequences give one for each byte, since their second byte cannot follow the first.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"\xff", r},
      {"x\xe2\x82", "x" + r},               // cut short: one replacement
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xc0\xaf", r + r},                  // an overlong '/'
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x01\x7f\xc2\x85", r + r + r},      // C0 control, DEL, C1 control
      {"\xef\xbf\xbe", r},                  // a noncharacter
      {"\t\xc3\xa9\xf0\x9f\x98\x80", "\t\xc3\xa9\xf0\x9f\x98\x80"},
  };
  CampaignResults results;
  results.labelNames = {"net<work>"};
  for (const auto& c : cases) {
    ConditionResult condition = checked(results.conditions.size(), Outcome::failed, -1.0, 0.0);
    // Each of the three places has its own pair of brackets, so the searches below tell a text
    // escaped in the name from one missed in the label or the message.
    condition.name = "[" + c.text + "]";
    condition.labels = {"{" + c.text + "}"};
    condition.message = "(" + c.text + ")";
    results.conditions.push_back(condition);
  }
  results.commandLine = "run '<&>'";
  const std::string page = renderHtmlReport(results);
  for (const auto& c : cases) {
    for (const char* brackets : {"[]", "{}", "()"}) {
      const std::string raw = brackets[0] + c.text + brackets[1];
      const std::string escaped = brackets[0] + c.expected + brackets[1];
      EXPECT_NE(page.find(escaped), std::string::npos) << raw;
      // The last text needs no change, so its raw form is rightly on the page and must not be
      // searched for as a fault.
      if (raw != escaped) {
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
      }
    }
  }
  EXPECT_NE(page.find(">net&lt;work&gt;<"), std::string::npos);
  EXPECT_NE(page.find("run &#39;&lt;&amp;&gt;&#39;"), std::string::npos);
  // The first case would add further script tags if its text got through unescaped in any of its
  // three places.
  EXPECT_EQ(occurrences(page, "<script"), 1u) << "the page's own script only";
  std::string fault;
  EXPECT_TRUE(isValidUtf8WithoutControls(page, fault)) << fault;
  // With 0 as the start, rfind can match only at the beginning, so this tests a prefix. The
  // charset has to come early, before any text that depends on it.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
}

TEST(RenderHtmlReport, ListsFailuresAndErrorsFirstInTableAndSections) {
  const std::string page = renderHtmlReport(fiveConditions());
  // Errors rank with failures and not after them: 1, 3 and 4 keep their order by position, then
  // the passed 0 and 2 follow in theirs.
  const std::vector<std::string> order = {"1", "3", "4", "0", "2"};
  EXPECT_EQ(attributeOfEach(page, "<tr id=\"row-", "data-position"), order);
  EXPECT_EQ(attributeOfEach(page, "<section id=\"c", "data-position"), order);
  EXPECT_EQ(attributeOfEach(page, "<tr id=\"row-", "data-outcome"),
            (std::vector<std::string>{"failed", "error", "failed", "passed", "passed"}));
  // Sorting puts missing numbers last: the error's cells have no data-value.
  EXPECT_EQ(attributeOfEach(page, "<td class=\"num reserve\"", "data-value"),
            (std::vector<std::string>{"-3", "(none)", "5", "20.5", "10"}));
  // One whole row, to pin the order of the cells and the two forms of a number: the short -3 in
  // data-value and the padded -3.0 for the reader.
  EXPECT_NE(page.find("<tr id=\"row-1\" data-position=\"1\" data-outcome=\"failed\"><td "
                      "class=\"name\"><a href=\"#c1\">cond1</a></td><td class=\"label0\">wifi</td>"
                      "<td class=\"outcome\">failed</td><td class=\"status\">1</td><td class=\"num "
                      "reserve\" data-value=\"-3\">-3.0</td><td class=\"num jicoRate\" "
                      "data-value=\"0.2\">0.200000</td>"),
            std::string::npos);
}

TEST(RenderHtmlReport, DrawsOnePlotPerConditionWithPlotData) {
  const std::string page = renderHtmlReport(fiveConditions());
  // Counted over the whole page, so a drawing outside the sections would be noticed as well: five
  // conditions less the one without plot data.
  EXPECT_EQ(occurrences(page, "<svg"), 4u);
  for (std::size_t position = 0; position < 5; ++position) {
    const std::string section = sectionOf(page, position);
    const bool hasPlot = position != 3;
    EXPECT_NE(section.find(hasPlot ? "data-has-plot=\"1\"" : "data-has-plot=\"0\""),
              std::string::npos)
        << position;
    EXPECT_EQ(occurrences(section, "<svg class=\"plot\""), hasPlot ? 1u : 0u) << position;
    // One polyline for the device under test's column and one for the reference column.
    EXPECT_EQ(occurrences(section, "<polyline"), hasPlot ? 2u : 0u) << position;
    EXPECT_EQ(occurrences(section, "class=\"no-plot\""), hasPlot ? 0u : 1u) << position;
  }
  EXPECT_NE(sectionOf(page, 3).find("Failed to open the JBM trace"), std::string::npos);
}

// The drawing area of a plot as its frame states it, and where a delay and
// a percent lie in it.
struct Frame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  // Not zero, so that x can divide by it before readFrame has set the real range.
  double xRangeEnd = 1;

  double x(double delay) const { return left + delay / xRangeEnd * width; }
  // SVG counts y downwards, so 0 percent lies at the bottom edge. With top 10 and height 200, 90
  // percent lies at 10 + 200 - 180 = 30.
  double y(double percent) const { return top + height - percent / 100.0 * height; }
};

// The range of the x axis is not read from the page: the caller passes 1.05 times the largest
// delay in the plot, and a wrong value shifts each expected x.
bool readFrame(const std::string& svg, double xRangeEnd, Frame& frame) {
  const std::size_t rect = svg.find("<rect class=\"frame\"");
  frame.xRangeEnd = xRangeEnd;
  // The first test keeps sscanf from running at an offset of npos. All four numbers have to match,
  // in this order of attributes.
  return rect != std::string::npos &&
         std::sscanf(svg.c_str() + rect,
                     "<rect class=\"frame\" x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"",
                     &frame.left, &frame.top, &frame.width, &frame.height) == 4;
}

// The shortest distance from a point to any segment of the line. With fewer than two points there
// is no segment, and the infinity returned fails any tolerance.
double distanceToPolyline(double x, double y, const std::vector<std::pair<double, double>>& line) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto [ax, ay] = line[i];
    const auto [bx, by] = line[i + 1];
    const double squaredLength = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    // How far along the segment the nearest point lies, from 0 at its start to 1 at its end. A
    // segment of no length takes 0, which avoids dividing zero by zero.
    double t =
        squaredLength == 0 ? 0 : ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / squaredLength;
    // Beyond an end the distance is to that end: for the segment (0,0) to (10,0) and the point
    // (13,4), t falls from 1.3 to 1 and the distance is 5.
    t = std::min(1.0, std::max(0.0, t));
    nearest = std::min(nearest, std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay)));
  }
  return nearest;
}

TEST(RenderHtmlReport, PlotsDelayOnXAndPercentOnYWithTheCriterionLine) {
  CampaignResults results;
  ConditionResult condition = checked(0, Outcome::passed, 1.0, 0.0);
  condition.plot = constantPlot(10.0, 200.0);
  // A row without a CuT number is left out of its curve.
  condition.plot[500].cut = std::numeric_limits<double>::quiet_NaN();
  results.conditions = {condition};
  const std::string svg = sectionOf(renderHtmlReport(results), 0);
  Frame frame;
  // The largest delay is the 200 of the reference curve, so the axis ends at 210 and both curves
  // share that scale.
  ASSERT_TRUE(readFrame(svg, 1.05 * 200.0, frame));
  // 1000 rows on one vertical each: two points per curve.
  const auto cut = polylinePoints(svg, "cut");
  const auto ref = polylinePoints(svg, "ref");
  ASSERT_EQ(cut.size(), 2u);
  ASSERT_EQ(ref.size(), 2u);
  const std::pair<double, double> expected[] = {{frame.x(10.0), frame.y(0.0)},
                                                {frame.x(10.0), frame.y(99.9)},
                                                {frame.x(200.0), frame.y(0.0)},
                                                {frame.x(200.0), frame.y(99.9)}};
  const std::pair<double, double> actual[] = {cut[0], cut[1], ref[0], ref[1]};
  for (int i = 0; i < 4; ++i) {
    // The tolerance covers the rounding of the coordinates written to the page.
    EXPECT_NEAR(actual[i].first, expected[i].first, 0.05) << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 0.05) << i;
  }
  double lineX = 0, lineY = 0, lineEnd = 0;
  const std::size_t line = svg.find("<path class=\"criterion\" d=\"");
  ASSERT_NE(line, std::string::npos);
  // An M with two numbers and an H with one: a level line given by its start and the x of its end,
  // which must span the frame at 90 percent.
  ASSERT_EQ(std::sscanf(svg.c_str() + line, "<path class=\"criterion\" d=\"M%lf %lfH%lf", &lineX,
                        &lineY, &lineEnd),
            3);
  EXPECT_NEAR(lineX, frame.left, 0.05);
  EXPECT_NEAR(lineY, frame.y(90.0), 0.05);
  EXPECT_NEAR(lineEnd, frame.left + frame.width, 0.05);
  for (const char* part : {"CuT", "Ref + 60ms", "delay (ms)", "percent of", ">cond0</text>"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
}

TEST(RenderHtmlReport, DrawsEveryRowWithinAFifthOfAPixelWithFewPoints) {
  CampaignResults results;
  ConditionResult condition = checked(0, Outcome::passed, 1.0, 0.0);
  condition.plot.clear();
  for (int i = 0; i < 1000; ++i) {
    // A smooth rise with a jump in the middle, and a straight line.
    const double cut = 20.0 + 60.0 * std::sqrt(i / 1000.0) + (i >= 600 ? 15.0 : 0.0);
    condition.plot.push_back({i * 100.0 / 1000.0, cut, 100.0 + i * 0.05});
  }
  results.conditions = {condition};
  const std::string svg = sectionOf(renderHtmlReport(results), 0);
  Frame frame;
  // The last reference row, 149.95, is the largest delay of both curves, as the other one stays
  // below 95.
  ASSERT_TRUE(readFrame(svg, 1.05 * (100.0 + 999 * 0.05), frame));
  const auto cut = polylinePoints(svg, "cut");
  const auto ref = polylinePoints(svg, "ref");
  // A curve of 1000 rows has to shrink to under 200 points, and the straight line to its two ends.
  EXPECT_LT(cut.size(), 200u);
  EXPECT_EQ(ref.size(), 2u);
  // 0.2 px left out, and up to 0.05 px of rounding on either axis.
  const double tolerance = 0.2 + std::hypot(0.05, 0.05);
  // Measures from the original rows to the drawn line, so a row that was left out is checked just
  // like one that was kept.
  for (const PlotRow& row : condition.plot) {
    EXPECT_LE(distanceToPolyline(frame.x(row.cut), frame.y(row.percent), cut), tolerance)
        << row.percent;
    EXPECT_LE(distanceToPolyline(frame.x(row.refPlusMargin), frame.y(row.percent), ref), tolerance)
        << row.percent;
  }
}

TEST(RenderHtmlReport, SummarizesAndSortsByTheFragment) {
  const std::string page = renderHtmlReport(fiveConditions());
  // The worst reserve is the lowest and the worst JICO rate the highest; each links to the section
  // of its condition.
  for (const char* count :
       {"id=\"count-total\" data-count=\"5\"", "id=\"count-passed\" data-count=\"2\"",
        "id=\"count-failed\" data-count=\"2\"", "id=\"count-errors\" data-count=\"1\"",
        "id=\"worst-reserve\" data-value=\"-3\">-3.0 ms in <a href=\"#c1\">cond1</a></dd>",
        "id=\"worst-jico-rate\" data-value=\"1.5\">1.500000 % in <a href=\"#c4\">cond4</a></dd>",
        "id=\"start-time\">2026-12-22T08:02:24Z<"}) {
    EXPECT_NE(page.find(count), std::string::npos) << count;
  }
  // Checks only that the script text is there, and runs nothing. The pattern splits
  // "#sort=-reserve" into "-" and "reserve".
  for (const char* script : {"/^#sort=(-?)(\\w+)$/.exec(location.hash)", "'hashchange'"}) {
    EXPECT_NE(page.find(script), std::string::npos) << script;
  }
  // Each key consists of word characters, so the \w+ of the pattern above can match it. Label
  // columns are numbered, since their names are free text.
  EXPECT_EQ(attributeOfEach(page, "<th data-key=", "data-key"),
            (std::vector<std::string>{"name", "label0", "outcome", "status", "reserve", "jicoRate",
                                      "inserted", "removed", "late", "delayVerdict", "jicoVerdict",
                                      "notes", "seconds"}));
}

TEST(RenderHtmlReport, ListsTheNotesOfEachConditionAndCountsThem) {
  CampaignResults results = fiveConditions();
  // The note goes to the condition without numbers, and its text has angle brackets to show that
  // notes are escaped too.
  results.conditions[3].notes = {{"reading-ended-early", "netSimTraceFile <n.txt>: ended"}};
  const std::string page = renderHtmlReport(results);
  EXPECT_NE(page.find("id=\"count-notes\" data-count=\"1\""), std::string::npos);
  EXPECT_NE(page.find("<ul class=\"notes\">\n<li data-kind=\"reading-ended-early\">"
                      "netSimTraceFile &lt;n.txt&gt;: ended</li>"),
            std::string::npos);
  // The four conditions without notes get no empty list.
  EXPECT_EQ(attributeOfEach(page, "<ul class=\"notes\"", "class").size(), 1u);
}

}  // namespace
}  // namespace jbmcheck::campaign
