/*
 * Renders index, condition and explain pages from small campaigns built in memory and compares the
 * markup with expected text and numbers. The builders at the top make conditions with known
 * outcomes, and the finders below them cut a section, a row, a cell or an attribute out of a page
 * by plain string search. Condition pages keep chart data for a script to draw, so tests that
 * measure curves pass the page through drawnByScript first and then read coordinates back from the
 * SVG. Expected coordinates are computed from the frame and axis labels found in the same SVG. The
 * last tests check the compact chart data against its decoder and the outlines of the geometry
 * code.
 */
#include "campaign/pages/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "campaign/pages/chart_geometry.h"
#include "campaign/pages/index_page.h"
#include "campaign/pages/page_markup.h"
#include "tests/campaign/pages/drawn_by_script.h"
#include "tests/support/utf8.h"

namespace jbmcheck::campaign {
namespace {

// 1000 quantile rows with the same delay in each: a vertical line per curve.
std::vector<PlotRow> constantPlot(double cut, double refPlusMargin) {
  std::vector<PlotRow> rows;
  // The percent runs from 0.0 in row 0 to 99.9 in row 999 (999 * 100 / 1000), so 100 itself does
  // not occur. The plot test relies on these two ends for the corners it expects.
  for (int i = 0; i < 1000; ++i) rows.push_back({i * 100.0 / 1000.0, cut, refPlusMargin});
  return rows;
}

// Builds a condition the checker has judged. The two verdicts follow from the numbers and not from
// the outcome, so a caller has to pass values that agree: (4, failed, 5.0, 1.5) gives a passed
// delay verdict and a FAILED JICO verdict. A reserve of exactly 0 and a rate of exactly 1 still
// pass. Counts that are not set here keep their defaults, which the index shows as 0.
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
  condition.hasPlot = true;
  return condition;
}

// Builds a condition that ended in an error: a status and a message, but no numbers and no plot.
// Tests use it to see how pages fill the places where numbers would stand, so giving it numbers
// here would change what they prove.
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
  // Each condition has one label value for the single label name. The results describe shard 1 of
  // 3 of a file of 14 conditions although they hold just five, so a page that confuses the file's
  // count with the campaign's own shows the wrong number.
  CampaignResults results;
  results.labelNames = {"network"};
  results.conditions = {
      checked(0, Outcome::passed, 20.5, 0.1), checked(1, Outcome::failed, -3.0, 0.2),
      checked(2, Outcome::passed, 10.0, 0.3), unchecked(3), checked(4, Outcome::failed, 5.0, 1.5)};
  results.startTime = "2026-12-22T08:02:24Z";
  // The path holds angle brackets on purpose: each test that finds it on a page also proves that
  // it was escaped.
  results.checkerPath = "/opt/jbm <1>/jbmcheck";
  results.checkerSha256 = std::string(64, 'a');
  results.shardIndex = 1;
  results.shardCount = 3;
  results.conditionsInFile = 14;
  results.conditionsSha256 = std::string(64, 'c');
  return results;
}

// Every condition's page, one after another, without neighbours: where a
// test looks for a condition's section.
std::string conditionPages(const CampaignResults& results) {
  std::string pages;
  for (const ConditionResult& condition : results.conditions) {
    // The script's drawing is applied to each page before the pages are joined, so the curves are
    // in the text as path and polyline data. The sections stay distinguishable by their ids, which
    // requires that the positions in a campaign differ.
    pages += testing::drawnByScript(renderConditionPage(results, condition, {}));
  }
  return pages;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The parts searched for here begin with a distinctive start of a tag or
// attribute, where that makes no difference.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The value of `attribute` in each tag that begins with `tagStart`, in order.
std::vector<std::string> attributeOfEach(const std::string& page, const std::string& tagStart,
                                         const std::string& attribute) {
  // One entry is added per tag found, with "(none)" where the tag lacks the attribute. The result
  // therefore stays parallel to the tags, and a test can compare it with a list of rows or columns
  // by index.
  std::vector<std::string> values;
  for (std::size_t at = page.find(tagStart); at != std::string::npos;
       at = page.find(tagStart, at + 1)) {
    // The tag is cut at the first '>', which works because a '>' inside an attribute value is
    // written as an entity. Without the cut, an attribute of a later tag could be taken for this
    // one's.
    const std::string tag = page.substr(at, page.find('>', at) - at);
    // The space in front keeps a short name from matching the end of a longer one: "count" must
    // not be found inside data-count.
    const std::size_t value = tag.find(" " + attribute + "=\"");
    if (value == std::string::npos) {
      values.push_back("(none)");
      continue;
    }
    // Skips the space, the name, the equals sign and the opening quote: for href that is 4 + 3 = 7
    // characters.
    const std::size_t begin = value + attribute.size() + 3;
    values.push_back(tag.substr(begin, tag.find('"', begin) - begin));
  }
  return values;
}

// Returns the section of one condition without its closing tag, or an empty string if the page has
// none. The quote after the number is part of the search, so position 1 does not find the section
// of position 12.
std::string sectionOf(const std::string& page, std::size_t position) {
  const std::size_t begin = page.find("<section id=\"c" + std::to_string(position) + "\"");
  if (begin == std::string::npos) return std::string();
  return page.substr(begin, page.find("</section>", begin) - begin);
}

// The table row of condition `position` in an index, one line.
std::string rowOf(const std::string& index, std::size_t position) {
  // As with sections, the closing quote keeps row-1 apart from row-10. The row ends at the line
  // end, so a renderer that broke a row over several lines would make the cells after the break
  // disappear here.
  const std::size_t begin = index.find("<tr id=\"row-" + std::to_string(position) + "\"");
  if (begin == std::string::npos) return std::string();
  return index.substr(begin, index.find('\n', begin) - begin);
}

// The cells of a table row, each from its opening tag to its closing one:
// no text on a page holds a tag's '<'.
std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  // The search starts at index 4 to step over the row's own "<tr ", which begins with "<t" as
  // well. An empty row, as rowOf returns for an unknown position, gives no cells.
  for (std::size_t at = row.find("<t", 4); at != std::string::npos;) {
    const std::size_t end = row.find("</t", at);
    if (end == std::string::npos) break;
    // Both closing tags, </td> and </th>, are five characters long, so end + 5 is the first
    // character after the cell. Links and spans inside a cell do not begin with "<t" and so stay
    // part of it.
    cells.push_back(row.substr(at, end + 5 - at));
    at = row.find("<t", end + 5);
  }
  return cells;
}

// The cell of column `key` (a heading's data-key) in condition `position`'s row.
std::string cellOf(const std::string& index, std::size_t position, const std::string& key) {
  // Headings and cells are matched by their order: with one label, "reserve" is the heading at
  // index 4 and so names the cell at index 4, the row's <th> being cell 0. A key that no heading
  // has gives an index past the last heading, which ends in "(no cell)" as long as rows have no
  // more cells than the table has headings.
  const std::vector<std::string> keys = attributeOfEach(index, "<th data-key=", "data-key");
  const std::size_t column = std::find(keys.begin(), keys.end(), key) - keys.begin();
  const std::vector<std::string> cells = cellsOf(rowOf(index, position));
  return column < cells.size() ? cells[column] : "(no cell)";
}

// Decodes and then checks the code point, rather than checking the ranges of
// each byte as the page writer does.
bool isValidUtf8WithoutControls(const std::string& text, std::string& fault) {
  // The loop has no step of its own: nextCodePoint takes the position by reference and has to move
  // it past what it decoded. The fault is written before each decoding, so after a false result it
  // names the byte where the bad sequence or character begins; after a true result it has no
  // meaning.
  for (std::size_t at = 0; at < text.size();) {
    fault = "at byte " + std::to_string(at);
    char32_t codePoint = 0;
    if (!testing_support::nextCodePoint(text, at, codePoint)) return false;
    // Line feeds and tabs are let through because the markup itself may use them. The second range
    // covers DEL and the C1 controls, which are valid UTF-8 and would pass a check of the encoding
    // alone.
    if ((codePoint < 0x20 && codePoint != '\n' && codePoint != '\t') ||
        (codePoint >= 0x7F && codePoint <= 0x9F)) {
      return false;
    }
    // Rejects the noncharacters: the block U+FDD0 to U+FDEF and the last two code points of each
    // plane. The mask leaves the low bit out, so 0xFFFE and 0x1FFFF both give 0xFFFE, while
    // U+FFFD, the replacement character pages do contain, gives 0xFFFC and passes.
    if ((codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE) {
      return false;
    }
  }
  return true;
}

// Reads the points of one curve back as numbers. A missing polyline gives an empty list, so
// callers assert the size before they index into it.
std::vector<std::pair<double, double>> polylinePoints(const std::string& svg, const char* curve) {
  std::vector<std::pair<double, double>> points;
  const std::size_t element = svg.find("<polyline class=\"" + std::string(curve) + "\"");
  if (element == std::string::npos) return points;
  const std::string list =
      testing::attributeOf(svg.substr(element, svg.find('>', element) - element), "points");
  std::size_t at = 0;
  while (at < list.size()) {
    double x = 0;
    double y = 0;
    int used = 0;
    // %n stores how many characters were read but is not counted in sscanf's result, hence the
    // comparison with 2. The extra 1 added to the position below skips the separator between two
    // pairs, and after the last pair it just moves past the end.
    if (std::sscanf(list.c_str() + at, "%lf,%lf%n", &x, &y, &used) != 2) break;
    points.emplace_back(x, y);
    at += static_cast<std::size_t>(used) + 1;
  }
  return points;
}

// The part of `text` from `start` up to the end of the element it begins.
std::string elementFrom(const std::string& text, const std::string& start, const std::string& end) {
  // The returned text includes the end marker. If the start is not there the result is empty; if
  // only the end is not there, the rest of the text is returned, so a test that needs the closing
  // tag has to look for it.
  const std::size_t begin = text.find(start);
  if (begin == std::string::npos) return std::string();
  const std::size_t stop = text.find(end, begin);
  return text.substr(begin,
                     stop == std::string::npos ? std::string::npos : stop + end.size() - begin);
}

// Looks at the first tag of the text alone, so a whole element may be passed to read an attribute
// of its opening tag. "(none)" stands both for a text without a tag and for a tag without the
// attribute.
std::string attributeIn(const std::string& tag, const std::string& attribute) {
  const std::vector<std::string> values = attributeOfEach(tag, "<", attribute);
  return values.empty() ? "(none)" : values.front();
}

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Puts each text into several fields at once, each field with its own pair of brackets. The
// brackets let one search prove that a whole field was escaped, from its first to its last
// character, and tell which kind of field was wrong. The same cases are then looked up on the
// index and on the joined condition pages.
TEST(CampaignPages, EscapeEveryTextAndStayValidUtf8) {
  const std::string r = kReplacement;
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
      // C0 controls, DEL, a C1 control: visible, as on standard error for C0
      {"\x01\n\r\t\x1b\x7f\xc2\x85", "\\x01\\n\\r\\t\\x1b\\u{007F}\\u{0085}"},
      {"\xef\xbf\xbe", "\\u{FFFE}"},  // a noncharacter
      {"a\\x01", "a\\\\x01"},         // its own backslash too
      // A right-to-left override makes "report<U+202E>fdp.exe" read as "reportexe.pdf":
      // every embedding, override and isolate is shown as what it is.
      {"a\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
       "b",
       "a\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}b"},
      {"a\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"
       "b",
       "a\\u{2066}\\u{2067}\\u{2068}\\u{2069}b"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u{200E}\\u{200F}\\u{061C}"},  // the marks
      {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},  // U+2029, U+206A next to them
      {"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"},
  };
  CampaignResults results;
  results.labelNames = {"net<work>"};
  for (const auto& c : cases) {
    // The number of conditions so far serves as the next position, so each case gets a section id
    // and a row of its own.
    ConditionResult condition = checked(results.conditions.size(), Outcome::failed, -1.0, 0.0);
    condition.name = "[" + c.text + "]";
    condition.labels = {"{" + c.text + "}"};
    condition.message = "(" + c.text + ")";
    // Angle brackets around this field mean that its delimiters need escaping too, so even a text
    // that needs none, such as the one with an accented letter and an emoji, gives an escaped form
    // that differs from the raw one.
    condition.diagnosticsError = "<" + c.text + ">";
    condition.arguments.profile = "(" + c.text + ")";
    condition.inputs = {{"profile", "{" + c.text + "}", 1, "[" + c.text + "]"}};
    results.conditions.push_back(condition);
  }
  results.commandLine = "run '<&>'";
  results.checkerPath = "[" + cases[0].text + "]";
  const std::string index = renderIndexPage(results);
  const std::string pages = conditionPages(results);
  for (const auto& c : cases) {
    // The index shows names, labels and messages; a condition's page also
    // its arguments and input files.
    for (const std::string* page : {&index, &pages}) {
      for (const char* brackets : {"[]", "{}", "()", "<>"}) {
        const std::string raw = brackets[0] + c.text + brackets[1];
        // Builds what the page should hold: the brackets escaped as a page would, with the
        // expected text between them. For the first case in "<>" that begins with
        // &lt;&lt;script&gt;.
        const std::string escaped = (brackets[0] == '<' ? "&lt;" : std::string(1, brackets[0])) +
                                    c.expected +
                                    (brackets[1] == '>' ? "&gt;" : std::string(1, brackets[1]));
        EXPECT_NE(page->find(escaped), std::string::npos) << raw;
        // Where nothing in the text needs escaping, the raw and the escaped form are equal, and
        // demanding that the raw one be absent would contradict the check above.
        if (raw != escaped) {
          EXPECT_EQ(page->find(raw), std::string::npos) << raw;
        }
      }
    }
  }
  EXPECT_NE(index.find(">net&lt;work&gt;<"), std::string::npos);
  EXPECT_NE(index.find("run &#39;&lt;&amp;&gt;&#39;"), std::string::npos);
  EXPECT_NE(pages.find("<dt>net&lt;work&gt;</dt>"), std::string::npos);
  // The first case contains a literal <script> tag in each of its fields. If any of them reached a
  // page unescaped, these counts would go up, even where the searches above did not look.
  EXPECT_EQ(occurrences(index, "<script"), 1u) << "the page's own script only";
  EXPECT_EQ(occurrences(pages, "<script"), results.conditions.size())
      << "a condition's page has its charts' script only";
  for (const std::string* page : {&index, &pages}) {
    std::string fault;
    EXPECT_TRUE(isValidUtf8WithoutControls(*page, fault)) << fault;
    // rfind with position 0 can match at the start alone, so this is a test for a prefix that does
    // not scan the page. It pins the charset declaration to the top, before any text of the
    // campaign.
    EXPECT_EQ(
        page->rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
        0u);
  }
}

// Positions are padded with zeros to six digits, and longer ones are written in full: 123 gives
// 000123, and 1000000 keeps its seven digits. The folder is part of the name, relative to the
// index.
TEST(ConditionPageName, NamesEachPositionsPageInTheConditionsFolder) {
  const struct {
    std::size_t position;
    const char* name;
  } cases[] = {{0, "conditions/000000.html"},
               {123, "conditions/000123.html"},
               {999999, "conditions/999999.html"},
               {1000000, "conditions/1000000.html"}};
  for (const auto& c : cases) EXPECT_EQ(conditionPageName(c.position), c.name) << c.position;
}

TEST(IndexPage, ListsFailuresAndErrorsFirstEachRowLinkingItsPage) {
  const std::string page = renderIndexPage(fiveConditions());
  // Failed and error conditions come first in order of position, not grouped by outcome: the error
  // at 3 stands between the failures at 1 and 4. The passed ones, 0 and 2, follow.
  const std::vector<std::string> order = {"1", "3", "4", "0", "2"};
  EXPECT_EQ(attributeOfEach(page, "<tr id=\"row-", "data-position"), order);
  EXPECT_EQ(attributeOfEach(page, "<tr id=\"row-", "data-outcome"),
            (std::vector<std::string>{"failed", "error", "failed", "passed", "passed"}));
  // Sorting puts missing numbers last: the error's cells have no data-value.
  std::vector<std::string> reserves;
  for (const std::string& position : order) {
    // The raw value for sorting is separate from the text on show: a reserve of -3.0 ms has the
    // data-value -3. The error's row has the cell but no data-value, which attributeIn reports as
    // "(none)".
    reserves.push_back(attributeIn(cellOf(page, std::stoul(position), "reserve"), "data-value"));
  }
  EXPECT_EQ(reserves, (std::vector<std::string>{"-3", "(none)", "5", "20.5", "10"}));
  // Compares one complete row, so any change in the order of columns, the number of decimals or
  // the classes shows up here. The reserve has one decimal and the JICO rate six, while their
  // data-value holds the plain number.
  EXPECT_EQ(rowOf(page, 1),
            "<tr id=\"row-1\" data-position=\"1\" data-outcome=\"failed\"><th scope=\"row\"><a "
            "href=\"conditions/000001.html\">cond1</a></th><td class=\"outcome\">failed</td><td>"
            "wifi</td><td>1</td><td class=\"num\" "
            "data-value=\"-3\">-3.0</td><td class=\"num\" data-value=\"0.2\">0.200000</td><td "
            "class=\"num\" data-value=\"0\">0.0</td><td class=\"num\" data-value=\"0\">0.0</td><td "
            "class=\"num\" data-value=\"0\">0</td><td class=\"verdict-failed\">FAILED</td><td>"
            "passed</td><td class=\"num\" data-value=\"0\">0</td><td class=\"num\" "
            "data-value=\"0\">0.00</td><td class=\"message\"></td></tr>");
  // The heading keys name the columns in the order of the cells. A label column has the key
  // label0, by its index, and not the label's name, so a label called "status" cannot collide with
  // the real status column.
  EXPECT_EQ(attributeOfEach(page, "<th data-key=", "data-key"),
            (std::vector<std::string>{"name", "outcome", "label0", "status", "reserve", "jicoRate",
                                      "inserted", "removed", "late", "delayVerdict", "jicoVerdict",
                                      "notes", "seconds", "message"}));
  EXPECT_EQ(occurrences(page, "<section id=\"c"), 0u) << "no condition's details";
}

TEST(IndexPage, SummarizesTheCampaignEachCountAFilter) {
  const std::string page = renderIndexPage(fiveConditions());
  // Filters are written in the link's fragment with the operator as part of the value:
  // #outcome=%3Dpassed decodes to the key outcome and the condition "=passed", and #notes=%3E0 to
  // "notes above 0". The total's link has an empty fragment, which filters nothing. Worst reserve
  // and worst JICO rate come from different conditions here, 1 and 4, so one cannot stand in for
  // the other.
  for (const char* part : {
           "<li id=\"count-total\" data-count=\"5\"><a class=\"filter\" "
           "href=\"#\"><b>5</b> conditions</a></li>",
           "<li id=\"count-passed\" data-count=\"2\"><a class=\"filter\" "
           "href=\"#outcome=%3Dpassed\"><b>2</b> passed</a></li>",
           "<li id=\"count-failed\" data-count=\"2\"><a class=\"filter\" "
           "href=\"#outcome=%3Dfailed\"><b>2</b> failed</a></li>",
           "<li id=\"count-errors\" data-count=\"1\"><a class=\"filter\" "
           "href=\"#outcome=%3Derror\"><b>1</b> errors</a></li>",
           "<li id=\"count-notes\" data-count=\"0\"><a class=\"filter\" "
           "href=\"#notes=%3E0\"><b>0</b> with notes</a></li>",
           "id=\"worst-reserve\" data-value=\"-3\">-3.0 ms in <a "
           "href=\"conditions/000001.html\">cond1</a></dd>",
           "id=\"worst-jico-rate\" data-value=\"1.5\">1.500000 % in <a "
           "href=\"conditions/000004.html\">cond4</a></dd>",
           "id=\"start-time\">2026-12-22T08:02:24Z<",
           "id=\"checker-path\"><code>/opt/jbm &lt;1&gt;/jbmcheck</code></dd>",
           "id=\"checker-sha256\"><code>"
           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</code></dd>",
           "id=\"shard\" data-index=\"1\" data-count=\"3\">1/3 of the conditions file's 14 "
           "conditions</dd>",
           "id=\"conditions-sha256\"><code>"
           "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
           "cccc</code></dd>",
           "<title>jbmcheck campaign 2026-12-22T08:02:24Z: 2 failed, 1 errors, 2 passed</title>",
           "<h1>jbmcheck campaign</h1>",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The script sorts by the fragment and pages the table.
  for (const char* script : {"key === 'sort'", "'hashchange'", "PAGE_ROWS = 100"}) {
    EXPECT_NE(page.find(script), std::string::npos) << script;
  }
  // n+101 matches row 101 and those after it, which leaves the first 100 on show. The number has
  // to agree with PAGE_ROWS in the script checked above, or the table would change its length once
  // the script takes over.
  EXPECT_NE(page.find("tbody tr:nth-child(n+101){display:none}"), std::string::npos)
      << "the style sheet that shows the first page of rows while the page loads";
}

// Checks the list of worst conditions twice, as worstConditions returns it and as the index words
// it. With 6 ties the page names 0, 2, 4, 6 and 8 and links "1 more"; with 40 it links "35 more".
// The link filters to all ties, the named ones included.
TEST(IndexPage, NamesAtMostFiveWorstConditionsAndFiltersToAllOfThem) {
  const struct {
    std::size_t ties;
    std::vector<std::size_t> shown;
    const char* more;  // nullptr: none
  } cases[] = {
      {1, {0}, nullptr},
      {5, {0, 2, 4, 6, 8}, nullptr},
      {6, {0, 2, 4, 6, 8}, " and <a class=\"filter\" href=\"#reserve=%3C%3D-4.5\">1 more</a></dd>"},
      {40,
       {0, 2, 4, 6, 8},
       " and <a class=\"filter\" href=\"#reserve=%3C%3D-4.5\">35 more</a></dd>"},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    // Every second condition has the worst reserve, the others -1.0.
    for (std::size_t i = 0; i < 2 * c.ties; ++i) {
      // Worst and other conditions alternate, so the ties lie at even positions. A search that
      // took the first five conditions, or stopped at the first change of value, would return
      // wrong positions.
      results.conditions.push_back(checked(i, Outcome::failed, i % 2 == 0 ? -4.5 : -1.0, 0.0));
    }
    // The member pointer selects which number is compared with the worst value, so the same
    // function serves the reserve and the JICO rate.
    const WorstConditions found = worstConditions(results, -4.5, &CheckerNumbers::reserve);
    EXPECT_EQ(found.shown, c.shown) << c.ties;
    EXPECT_EQ(found.count, c.ties) << c.ties;
    const std::string worst =
        elementFrom(renderIndexPage(results), "<dd id=\"worst-reserve\"", "</dd>");
    EXPECT_EQ(occurrences(worst, "<a href=\"conditions/"), c.shown.size()) << c.ties;
    for (const std::size_t shown : c.shown) {
      EXPECT_NE(worst.find(conditionPageName(shown) + "\">cond" + std::to_string(shown) + "</a>"),
                std::string::npos)
          << c.ties << " " << shown;
    }
    // The link to the rest is the single filter link in this element, and it must be absent when
    // five or fewer conditions share the worst value: exactly five are named without a "0 more".
    EXPECT_EQ(occurrences(worst, "class=\"filter\""), c.more ? 1u : 0u) << c.ties;
    if (c.more) {
      EXPECT_NE(worst.find(c.more), std::string::npos) << c.ties << ": " << worst;
    }
  }
  // The largest JICO rate filters with >=.
  CampaignResults results;
  // Seven conditions share the rate 2.25, so five are named and two remain. The operator turns
  // round because a high rate is bad while a low reserve is.
  for (std::size_t i = 0; i < 7; ++i)
    results.conditions.push_back(checked(i, Outcome::failed, 1.0, 2.25));
  EXPECT_NE(renderIndexPage(results).find(
                " and <a class=\"filter\" href=\"#jicoRate=%3E%3D2.25\">2 more</a></dd>"),
            std::string::npos);
}

// Checks labelPassRates on its own and then the table the index makes of it. An error counts in
// the total but not as passed: 24.4 has one passed and one error, which gives 1 of 2. The last
// condition has one label instead of two, so its network counts as the empty value.
TEST(IndexPage, CountsEachLabelValuesPassedConditions) {
  CampaignResults results;
  results.labelNames = {"bit rate", "network"};
  const struct {
    std::vector<std::string> labels;
    Outcome outcome;
  } conditions[] = {
      {{"24.4", "wifi"}, Outcome::passed}, {{"13.2", "lte"}, Outcome::failed},
      {{"24.4", "lte"}, Outcome::error},   {{"13.2", "wifi"}, Outcome::failed},
      {{"\xff", "wifi"}, Outcome::passed}, {{"\xfe"}, Outcome::passed},
  };
  for (const auto& c : conditions) {
    // An error condition has to come from unchecked, since checked would give it numbers and a
    // plot that a condition in error does not have here.
    ConditionResult condition = c.outcome == Outcome::error
                                    ? unchecked(results.conditions.size())
                                    : checked(results.conditions.size(), c.outcome, 1.0, 0.0);
    condition.labels = c.labels;
    results.conditions.push_back(condition);
  }
  const std::string r = kReplacement;
  // In the order they first appear; bytes that show alike are one value, and
  // a missing label is the empty one.
  EXPECT_EQ(labelPassRates(results), (std::vector<std::vector<LabelValueRate>>{
                                         {{"24.4", 1, 2}, {"13.2", 0, 2}, {r, 2, 2}},
                                         {{"wifi", 2, 3}, {"lte", 0, 2}, {"", 1, 1}}}));
  const std::string page = renderIndexPage(results);
  // The class tells the three cases apart: some-failed for 1 of 2, none-passed for 0 of 2, and no
  // class where all passed. In the links the space of "bit rate" becomes %20, and the replacement
  // character appears as its three encoded bytes. An empty value is shown as "(empty)" but filters
  // with a bare "=".
  for (const char* part : {
           "<tr data-key=\"label0\"><th scope=\"row\">bit rate</th>",
           "<li class=\"some-failed\" data-passed=\"1\" data-total=\"2\"><a class=\"filter\" "
           "href=\"#bit%20rate=%3D24.4\">24.4<b>1/2</b></a></li>",
           "<li class=\"none-passed\" data-passed=\"0\" data-total=\"2\"><a class=\"filter\" "
           "href=\"#bit%20rate=%3D13.2\">13.2<b>0/2</b></a></li>",
           "<li data-passed=\"2\" data-total=\"2\"><a class=\"filter\" "
           "href=\"#bit%20rate=%3D%EF%BF%BD\">\xEF\xBF\xBD<b>2/2</b></a></li>",
           "<li data-passed=\"1\" data-total=\"1\"><a class=\"filter\" "
           "href=\"#network=%3D\"><i>(empty)</i><b>1/1</b></a></li>",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // A column of a value per condition lists the first 40 values.
  CampaignResults many;
  many.labelNames = {"seed"};
  // 45 distinct values are five more than the table lists. The value 39 is the fortieth and so the
  // last one with a link; the other five are summed up in one line.
  for (std::size_t i = 0; i < 45; ++i) {
    many.conditions.push_back(checked(i, Outcome::passed, 1.0, 0.0));
    many.conditions.back().labels = {std::to_string(i)};
  }
  const std::string rates =
      elementFrom(renderIndexPage(many), "<table id=\"pass-rates\"", "</table>");
  EXPECT_EQ(occurrences(rates, "data-total="), 40u);
  EXPECT_NE(rates.find("href=\"#seed=%3D39\""), std::string::npos);
  EXPECT_NE(rates.find("<li class=\"more\">and 5 more values</li>"), std::string::npos);
  EXPECT_EQ(occurrences(renderIndexPage(fiveConditions()), "id=\"pass-rates\""), 1u);
  // A label's key in the fragment is its name, with label. before it where
  // the name is another key of the table's or would not read as a name
  // (table.js reads them back so).
  const struct {
    const char* name;
    const char* href;
  } keys[] = {
      {"buffer", "#buffer=%3Dv"},
      {"sort", "#label.sort=%3Dv"},
      {"page", "#label.page=%3Dv"},
      {"outcome", "#label.outcome=%3Dv"},
      {"jicoRate", "#label.jicoRate=%3Dv"},
      {"label.x", "#label.label.x=%3Dv"},
      {"-x", "#label.-x=%3Dv"},
      {"a&b=c", "#a%26b%3Dc=%3Dv"},
      {"label0", "#label0=%3Dv"},
      {"Sort", "#Sort=%3Dv"},
  };
  // Each name gets a campaign of its own with a single condition, so the link that is found can
  // come from that name alone. The names compare by case: "sort" takes the prefix, "Sort" does
  // not. "label.x" takes it too, becoming label.label.x, so that removing one prefix gives back
  // the full name.
  for (const auto& key : keys) {
    CampaignResults labelled;
    labelled.labelNames = {key.name};
    labelled.conditions.push_back(checked(0, Outcome::passed, 1.0, 0.0));
    labelled.conditions.back().labels = {"v"};
    const std::string href = std::string("href=\"") + key.href + "\"";
    EXPECT_NE(renderIndexPage(labelled).find(href), std::string::npos) << key.name;
  }
  CampaignResults unlabelled = fiveConditions();
  // The conditions keep their label values here. It is the list of label names that decides
  // whether there is a table of pass rates.
  unlabelled.labelNames.clear();
  EXPECT_EQ(occurrences(renderIndexPage(unlabelled), "id=\"pass-rates\""), 0u);
}

// The count in the summary is of conditions with notes, while a row's cell counts the notes of
// that condition. Three notes on two conditions thus give a summary of 2 and cells of 2 and 1.
TEST(IndexPage, ColoursOnlyNoteCountsAboveZeroAndListsTheNotesOnTheirPage) {
  CampaignResults results = fiveConditions();
  results.conditions[3].notes = {{NoteKind::readingEndedEarly, "netSimTraceFile <n.txt>: ended"}};
  results.conditions[0].notes = {{NoteKind::sidSize, "a"}, {NoteKind::profileFit, "b"}};
  const std::string page = renderIndexPage(results);
  EXPECT_NE(page.find("id=\"count-notes\" data-count=\"2\""), std::string::npos);
  const struct {
    std::size_t position;
    const char* cell;
  } cases[] = {
      {0, "<td class=\"num has-notes\" data-value=\"2\">2</td>"},
      {1, "<td class=\"num\" data-value=\"0\">0</td>"},
      {3, "<td class=\"num has-notes\" data-value=\"1\">1</td>"},
  };
  for (const auto& c : cases) EXPECT_EQ(cellOf(page, c.position, "notes"), c.cell) << c.position;
  const std::string pages = conditionPages(results);
  EXPECT_NE(sectionOf(pages, 3).find("<ul class=\"notes\">\n<li data-kind=\"reading-ended-early\">"
                                     "netSimTraceFile &lt;n.txt&gt;: ended</li>"),
            std::string::npos);
  // The joined pages have a list for each of the two conditions with notes and no empty list for
  // the other three. The index shows counts and leaves the lists to the condition pages.
  EXPECT_EQ(occurrences(pages, "<ul class=\"notes\""), 2u);
  EXPECT_EQ(occurrences(page, "<ul class=\"notes\""), 0u);
}

// Why a condition has a note is on the table where it has no message of its
// own: its first note, or of a noted one the first that made it noted.
TEST(IndexPage, ShowsEachConditionsErrorMessageOrFirstNoteInItsRow) {
  const std::string e = "\xC3\xA9";  // two bytes, one character
  std::string longMessage;
  for (int i = 0; i < 200; ++i) longMessage += e;
  std::string cut;
  // 159 characters and the ellipsis make 160, the longest text a cell shows. Each character here
  // takes two bytes, so a limit counted in bytes would cut far earlier and might split a
  // character.
  for (int i = 0; i < 159; ++i) cut += e;
  cut += "\xE2\x80\xA6";
  const std::vector<Note> notes = {{NoteKind::sidSize, "no SID <48>"},
                                   {NoteKind::jbmCoverage, "the JBM trace's frames span 50.0 %"}};
  const struct {
    // The cell is put together in a fixed order: the condition's own message if there is one,
    // otherwise a note with its kind in front, and after either the diagnostics error in a span. A
    // message hides the notes completely, and a line end inside an error is shown as a visible \n.
    std::string message;
    std::string diagnosticsError;
    std::vector<Note> notes;
    Outcome outcome;
    // No value means a run without --strict. The kinds in a StrictNotes do not make a condition
    // noted: with sidSize listed, the cell skips that first note and shows the jbmCoverage one.
    std::optional<StrictNotes> strict;
    std::string cell;
  } cases[] = {
      {"", "", {}, Outcome::error, std::nullopt, "<td class=\"message\"></td>"},
      {"Failed to open <jbm.txt>",
       "",
       {},
       Outcome::error,
       std::nullopt,
       "<td class=\"message\">Failed to open &lt;jbm.txt&gt;</td>"},
      {"",
       "the reserve 60.0 differs\n",
       {},
       Outcome::error,
       std::nullopt,
       "<td class=\"message\"><span class=\"diagnostics-error\">diagnostics: the reserve 60.0 "
       "differs\\n</span></td>"},
      {"timeout",
       "no diagnostics",
       {},
       Outcome::error,
       std::nullopt,
       "<td class=\"message\">timeout <span class=\"diagnostics-error\">diagnostics: no "
       "diagnostics</span></td>"},
      {longMessage, "", {}, Outcome::error, std::nullopt, "<td class=\"message\">" + cut + "</td>"},
      {"", "", notes, Outcome::passed, std::nullopt,
       "<td class=\"message\">sid-size: no SID &lt;48&gt;</td>"},
      {"Failed to open", "", notes, Outcome::error, std::nullopt,
       "<td class=\"message\">Failed to open</td>"},
      {"", "no diagnostics", notes, Outcome::passed, std::nullopt,
       "<td class=\"message\">sid-size: no SID &lt;48&gt; <span class=\"diagnostics-error\">"
       "diagnostics: no diagnostics</span></td>"},
      {"", "", notes, Outcome::noted, StrictNotes({NoteKind::sidSize}),
       "<td class=\"message\">jbm-coverage: the JBM trace&#39;s frames span 50.0 %</td>"},
      {"",
       "",
       {{NoteKind::framesPerPacket, longMessage}},
       Outcome::passed,
       std::nullopt,
       "<td class=\"message\">frames-per-packet: " + cut.substr(0, 140 * 2) + "\xE2\x80\xA6</td>"},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    // Starts from an error condition and then overwrites each field the cell may depend on, the
    // message among them, so nothing from unchecked reaches the expected text.
    results.conditions = {unchecked(0)};
    results.conditions[0].message = c.message;
    results.conditions[0].diagnosticsError = c.diagnosticsError;
    results.conditions[0].notes = c.notes;
    results.conditions[0].outcome = c.outcome;
    results.strictNotes = c.strict;
    EXPECT_EQ(cellOf(renderIndexPage(results), 0, "message"), c.cell) << c.message;
  }
}

// Under --strict a noted condition is neither passed nor green: it has its
// own count, its own outcome on the table, among what needs looking at, and
// its label values' pass rates do not count it.
TEST(IndexPage, CountsAndShowsTheNotedConditionsUnderStrict) {
  CampaignResults results = fiveConditions();
  // Rendered before --strict is switched on, to prove that the extra count appears with that
  // option and not by default.
  const std::string plain = renderIndexPage(results);
  EXPECT_EQ(plain.find("count-noted\""), std::string::npos) << "without --strict as before";
  results.strictNotes = StrictNotes();
  results.conditions[2].notes = {{NoteKind::jbmCoverage, "50.0 %"}};
  results.conditions[2].outcome = Outcome::noted;
  const std::string page = renderIndexPage(results);
  // Condition 2 moves from passed to noted, which leaves one passed. Of the four wifi conditions
  // one passed, two failed and one is noted, so the rate is 1 of 4: a noted condition stays in the
  // total of its label value.
  for (const char* part : {
           "<li id=\"count-passed\" data-count=\"1\"><a class=\"filter\" "
           "href=\"#outcome=%3Dpassed\"><b>1</b> passed</a></li>",
           "<li id=\"count-errors\" data-count=\"1\"><a class=\"filter\" "
           "href=\"#outcome=%3Derror\"><b>1</b> errors</a></li>\n<li id=\"count-noted\" "
           "data-count=\"1\"><a class=\"filter\" href=\"#outcome=%3Dnoted\"><b>1</b> "
           "noted</a></li>",
           "<title>jbmcheck campaign 2026-12-22T08:02:24Z: 2 failed, 1 errors, 1 noted, 1 "
           "passed</title>",
           "<li class=\"some-failed\" data-passed=\"1\" data-total=\"4\">",
           "#conditions tr[data-outcome=noted] th{border-left-color:var(--noted)}",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The noted condition 2 takes its place by position between 1 and 3, ahead of 0, the one
  // condition that still passed.
  EXPECT_EQ(attributeOfEach(page, "<tr id=\"row-", "data-position"),
            (std::vector<std::string>{"1", "2", "3", "4", "0"}));
  EXPECT_EQ(cellOf(page, 2, "outcome"), "<td class=\"outcome\">noted</td>");
  EXPECT_EQ(cellOf(page, 2, "message"), "<td class=\"message\">jbm-coverage: 50.0 %</td>");
  const std::string condition =
      renderConditionPage(results, results.conditions[2], PageNeighbours());
  EXPECT_NE(condition.find("data-outcome=\"noted\""), std::string::npos);
  // The status stays 0 because it is what the checker returned. Being noted changes the campaign's
  // outcome for the condition, not the checker's answer.
  EXPECT_NE(condition.find("<span class=\"outcome\">noted</span>, status 0"), std::string::npos);
  EXPECT_NE(
      conditionStyleSheet().find(".condition[data-outcome=noted]{border-left-color:var(--noted)}"),
      std::string::npos);
  // With --strict and nothing noted the count is there, 0.
  results.conditions[2].outcome = Outcome::passed;
  // Condition 2 still has its note but its outcome is passed again, so the count goes by outcome.
  // It is shown as 0 because strict notes are in force, where a run without them has no such
  // entry.
  EXPECT_NE(renderIndexPage(results).find("<li id=\"count-noted\" data-count=\"0\">"),
            std::string::npos);
}

// Renders the index, empties the plots and timelines, and renders it again: the two must be equal
// byte for byte. This allows an index to be written from results whose large data was already
// dropped.
TEST(IndexPage, ReadsNeitherPlotsNorTimelines) {
  CampaignResults results = fiveConditions();
  results.conditions[0].diagnostics = Diagnostics();
  // Gives the timeline some buckets first; otherwise emptying it below would change nothing and
  // prove nothing.
  results.conditions[0].diagnostics->timeline.buckets.resize(10);
  const std::string page = renderIndexPage(results);
  for (ConditionResult& condition : results.conditions) {
    condition.plot = {};
    if (condition.diagnostics) condition.diagnostics->timeline = {};
  }
  EXPECT_EQ(renderIndexPage(results), page);
}

TEST(IndexPage, WarnsOfAPartialMergeNamingTheMissingShards) {
  const struct {
    // Whether the merge is partial and which shards are absent are separate facts. A partial merge
    // may not know the numbers, and then the warning has a general wording; one number takes the
    // singular "shard".
    bool partial;
    std::vector<std::size_t> missing;
    const char* warning;  // nullptr: none
  } cases[] = {
      {false, {}, nullptr},
      {true, {1, 2}, "partial report: shards 1, 2 missing"},
      {true, {3}, "partial report: shard 3 missing"},
      {true, {}, "partial report: not every shard merged"},
  };
  for (const auto& c : cases) {
    CampaignResults results = fiveConditions();
    results.partial = c.partial;
    results.missingShards = c.missing;
    const std::string page = renderIndexPage(results);
    // The warning has to stand in the header, so the search is limited to the text before its end.
    // The count on the line below covers the whole page and rules out a second warning elsewhere.
    const std::string header = page.substr(0, page.find("</header>"));
    EXPECT_EQ(occurrences(page, "id=\"partial\""), c.warning ? 1u : 0u) << c.missing.size();
    if (c.warning) {
      EXPECT_NE(header.find("<p id=\"partial\" class=\"partial\" role=\"alert\">" +
                            std::string(c.warning) + "</p>"),
                std::string::npos)
          << c.warning;
    }
  }
}

TEST(ConditionPage, LinksBackToItsRowAndToItsNeighboursOnOneLine) {
  CampaignResults campaign = fiveConditions();
  campaign.campaignVersion = "1.0.0";
  // Copied rather than bound to a reference, because the list is cleared on the next line and the
  // condition has to outlive that.
  const ConditionResult condition = campaign.conditions[4];
  campaign.conditions.clear();  // a page needs the campaign's facts only
  const struct {
    // Neighbours are given as positions from 0, which name the file, while the text counts from 1:
    // position 3 links 000003.html and reads "condition 4". The links have no folder because both
    // pages lie in the same one. A side without a neighbour still gets a span.
    PageNeighbours neighbours;
    const char* line;
  } cases[] = {
      {{},
       "<nav class=\"neighbours\"><span class=\"none\">no previous condition</span><span "
       "class=\"none\">no next condition</span></nav>\n"},
      {{3, std::nullopt},
       "<nav class=\"neighbours\"><a rel=\"prev\" href=\"000003.html\">\xE2\x86\x90 previous: "
       "condition 4</a><span class=\"none\">no next condition</span></nav>\n"},
      {{std::nullopt, 1234567},
       "<nav class=\"neighbours\"><span class=\"none\">no previous condition</span><a "
       "rel=\"next\" href=\"1234567.html\">next: condition 1234568 \xE2\x86\x92</a></nav>\n"},
  };
  for (const auto& c : cases) {
    const std::string page = renderConditionPage(campaign, condition, c.neighbours);
    // The links must start a line and occur once, since withNeighbours finds them by their line
    // when it replaces them later.
    EXPECT_EQ(occurrences(page, "\n<nav class=\"neighbours\">"), 1u) << c.line;
    EXPECT_NE(page.find("\n" + std::string(c.line)), std::string::npos) << c.line;
    // "condition 5 of 14" is position 4 plus 1, out of the conditions in the file rather than in
    // this campaign, whose list is empty here. Links to the index go one folder up and end at the
    // condition's own row.
    for (const char* part : {
             "<title>cond4: failed</title>",
             "<a id=\"to-index\" href=\"../index.html#row-4\">jbmcheck campaign</a> started "
             "2026-12-22T08:02:24Z \xC2\xB7 condition 5 of 14 in the conditions file</p>",
             "<h1 id=\"condition-name\" data-outcome=\"failed\">cond4</h1>",
             "campaign version 1.0.0, checker version , checker <code>/opt/jbm "
             "&lt;1&gt;/jbmcheck</code>, its SHA-256 <code>aaaa",
             "<a class=\"to-table\" href=\"../index.html#row-4\">back to the table</a>",
             "<dt>network</dt><dd>wifi</dd>",
         }) {
      EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(occurrences(page, "<section id=\"c4\" class=\"condition\""), 1u);
    EXPECT_EQ(occurrences(page, "<h3>"), 0u) << "the name is the page's title";
  }
}

// Exchanges the neighbour links in the text of a finished page, so the rest of it need not be
// rendered again. The result must equal a page rendered with the new neighbours from the start,
// and replacing the old ones must give back the first page exactly.
TEST(WithNeighbours, ReplacesTheOneLineOfNeighbourLinks) {
  const CampaignResults campaign = fiveConditions();
  ConditionResult condition = campaign.conditions[1];
  // A name cannot make a line of links of its own: its line end and its '<'
  // are escaped.
  condition.name = "x\n<nav class=\"neighbours\"></nav>\n";
  // Position 0 is a real neighbour and has to be told from having none, which is why the
  // neighbours are optional values and not numbers with a special zero.
  const PageNeighbours before = {0, 2};
  const PageNeighbours after = {std::nullopt, 17};
  const std::string page = renderConditionPage(campaign, condition, before);
  std::string out = "untouched";
  ASSERT_TRUE(withNeighbours(page, after, out));
  EXPECT_EQ(out, renderConditionPage(campaign, condition, after));
  // The same string is input and output here. An implementation that cleared its output before it
  // had finished reading the page would fail this.
  ASSERT_TRUE(withNeighbours(out, before, out));
  EXPECT_EQ(out, page);
  const std::string line = "<nav class=\"neighbours\"><span class=\"none\">x</span></nav>\n";
  const std::size_t at = page.find("<nav class=\"neighbours\">");
  const struct {
    // Pages that do not have exactly one complete line of links beginning at a line start.
    // Replacing text in any of them would mean guessing which part to replace.
    const char* label;
    std::string page;
  } refused[] = {
      {"no line of links", "<!DOCTYPE html>\n<p>nothing</p>\n"},
      {"two lines of links", page + line},
      {"a line that does not end its links", page.substr(0, at) + "<nav class=\"neighbours\">\n"},
      {"links that do not begin a line", "<p>" + line},
      {"the line cut short", page.substr(0, page.find('\n', at))},
  };
  // A refusal leaves the output as it was, so a caller can go on using what it had. The check with
  // "kept" would catch a function that writes first and notices the problem afterwards.
  for (const auto& c : refused) {
    std::string kept = "kept";
    EXPECT_FALSE(withNeighbours(c.page, after, kept)) << c.label;
    EXPECT_EQ(kept, "kept") << c.label;
  }
}

TEST(ConditionPage, DrawsOnePlotWhereThereIsPlotData) {
  const CampaignResults results = fiveConditions();
  for (const ConditionResult& condition : results.conditions) {
    // The page is taken as rendered, without the script's drawing: the svg and its two polylines
    // are part of the markup, and the script adds just their points.
    const std::string section =
        sectionOf(renderConditionPage(results, condition, {}), condition.position);
    // Position 3 is the error in fiveConditions, the one condition without a plot. It gets a
    // single no-plot element in its place, so a reader can tell an absent plot from one that
    // failed to draw.
    const bool hasPlot = condition.position != 3;
    EXPECT_NE(section.find(hasPlot ? "data-has-plot=\"1\"" : "data-has-plot=\"0\""),
              std::string::npos)
        << condition.position;
    EXPECT_EQ(occurrences(section, "<svg"), hasPlot ? 1u : 0u) << condition.position;
    EXPECT_EQ(occurrences(section, "<polyline"), hasPlot ? 2u : 0u) << condition.position;
    EXPECT_EQ(occurrences(section, "class=\"no-plot\""), hasPlot ? 0u : 1u) << condition.position;
  }
  EXPECT_NE(sectionOf(conditionPages(results), 3)
                .find("<p class=\"message\">Failed to open the JBM trace</p>"),
            std::string::npos);
}

// The drawing area of a plot as its frame states it, and where a delay and
// a percent lie in it.
struct Frame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  // The largest delay of the x axis. The frame's rectangle does not state it, so readFrame takes
  // it from its caller.
  double xRangeEnd = 1;

  double x(double delay) const { return left + delay / xRangeEnd * width; }
  // SVG's y grows downwards, so the percent is subtracted from the bottom edge: with top 10 and
  // height 200, 0 % lies at 210, 90 % at 30 and 100 % at 10.
  double y(double percent) const { return top + height - percent / 100.0 * height; }
};

// The format repeats the tag literally, so the attributes have to come in this order with nothing
// between them. Returns false if there is no frame or fewer than four numbers are read. Timeline
// tests pass 1.0 as the range, since they use the edges and not x().
bool readFrame(const std::string& svg, double xRangeEnd, Frame& frame) {
  const std::size_t rect = svg.find("<rect class=\"frame\"");
  frame.xRangeEnd = xRangeEnd;
  return rect != std::string::npos &&
         std::sscanf(svg.c_str() + rect,
                     "<rect class=\"frame\" x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"",
                     &frame.left, &frame.top, &frame.width, &frame.height) == 4;
}

TEST(ConditionPage, PlotsDelayOnXAndPercentOnYWithTheCriterionLine) {
  CampaignResults results;
  ConditionResult condition = checked(0, Outcome::passed, 1.0, 0.0);
  condition.plot = constantPlot(10.0, 200.0);
  // A row without a CuT number is left out of its curve.
  condition.plot[500].cut = std::numeric_limits<double>::quiet_NaN();
  results.conditions = {condition};
  const std::string svg = sectionOf(conditionPages(results), 0);
  Frame frame;
  // The axis ends 5 % beyond the largest delay of either curve: 1.05 * 200 = 210 ms. The test
  // computes the range itself, so a change of that margin has to be made here as well.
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
    // Coordinates are written with one decimal, so they may differ from the exact value by up to
    // 0.05.
    EXPECT_NEAR(actual[i].first, expected[i].first, 0.05) << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 0.05) << i;
  }
  double lineX = 0, lineY = 0, lineEnd = 0;
  const std::size_t line = svg.find("<path class=\"criterion\" d=\"");
  ASSERT_NE(line, std::string::npos);
  // The path is one move and one horizontal line, M x y H end. Three numbers are enough to show
  // that it runs over the full width of the frame at 90 %.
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

// Lists the five arguments in their order, each as it was written and, where it names a file, with
// the path, size and SHA-256 of that file. framesPerPacket is a number and has no file, so its
// last three cells are empty.
TEST(ConditionPage, ShowsEachConditionsArgumentsAndTheFilesItChecked) {
  CampaignResults results = fiveConditions();
  results.checkerSha256.clear();
  results.conditions[0].arguments = {"p q.txt", "2", "n.txt", "sizes.txt", "j&.txt"};
  // The sizes test the ends of the range: 0 must be shown as 0 and not as an empty cell, and the
  // largest 64-bit number must appear digit for digit, which it would not after a trip through a
  // double. An empty hash is shown as "(not read)" while the path and the size stay.
  results.conditions[0].inputs = {{"profile", "ex/p q.txt", 1234, std::string(64, '1')},
                                  {"netsim", "ex/n.txt", 0, std::string(64, '2')},
                                  {"sid", "ex/sizes.txt", 7, std::string(64, '3')},
                                  {"jbm", "ex/j&.txt", 18446744073709551615u, ""}};
  const std::string page = conditionPages(results);
  EXPECT_NE(page.find("its SHA-256 <i>(not read)</i></p>"), std::string::npos);
  EXPECT_NE(renderIndexPage(results).find("id=\"checker-sha256\"><i>(not read)</i></dd>"),
            std::string::npos);
  const std::string table = elementFrom(sectionOf(page, 0), "<table class=\"inputs\"", "</table>");
  EXPECT_EQ(attributeOfEach(table, "<tr data-argument", "data-argument"),
            (std::vector<std::string>{"profile", "framesPerPacket", "netsim", "sid", "jbm"}));
  const std::string cells =
      "<td class=\"path\"></td><td class=\"num size\"></td><td "
      "class=\"sha256\"></td></tr>";
  for (const std::string& row : std::vector<std::string>{
           "<tr data-argument=\"profile\"><th scope=\"row\">profile</th><td "
           "class=\"written\"><code>p q.txt</code></td><td class=\"path\"><code>ex/p "
           "q.txt</code></td><td class=\"num size\" data-value=\"1234\">1234</td><td "
           "class=\"sha256\"><code>" +
               std::string(64, '1') + "</code></td></tr>",
           "<tr data-argument=\"framesPerPacket\"><th scope=\"row\">framesPerPacket</th><td "
           "class=\"written\"><code>2</code></td>" +
               cells,
           "<td class=\"num size\" data-value=\"0\">0</td>",
           "<tr data-argument=\"sid\"><th scope=\"row\">sid</th><td "
           "class=\"written\"><code>sizes.txt</code></td><td "
           "class=\"path\"><code>ex/sizes.txt</code></td><td class=\"num size\" "
           "data-value=\"7\">7</td>",
           "<tr data-argument=\"jbm\"><th scope=\"row\">jbm</th><td "
           "class=\"written\"><code>j&amp;.txt</code></td><td "
           "class=\"path\"><code>ex/j&amp;.txt</code></td><td class=\"num size\" "
           "data-value=\"18446744073709551615\">18446744073709551615</td><td "
           "class=\"sha256\"><i>(not read)</i></td></tr>",
       }) {
    EXPECT_NE(table.find(row), std::string::npos) << row;
  }
  // A condition whose files were not hashed still shows its arguments.
  const std::string unhashed =
      elementFrom(sectionOf(page, 3), "<table class=\"inputs\"", "</table>");
  // Condition 3 has no input files, yet all five rows are there and each has the empty cells of a
  // row without a file. "(not read)" is for a file that is listed without a hash.
  EXPECT_EQ(occurrences(unhashed, "<tr data-argument"), 5u);
  EXPECT_EQ(occurrences(unhashed, cells), 5u);
}

// Diagnostics that agree with the plot of checked: CuT 20 ms and reference 80 ms leave a margin of
// 60 ms. The timeline has ten equal buckets over 0 to 10, with flat delays and no operations, and
// tests overwrite the parts they examine.
Diagnostics someDiagnostics() {
  Diagnostics diagnostics;
  diagnostics.reserveText = "60.0";
  diagnostics.jicoRateText = "0.000000";
  diagnostics.reserveAt = {42.3, 20.0, 80.0, 60.0};
  diagnostics.jico.netSimEntries = 1000.0;
  diagnostics.timeline.start = 0.0;
  diagnostics.timeline.end = 10.0;
  diagnostics.timeline.buckets.assign(
      10, TimelineBucket{true, 20.0, 20.0, true, 80.0, 80.0, 0.0, 0.0, 0.0});
  diagnostics.timeline.largestCut = 20.0;
  diagnostics.timeline.largestCutTime = 0.0;
  return diagnostics;
}

// Draws the same plot with and without diagnostics. The mark has to run at the height of its
// quantile from the CuT delay to the reference delay, and removing it must leave exactly the plain
// plot, which proves that it does not influence the scale.
TEST(ConditionPage, MarksTheReserveAtItsQuantileAndLeavesThePlotAsItWas) {
  const struct {
    ReserveQuantile at;
    const char* percent;
    const char* margin;
    const char* caption;
  } cases[] = {
      {{42.3, 31.25, 95.0, 63.75},
       "42.3",
       "63.8",
       "Reserve set at the 42.3 % quantile: CuT 31.250 ms against reference + 60 ms 95.000 ms "
       "(margin 63.8 ms)"},
      {{0.0, 20.0, 80.0, 60.0}, "0.0", "60.0", "Reserve set at the 0.0 % quantile"},
      // The CuT beyond the reference: the mark runs leftwards.
      {{89.9, 150.0, 120.0, -30.0}, "89.9", "-30.0", "CuT 150.000 ms against"},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    ConditionResult condition = checked(0, Outcome::failed, c.at.margin, 0.0);
    condition.plot.clear();
    for (int i = 0; i < 1000; ++i) {
      // Two slanted curves this time: CuT from 10 to 159.85 ms and reference from 60 to 119.94 ms.
      // They cross, so the largest delay and with it the end of the axis come from the CuT, 1.05 *
      // 159.85.
      condition.plot.push_back({i * 100.0 / 1000.0, 10.0 + i * 0.15, 60.0 + i * 0.06});
    }
    results.conditions = {condition};
    const std::string plain = sectionOf(conditionPages(results), 0);
    results.conditions[0].diagnostics = someDiagnostics();
    results.conditions[0].diagnostics->reserveAt = c.at;
    const std::string section = sectionOf(conditionPages(results), 0);
    const std::string svg = elementFrom(section, "<svg class=\"plot\"", "</svg>");
    // The end marker includes the line feed, so that erasing the mark below takes out its whole
    // line and leaves no empty one behind.
    const std::string mark = elementFrom(svg, "<path class=\"reserve-mark\"", "/>\n");
    ASSERT_FALSE(mark.empty()) << c.percent;
    EXPECT_EQ(attributeIn(mark, "data-percent"), c.percent);
    EXPECT_EQ(attributeIn(mark, "data-margin"), c.margin);
    Frame frame;
    ASSERT_TRUE(readFrame(svg, 1.05 * (10.0 + 999 * 0.15), frame));
    double from = 0, y = 0, to = 0;
    // Reading starts at the d attribute because the data attributes stand in the same tag. The
    // space in front of d keeps the search from stopping inside another attribute's name.
    ASSERT_EQ(
        std::sscanf(mark.substr(mark.find(" d=\"")).c_str(), " d=\"M%lf %lfH%lf", &from, &y, &to),
        3)
        << mark;
    EXPECT_NEAR(from, frame.x(c.at.cut), 0.05) << c.percent;
    EXPECT_NEAR(y, frame.y(c.at.percent), 0.05) << c.percent;
    // The end is the reference delay even if it is the smaller one: with 150 against 120 ms the
    // line goes left and the margin is -30.0.
    EXPECT_NEAR(to, frame.x(c.at.refPlusMargin), 0.05) << c.percent;
    EXPECT_NE(section.find(c.caption), std::string::npos) << c.caption;
    // Apart from the mark, the plot is the one drawn without diagnostics.
    std::string unmarked = svg;
    unmarked.erase(unmarked.find(mark), mark.size());
    EXPECT_EQ(unmarked, elementFrom(plain, "<svg class=\"plot\"", "</svg>")) << c.percent;
  }
}

// The edges of a path of straight moves (M, H, V, z, absolute), as the
// horizontal segments it draws: from x to x at y.
struct Horizontal {
  // The ends are in drawing order, so from may be larger than to on the way back along the lower
  // side of a band.
  double from = 0;
  double to = 0;
  double y = 0;
};

std::vector<Horizontal> horizontalsOf(const std::string& d) {
  std::vector<Horizontal> result;
  double x = 0, y = 0, startX = 0, startY = 0;
  for (std::size_t at = 0; at < d.size();) {
    const char command = d[at++];
    double a = 0, b = 0;
    int used = 0;
    // used holds the characters consumed by the numbers and is added after the branches. It is
    // reset for each command, so z, which has no numbers, advances by its letter alone.
    if (command == 'M' && std::sscanf(d.c_str() + at, "%lf %lf%n", &a, &b, &used) == 2) {
      x = startX = a;
      y = startY = b;
    } else if (command == 'H' && std::sscanf(d.c_str() + at, "%lf%n", &a, &used) == 1) {
      result.push_back({x, a, y});
      x = a;
    } else if (command == 'V' && std::sscanf(d.c_str() + at, "%lf%n", &a, &used) == 1) {
      y = a;
    } else if (command == 'z') {
      // Closing a path draws a straight line back to its start. That is a horizontal edge if the
      // pen is at the start's height: "M0 5V20H10V5z" closes with an edge from 10 to 0 at 5, while
      // "M0 5H10V20H0z" closes vertically and adds none. The exact comparison works because both
      // values were read from the same text.
      if (y == startY) result.push_back({x, startX, y});
      x = startX;
      y = startY;
    } else {
      // An unknown letter ends the reading with a failure. Skipping it would leave the pen at a
      // wrong place and make later edges look plausible.
      ADD_FAILURE() << "unexpected path command at " << at - 1 << " of " << d;
      break;
    }
    at += static_cast<std::size_t>(used);
  }
  return result;
}

// Where a path's outline crosses the vertical at x, top first.
std::vector<double> crossingsAt(const std::vector<Horizontal>& edges, double x) {
  std::vector<double> ys;
  for (const Horizontal& edge : edges) {
    // Both comparisons are strict, so a vertical that runs exactly through a corner meets neither
    // of the edges joined there. Callers pass the middle of a bucket, away from the corners.
    if (std::min(edge.from, edge.to) < x && x < std::max(edge.from, edge.to)) ys.push_back(edge.y);
  }
  std::sort(ys.begin(), ys.end());
  return ys;
}

// Returns the value of the d attribute of the first path that begins with the given text. An
// absent path and a path without d both give an empty string, so an empty result means that
// nothing is drawn.
std::string pathData(const std::string& svg, const std::string& start) {
  const std::string path = elementFrom(svg, start, "/>");
  const std::size_t d = path.find(" d=\"");
  if (d == std::string::npos) return std::string();
  return path.substr(d + 4, path.find('"', d + 4) - d - 4);
}

// The delay axis as its tick labels state it: y of a delay, read from the
// first and the last label, independently of how the range was chosen.
struct DelayAxis {
  double delay0 = 0, y0 = 0, delay1 = 1, y1 = 1;
  // A straight line through the two labels: with delay 0 at y 200 and delay 100 at y 100, a delay
  // of 50 lies at 150. Larger delays give smaller y values.
  double y(double delay) const { return y0 + (delay - delay0) / (delay1 - delay0) * (y1 - y0); }
};

bool readDelayAxis(const std::string& svg, DelayAxis& axis) {
  std::vector<std::pair<double, double>> labels;
  const std::string start = "<text class=\"y\" x=\"";
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    double x = 0, y = 0, delay = 0;
    if (std::sscanf(svg.c_str() + at, "<text class=\"y\" x=\"%lf\" y=\"%lf\">%lf<", &x, &y,
                    &delay) == 3) {
      labels.emplace_back(delay, y - 4.0);  // a label's baseline is 4 px under its tick
    }
  }
  // A single label fixes a point but no scale, and the division in y() needs two different delays.
  // Labels that do not read as numbers were passed over above.
  if (labels.size() < 2) return false;
  axis = {labels.front().first, labels.front().second, labels.back().first, labels.back().second};
  return true;
}

// Draws a timeline with gaps and one extreme delay and reads it back bucket by bucket. Each
// bucket's smallest and largest delay must be at the right height, so a drawing that averaged or
// thinned out the buckets would lose the spike and fail.
TEST(ConditionPage, DrawsEveryBucketsExtremesAndMarksTheLargestCutDelay) {
  // Smooth delays with a single spike, far above all else, in one bucket of
  // 50, some buckets without frames, others without packets.
  Diagnostics diagnostics = someDiagnostics();
  Timeline& timeline = diagnostics.timeline;
  timeline.start = 2.0;
  timeline.end = 102.0;
  timeline.buckets.clear();
  for (int i = 0; i < 50; ++i) {
    TimelineBucket bucket;
    bucket.hasCut = i % 7 != 3;
    bucket.cutMin = 40.0 + 20.0 * std::sin(i * 0.3);
    // The remainder is taken before the multiplication, so the band's height runs through 5, 15,
    // 25 and 35 ms and neighbouring buckets differ.
    bucket.cutMax = bucket.cutMin + 5.0 + i % 4 * 10.0;
    bucket.hasRef = i % 11 != 5;
    bucket.refMin = 70.0 + 10.0 * std::cos(i * 0.2);
    bucket.refMax = bucket.refMin + 8.0;
    // Each fifth bucket gets one operation more than the one before: bucket 5 has 1 and bucket 45
    // has 9. Bucket 0 gets 0 by the same rule and so has no bar, which leaves nine.
    bucket.inserted = i % 5 == 0 ? i / 5 : 0;
    bucket.late = i == 20 ? 1 : 0;
    timeline.buckets.push_back(bucket);
  }
  // Bucket 37 is one that has CuT frames, since 37 % 7 is 2 and not 3. The value is set after the
  // loop, which would otherwise overwrite it.
  timeline.buckets[37].cutMax = 731.25;
  timeline.largestCut = 731.25;
  // Each of the 50 buckets covers 2 of the 100 units of time, so the largest delay lies at 76.8,
  // four tenths into bucket 37. The mark has to be at that time and not in the middle of its
  // bucket.
  timeline.largestCutTime = 2.0 + 37.4 * 2.0;
  CampaignResults results;
  results.conditions = {checked(0, Outcome::failed, -3.0, 0.1)};
  results.conditions[0].diagnostics = diagnostics;
  const std::string section = sectionOf(conditionPages(results), 0);
  const std::string svg = elementFrom(section, "<svg class=\"timeline\"", "</svg>");
  ASSERT_FALSE(svg.empty());
  EXPECT_EQ(attributeIn(svg, "data-buckets"), "50");
  Frame frame;
  ASSERT_TRUE(readFrame(svg, 1.0, frame));
  DelayAxis axis;
  ASSERT_TRUE(readDelayAxis(svg, axis));
  const auto bucketCentre = [&](int i) { return frame.left + (i + 0.5) / 50.0 * frame.width; };
  const struct {
    const char* start;
    // Pointers to the members let one loop check both bands by the same rules. Each band's gaps
    // are independent of the other's.
    bool TimelineBucket::*has;
    double TimelineBucket::*smallest;
    double TimelineBucket::*largest;
  } bands[] = {
      {"<path class=\"cut\"", &TimelineBucket::hasCut, &TimelineBucket::cutMin,
       &TimelineBucket::cutMax},
      {"<path class=\"ref\"", &TimelineBucket::hasRef, &TimelineBucket::refMin,
       &TimelineBucket::refMax},
  };
  for (const auto& band : bands) {
    const std::vector<Horizontal> edges = horizontalsOf(pathData(svg, band.start));
    for (int i = 0; i < 50; ++i) {
      const TimelineBucket& bucket = timeline.buckets[i];
      const std::vector<double> ys = crossingsAt(edges, bucketCentre(i));
      if (!(bucket.*band.has)) {
        EXPECT_TRUE(ys.empty()) << band.start << " bucket " << i;
        continue;
      }
      // Two crossings mean a single closed band over this bucket. The y values are sorted from the
      // top, so the first belongs to the largest delay and the second to the smallest.
      ASSERT_EQ(ys.size(), 2u) << band.start << " bucket " << i;
      // 0.05 px of rounding each in the path and in the labels.
      EXPECT_NEAR(ys[0], axis.y(bucket.*band.largest), 0.15) << band.start << " bucket " << i;
      EXPECT_NEAR(ys[1], axis.y(bucket.*band.smallest), 0.15) << band.start << " bucket " << i;
    }
  }
  const std::string mark = elementFrom(svg, "<circle class=\"largest-cut\"", ">");
  EXPECT_EQ(occurrences(svg, "class=\"largest-cut\""), 1u);
  EXPECT_EQ(std::strtod(attributeIn(mark, "data-value").c_str(), nullptr), timeline.largestCut);
  EXPECT_EQ(std::strtod(attributeIn(mark, "data-time").c_str(), nullptr), timeline.largestCutTime);
  const double cx = std::strtod(attributeIn(mark, "cx").c_str(), nullptr);
  const double cy = std::strtod(attributeIn(mark, "cy").c_str(), nullptr);
  EXPECT_NEAR(cx, frame.left + 37.4 / 50.0 * frame.width, 0.05);
  EXPECT_NEAR(cy, axis.y(731.25), 0.15);
  EXPECT_GT(cy, frame.top) << "the largest delay lies inside the frame, not on it";
  // A bar per bucket with operations of a kind, the most filling its lane.
  const std::string inserted = pathData(svg, "<path class=\"ins\"");
  EXPECT_EQ(occurrences(inserted, "M"), 9u) << inserted;  // buckets 5, 10, ... 45
  std::vector<double> heights;
  for (std::size_t at = inserted.find('v'); at != std::string::npos;
       at = inserted.find('v', at + 1)) {
    // A bar is drawn upwards with a relative move, which is negative in SVG, so the sign is turned
    // to get its height. The buckets have rising counts, and therefore the heights have to be
    // sorted as they are read.
    heights.push_back(-std::strtod(inserted.c_str() + at + 1, nullptr));
  }
  ASSERT_EQ(heights.size(), 9u);
  EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end())) << inserted;
  EXPECT_LT(heights.front(), heights.back());
  EXPECT_EQ(occurrences(pathData(svg, "<path class=\"late\""), "M"), 1u);
  EXPECT_EQ(pathData(svg, "<path class=\"rem\""), "") << "no bar without an operation";
}

TEST(ConditionPage, BreaksTheJicoRateDownIntoSharesThatAddUpToIt) {
  Diagnostics diagnostics = someDiagnostics();
  JicoBreakdown& jico = diagnostics.jico;
  jico.inserted = 7;
  jico.removed = 5;
  jico.late = 11;
  jico.netSimEntries = 2999;
  // A burst holds its operations, its steps and the media time it starts at. The one for removed
  // is left at its default and is shown as "none" although there are removed frames; the late one
  // has 1 and 1 to test the singular.
  jico.insertedBurst = {3, 2, 12.34};
  jico.lateBurst = {1, 1, 0.5};
  CampaignResults results;
  results.conditions = {checked(0, Outcome::failed, 3.0, 0.77)};
  results.conditions[0].diagnostics = diagnostics;
  const std::string table = elementFrom(sectionOf(conditionPages(results), 0),
                                        "<table class=\"jico-breakdown\"", "</table>");
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(attributeOfEach(table, "<tr data-kind", "data-kind"),
            (std::vector<std::string>{"inserted", "removed", "late", "total"}));
  EXPECT_EQ(attributeOfEach(table, "<tr data-kind", "data-count"),
            (std::vector<std::string>{"7", "5", "11", "23"}));
  double sum = 0;
  const std::vector<std::string> shares = attributeOfEach(table, "<tr data-kind", "data-share");
  ASSERT_EQ(shares.size(), 4u);
  // The fourth share is the total and is left out of the sum.
  for (int i = 0; i < 3; ++i) sum += std::strtod(shares[i].c_str(), nullptr);
  const double rate = (7.0 + 5.0 + 11.0) / 2999.0 * 100.0;  // the checker's order
  // The total must match to the last bit, so it has to be computed in this order and written with
  // enough digits to read back. The sum of the three shares, 23 / 2999 * 100 or about 0.767, is
  // rounded at each step and gets a tolerance.
  EXPECT_EQ(std::strtod(shares[3].c_str(), nullptr), rate);
  EXPECT_NEAR(sum, rate, 1e-12);
  for (const char* row : {
           "<th scope=\"row\">inserted</th><td class=\"num\">7.0</td><td class=\"num\">0.233411"
           "</td><td class=\"num\">30.4</td><td class=\"burst\">3 operations over 2 steps from "
           "media time 12.340 s</td>",
           "<th scope=\"row\">removed</th><td class=\"num\">5.0</td><td class=\"num\">0.166722"
           "</td><td class=\"num\">21.7</td><td class=\"burst\">none</td>",
           "<th scope=\"row\">late</th><td class=\"num\">11</td><td class=\"num\">0.366789</td>"
           "<td class=\"num\">47.8</td><td class=\"burst\">1 operation over 1 step from media "
           "time 0.500 s</td>",
           "<th scope=\"row\">all: the JICO rate</th><td class=\"num\">23.0</td><td "
           "class=\"num\">0.766922</td><td class=\"num\">100.0</td>",
       }) {
    EXPECT_NE(table.find(row), std::string::npos) << row;
  }
}

TEST(ConditionPage, ShowsTheDiagnosticsErrorWithOrWithoutDiagnostics) {
  CampaignResults results;
  results.conditions = {checked(0, Outcome::failed, -3.0, 0.1),
                        checked(1, Outcome::failed, -3.0, 0.1),
                        checked(2, Outcome::passed, 3.0, 0.1)};
  results.conditions[0].diagnosticsError = "cannot read <jbm.txt> & \"more\"\x01";
  results.conditions[1].diagnostics = someDiagnostics();
  // Diagnostics and an error can come together. The page then shows both, so a reader sees the
  // drawings along with the doubt about them.
  results.conditions[1].diagnosticsError = "the reserve 60.0 differs from the result line's 59.9";
  const std::string page = conditionPages(results);
  const struct {
    std::size_t position;
    const char* error;
    bool hasDiagnostics;
  } cases[] = {
      {0,
       "<p class=\"diagnostics-error\">Diagnostics: cannot read &lt;jbm.txt&gt; &amp; "
       "&quot;more&quot;\\x01</p>",
       false},
      {1, "<p class=\"diagnostics-error\">Diagnostics: the reserve 60.0 differs", true},
      {2, nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string section = sectionOf(page, c.position);
    EXPECT_EQ(occurrences(section, "class=\"diagnostics-error\""), c.error ? 1u : 0u) << c.position;
    if (c.error) {
      EXPECT_NE(section.find(c.error), std::string::npos) << c.position;
    }
    // The timeline, the breakdown and the reserve's mark and caption depend on the diagnostics
    // alone, not on the error. The plot itself is drawn for all three conditions.
    const std::size_t expected = c.hasDiagnostics ? 1 : 0;
    for (const char* part :
         {"<svg class=\"timeline\"", "<table class=\"jico-breakdown\"", "class=\"reserve-mark\"",
          "class=\"reserve-caption\"", "<figure class=\"plot-figure\""}) {
      EXPECT_EQ(occurrences(section, part), expected) << c.position << " " << part;
    }
    EXPECT_EQ(occurrences(section, "<svg class=\"plot\""), 1u) << c.position;
  }
}

TEST(ConditionPage, KeepsATimelineOfTheMostBucketsSmall) {
  // Every bucket different and with operations of each kind: nothing merges.
  Diagnostics diagnostics = someDiagnostics();
  Timeline& timeline = diagnostics.timeline;
  timeline.end = 20000.0;
  timeline.buckets.clear();
  for (int i = 0; i < 600; ++i) {
    // The remainders have different periods (13, 7, 17 and 5), so neighbouring buckets differ in
    // height and their edges cannot be joined. The operation counts start at 1, which gives each
    // bucket a bar of each kind. This is the longest drawing that 600 buckets can lead to in
    // practice.
    const double cut = 40.0 + 30.0 * std::sin(i * 0.7) + i % 13;
    const double ref = 90.0 + 25.0 * std::cos(i * 0.45) + i % 7;
    timeline.buckets.push_back({true, cut, cut + 3.0 + i % 17, true, ref, ref + 2.0 + i % 5,
                                1.0 + i % 9, 1.0 + i % 4, 1.0 + i % 3});
  }
  timeline.largestCut = 200.0;
  timeline.buckets[123].cutMax = 200.0;
  CampaignResults results;
  results.conditions = {checked(0, Outcome::failed, -3.0, 0.1)};
  results.conditions[0].diagnostics = diagnostics;
  const std::string section = sectionOf(conditionPages(results), 0);
  const std::string svg = elementFrom(section, "<svg class=\"timeline\"", "</svg>");
  EXPECT_EQ(attributeIn(svg, "data-buckets"), "600");
  // The sizes are those after the script's drawing has been applied, so they include the path data
  // a browser builds from the compact numbers.
  EXPECT_LT(section.size(), 1000000u);
  // What the page should cost per condition, a hundred conditions or more in
  // a page: a few tens of KB.
  EXPECT_LT(svg.size(), 150000u) << svg.size();
}

TEST(ConditionPage, DrawsAbsurdDiagnosticsWithinTheCanvas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest double is finite, but the span from -huge to huge overflows to infinity. A check
  // of the inputs alone would let it through.
  const double huge = std::numeric_limits<double>::max();
  const struct {
    const char* label;
    double start, end, low, high, largest, time, operations;
  } cases[] = {
      {"no numbers", nan, nan, nan, nan, nan, nan, nan},
      {"infinities", -inf, inf, -inf, inf, inf, -inf, inf},
      {"the largest doubles", -huge, huge, -huge, huge, huge, huge, huge},
      {"start after end, all delays 0", 5.0, 1.0, 0.0, 0.0, 0.0, 3.0, 1.0},
  };
  for (const auto& c : cases) {
    Diagnostics diagnostics = someDiagnostics();
    diagnostics.reserveAt = {c.low, c.high, c.largest, c.low};
    diagnostics.jico = {c.operations, c.operations, c.operations, 0.0, {}, {}, {}};
    Timeline& timeline = diagnostics.timeline;
    timeline.start = c.start;
    timeline.end = c.end;
    // The reference's smallest and largest delay are passed the wrong way round, so the drawing
    // also meets a bucket whose minimum lies above its maximum.
    timeline.buckets.assign(
        3, TimelineBucket{true, c.low, c.high, true, c.high, c.low, c.operations, 1.0, 0.0});
    timeline.largestCut = c.largest;
    timeline.largestCutTime = c.time;
    CampaignResults results;
    results.conditions = {checked(0, Outcome::failed, -3.0, 0.1)};
    results.conditions[0].diagnostics = diagnostics;
    const std::string svg =
        elementFrom(sectionOf(conditionPages(results), 0), "<svg class=\"timeline\"", "</svg>");
    ASSERT_FALSE(svg.empty()) << c.label;
    for (const char* word : {"nan", "inf"}) {
      // A coordinate that was computed as NaN or infinity would be printed as one of these words,
      // which SVG does not accept as a number.
      EXPECT_EQ(svg.find(word), std::string::npos) << c.label << ": " << word;
    }
  }
}

// The index.html of --explain is the page of its condition: the section its
// condition page shows, but no link out of the report's folder or to an
// index, and none of a campaign's facts that one condition has not.
TEST(ExplainPage, IsTheConditionsPageLinkingOnlyTheReportsFiles) {
  ConditionResult explained = checked(0, Outcome::failed, -3.0, 0.1);
  explained.name = "ex/<jbm>.txt";
  explained.diagnostics = someDiagnostics();
  explained.notes = {{NoteKind::jbmCoverage, "covers 40 %; check the JBM trace"}};
  ConditionResult refused = unchecked(0);
  const struct {
    const char* label;
    ConditionResult condition;
    const char* title;
    // The links in the order of the page. Plot and diagnostics files are linked where the
    // condition has them, so the refused one lists the three result files alone.
    std::vector<std::string> links;
  } cases[] = {
      {"checked and explained",
       explained,
       "ex/&lt;jbm&gt;.txt: failed",
       {"results.csv", "results.json", "results.xml", "plots/000000.csv.gz",
        "diagnostics/000000.json.gz"}},
      {"refused by the checker",
       refused,
       "cond0: error",
       {"results.csv", "results.json", "results.xml"}},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    results.explain = true;
    results.startTime = "2026-12-22T08:02:24Z";
    results.commandLine = "jbmcheck-campaign --explain p 1 n 48 j";
    // The checker's hash and the conditions file's hash use different letters, so the search for
    // the second in the body below cannot be answered by the first.
    results.checkerSha256 = std::string(64, 'a');
    results.conditionsInFile = 1;
    results.conditionsSha256 = std::string(64, 'b');
    results.conditions = {c.condition};
    const std::string page = renderExplainPage(results, c.condition);
    EXPECT_NE(page.find("<title>" + std::string(c.title) + "</title>"), std::string::npos)
        << c.label;
    EXPECT_NE(page.find("<h1 id=\"condition-name\" data-outcome=\"" +
                        std::string(outcomeWord(c.condition.outcome)) + "\">"),
              std::string::npos)
        << c.label;
    EXPECT_NE(page.find("<span id=\"start-time\">2026-12-22T08:02:24Z</span>"), std::string::npos)
        << c.label;
    EXPECT_NE(page.find("<code id=\"command-line\">jbmcheck-campaign --explain p 1 n 48 j</code>"),
              std::string::npos)
        << c.label;
    // Comparing the full list proves two things at once: the expected links are there, and no
    // other link leads out of the folder.
    EXPECT_EQ(attributeOfEach(page, "<a ", "href"), c.links) << c.label;
    // The body: the embedded style sheets name the other pages.
    const std::string body = page.substr(page.find("<body>"));
    const std::string campaignOnly[] = {"shard",      "conditions file", std::string(64, 'b'),
                                        "index.html", "neighbours",      "to-table"};
    for (const std::string& fact : campaignOnly) {
      EXPECT_EQ(body.find(fact), std::string::npos) << c.label << ": " << fact;
    }
    // The section of its condition page, all but the link to the table.
    std::string section = sectionOf(renderConditionPage(results, c.condition, {}), 0);
    const std::size_t link = section.find("<p><a class=\"to-table\"");
    ASSERT_NE(link, std::string::npos) << c.label;
    // Removes the whole line of the link to the table, line feed included. What remains must equal
    // the explain page's section, so both pages have to be built from the same section code.
    section.erase(link, section.find('\n', link) + 1 - link);
    EXPECT_EQ(sectionOf(page, 0), section) << c.label;
  }
  // Its plot, reserve mark and timeline are drawn.
  const std::string page = renderExplainPage({}, explained);
  for (const char* part :
       {"<svg class=\"plot\"", "<path class=\"reserve-mark\"", "<svg class=\"timeline\"",
        "<table class=\"jico-breakdown\">", "<li data-kind=\"jbm-coverage\">"}) {
    EXPECT_EQ(occurrences(page, part), 1u) << part;
  }
}

// A condition page links the style and the script its folder holds once
// (the index.html of --explain, a folder above, by the folder's path), the
// script where the inline one stood, after the charts, so that it draws them
// as it is read; it copies neither.
TEST(ConditionPage, LinksTheStyleAndScriptItsFolderShares) {
  CampaignResults results;
  results.reportId = "0123";
  ConditionResult condition;
  condition.name = "c";
  const struct {
    const char* label;
    std::string page;
    // The prefix of the shared files as seen from the page: nothing for a page inside the folder,
    // and the folder's name for the index.html above it.
    const char* folder;
  } cases[] = {
      {"a condition's page", renderConditionPage(results, condition, {}), ""},
      {"the index.html of --explain", renderExplainPage(results, condition), "conditions/"},
  };
  for (const auto& c : cases) {
    const std::string link =
        "<link rel=\"stylesheet\" href=\"" + std::string(c.folder) + "condition.css\">\n</head>";
    const std::string script = "</main>\n<script src=\"" + std::string(c.folder) +
                               "condition.js\"></script>\n</body>\n</html>\n";
    EXPECT_EQ(occurrences(c.page, link), 1u) << c.label;
    // The script must be the last element before the body closes. Being read after the charts, it
    // finds their data already in the page.
    EXPECT_TRUE(c.page.ends_with(script)) << c.label;
    EXPECT_EQ(occurrences(c.page, "<style"), 0u) << c.label;
    EXPECT_EQ(occurrences(c.page, "<script"), 1u) << c.label;
    EXPECT_EQ(c.page.find(conditionScript()), std::string::npos) << c.label;
  }
  // Looks into the shared texts themselves, so that the checks for absence above are made against
  // a real script and a real style sheet.
  EXPECT_NE(conditionScript().find("data-points"), std::string_view::npos);
  EXPECT_NE(conditionStyleSheet().find("svg.timeline"), std::string::npos);
}

}  // namespace
}  // namespace jbmcheck::campaign

namespace jbmcheck::campaign {
namespace {

// The compact numbers of the chart data read back as written, by the
// decoding the page's script does; a small number takes one character.
TEST(ChartData, CompactNumbersReadBackAsWritten) {
  const struct {
    long value;
    const char* text;
  } cases[] = {{0, "A"},       {1, "C"},        {-1, "D"},           {15, "e"},
               {-15, "f"},     {16, "gB"},      {-16, "hB"},         {1234, "ktC"},
               {10000000, ""}, {-10000000, ""}, {1000000000000, ""}, {-999999999999, ""}};
  for (const auto& c : cases) {
    std::string text;
    appendCompactNumber(text, c.value);
    // Where the table gives no text, the spelling is left open and just the round trip is checked.
    // The given ones show where the length grows: 15 and -15 take one character, 16 and -16 take
    // two, 1234 takes three.
    if (*c.text != '\0') {
      EXPECT_EQ(text, c.text) << c.value;
    }
    const auto read = testing::compactNumbers(text);
    // The decoder may fail as a whole or give an entry without a value, as for a bucket that is
    // not drawn. One number must come back as exactly one entry that has a value.
    ASSERT_TRUE(read && read->size() == 1 && (*read)[0]) << c.value << " " << text;
    EXPECT_EQ(*(*read)[0], c.value) << text;
  }
}

// The bands the script draws from a page's columns are those the geometry
// outlines, corner for corner.
TEST(ChartData, BandsFromTheColumnsAreTheGeometrysOutlines) {
  Timeline timeline;
  timeline.start = 0.0;
  timeline.end = 30.0;
  for (int i = 0; i < 30; ++i) {
    // The CuT has gaps at 3, 10, 17 and 24, the reference one at 12, so both bands fall into at
    // least two runs. In between, some CuT buckets have equal ends, which makes the band there as
    // thin as it can be.
    const bool has = i % 7 != 3;
    const double low = 40.0 + (i * 37 % 11);
    timeline.buckets.push_back({has, low, low + (i % 4 == 0 ? 0.0 : i % 5), i != 12, low + 20.0,
                                low + 20.0 + i % 3, 0.0, 0.0, 0.0});
  }
  const TimelineGeometry geometry = timelineGeometry(timeline);
  for (const auto* columns : {&geometry.cutColumns, &geometry.refColumns}) {
    std::string edges;
    long edge = 0;
    for (const long next : geometry.edges) {
      // Edges are written as differences, each from the one before and the first from 0: 0, 20, 40
      // becomes 0, 20, 20. Small steps keep the text short.
      appendCompactNumber(edges, next - edge);
      edge = next;
    }
    std::string data;
    long top = 0;
    for (std::size_t i = 0; i < columns->drawn.size(); ++i) {
      if (!columns->drawn[i]) {
        data += '.';
        continue;
      }
      // The top is written relative to the last drawn top and the bottom relative to its own top.
      // A '.' leaves the last top as it is: tops 100, none, 120 with bottoms 130 and 150 become
      // 100, 30, '.', 20, 30. Script and writer must treat the gap alike, or everything after it
      // would shift.
      appendCompactNumber(data, columns->tops[i] - top);
      appendCompactNumber(data, columns->bottoms[i] - columns->tops[i]);
      top = columns->tops[i];
    }
    const std::vector<std::vector<Point>> outlines = bandOutlines(*columns, geometry.edges);
    std::string expected;
    for (const std::vector<Point>& outline : outlines) {
      for (std::size_t i = 0; i < outline.size(); ++i) {
        if (i == 0) {
          expected += 'M';
          appendTenths(expected, outline[i].x);
          expected += ' ';
          appendTenths(expected, outline[i].y);
        } else if (outline[i].y == outline[i - 1].y) {
          expected += 'H';
          appendTenths(expected, outline[i].x);
        } else {
          expected += 'V';
          appendTenths(expected, outline[i].y);
        }
      }
      expected += 'z';
    }
    // Both sets of columns are put into a path of the class cut, one after the other. What matters
    // to the comparison is the data, which the script turns into the d attribute read below.
    const std::string page = "<svg class=\"timeline\" data-edges=\"" + edges +
                             "\">\n<path class=\"cut\" data-columns=\"" + data + "\"/>\n";
    EXPECT_EQ(testing::attributeOf(testing::drawnByScript(page), "d"), expected);
    EXPECT_GE(outlines.size(), 2u) << "runs apart where a bucket has no delay";
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
