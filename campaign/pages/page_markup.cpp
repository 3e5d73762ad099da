/*
 * Appends HTML and SVG to a string that the caller passes from call to call, so the order of the
 * calls is the order of the markup. Arguments named Html, and keys, ids and class names, go out as
 * they come, while names, hashes and the report id are escaped on the way. Coordinates stay whole
 * tenths of a px until appendTenths prints them or appendCompactNumber packs them. The page heads
 * leave the body open, and appendPagedTableStart its table, for the caller to finish.
 */
#include "campaign/pages/page_markup.h"

#include <cmath>

#include "campaign/records/visible_text.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

std::optional<std::string> sortValue(double value) {
  if (std::isnan(value)) return std::nullopt;
  // to_chars would write inf, which JavaScript's Number() does not read as an infinity.
  if (std::isinf(value)) return std::string(value > 0 ? "Infinity" : "-Infinity");
  // The shortest form of a double takes at most 24 characters, as -2.2250738585072014e-308 does,
  // so it fits; to_chars writes no final zero, hence the use of its end pointer.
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

void appendTenths(std::string& out, long tenths) {
  // The sign goes out first because the division loses it below one px: -4 / 10 is 0, yet the text
  // has to be -0.4. After that, 123 gives 12.3 and 120 gives 12.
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

std::string tenthsText(long tenths) {
  std::string text;
  appendTenths(text, tenths);
  return text;
}

std::string wholeNumberText(double value) { return printed("%.0f", value); }
std::string secondsText(double seconds) { return printed("%.2f", seconds); }

void appendConditionData(std::string& out, const ConditionResult& condition) {
  out += " data-position=\"";
  appendInteger(out, condition.position);
  out += "\" data-outcome=\"";
  out += outcomeWord(condition.outcome);
  out += '"';
}

std::string nameHtml(const std::string& name) {
  return name.empty() ? "<i>(no name)</i>" : htmlText(name);
}

std::string cutNameHtml(const std::string& name, std::size_t codePoints) {
  // Escaped once: the cut text is already visible text.
  std::string html;
  appendMarkupEscaped(
      html, cutToCodePoints(visibleText(name, InvalidUtf8::replacementCharacter), codePoints));
  return html;
}

std::string hashHtml(const std::string& sha256) {
  return sha256.empty() ? "<i>(not read)</i>" : "<code>" + htmlText(sha256) + "</code>";
}

void appendFact(std::string& out, std::string_view termHtml, std::string_view valueHtml) {
  out += "<dt>";
  out += termHtml;
  out += "</dt><dd>";
  out += valueHtml;
  out += "</dd>\n";
}

void appendHeading(std::string& out, std::string_view key, bool numeric,
                   std::string_view headingHtml) {
  out += "<th data-key=\"";
  out += key;
  out += numeric ? "\" data-type=\"number\">" : "\" data-type=\"text\">";
  out += headingHtml;
  out += "</th>";
}

void appendPagedTableStart(std::string& out, std::string_view id) {
  out +=
      "<p class=\"hint js-only\">Click a column's heading to sort by it (again for the reverse "
      "order). Type in a box under a heading to filter: a part of the text, =TEXT for the whole "
      "text, * for any text, or a comparison such as &lt; 0 or &gt;= 0.5 for numbers.</p>\n<div "
      "class=\"controls js-only\"><span id=\"shown\"></span><button type=\"button\" "
      "id=\"previous-page\">\xE2\x80\xB9 previous</button><span "  // U+2039
      "id=\"page-status\"></span><button type=\"button\" id=\"next-page\">next "
      "\xE2\x80\xBA</button></div>\n<div class=\"table-wrap\">\n<table id=\"";  // U+203A
  out += id;
  // The heading row, the table's head, the table and the div around it are still open here; the
  // caller adds the headings and closes them in that order.
  out += "\" class=\"paged\">\n<thead><tr>";
}

void appendPathPoint(std::string& d, char command, Point point) {
  d += command;
  appendTenths(d, point.x);
  d += ' ';
  appendTenths(d, point.y);
}

void appendCompactNumber(std::string& out, long value) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Unsigned, so that even the most negative long has its magnitude.
  const unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  unsigned long rest = magnitude;
  // The sign bit first, then the magnitude's bits: 2 * |value| + sign, kept
  // apart so that no bit of a large magnitude is shifted out.
  unsigned long digit = ((rest & 15UL) << 1) | (value < 0 ? 1UL : 0UL);
  // The first digit holds the sign and four bits, the later ones five. For -20 it is 4 * 2 + 1 = 9
  // and the rest is 1: the loop writes 9 + 32 = 41, p, and the last digit 1 is B, together pB.
  rest >>= 4;
  while (rest != 0) {
    out += kDigits[digit | 32UL];
    digit = rest & 31UL;
    rest >>= 5;
  }
  // The last digit goes out without the 32, which ends the number; zero skips the loop and is just
  // A.
  out += kDigits[digit];
}

void appendCompactPolyline(std::string& out, std::string_view curve,
                           const std::vector<Point>& points) {
  if (points.empty()) return;
  out += "<polyline class=\"";
  out += curve;
  out += "\" data-points=\"";
  Point previous;
  for (const Point& point : points) {
    // Each number marks its own end, so no separator is needed: (100, 50) and (103, 48) give 100,
    // 50, 3 and -2, written oGkDGF.
    appendCompactNumber(out, point.x - previous.x);
    appendCompactNumber(out, point.y - previous.y);
    previous = point;
  }
  out += "\"/>\n";
}

void appendPolyline(std::string& out, std::string_view curve, const std::vector<Point>& points) {
  if (points.empty()) return;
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

void appendReportIdMeta(std::string& out, std::string_view reportId) {
  out += kReportIdMetaStart;
  appendMarkupEscaped(out, visibleText(reportId, InvalidUtf8::replacementCharacter));
  out += "\">\n";
}

namespace {

// The doctype and the head up to its title, the title included.
void appendHeadStart(std::string& out, std::string_view titleHtml, std::string_view reportId) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  if (!reportId.empty()) appendReportIdMeta(out, reportId);
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += titleHtml;
  out += "</title>\n";
}

}  // namespace

void appendPageHead(std::string& out, std::string_view titleHtml,
                    std::initializer_list<std::string_view> styles, std::string_view script,
                    std::string_view reportId) {
  appendHeadStart(out, titleHtml, reportId);
  out += "<style>\n";
  // Style sheets go in unescaped, since the text of a style element is not decoded; none may hold
  // that element's closing tag.
  for (const std::string_view style : styles) out += style;
  out += "</style>\n";
  if (!script.empty()) {
    // A script in the head runs before the body is parsed, so it has to wait for the document
    // before it looks for elements.
    out += "<script>\n";
    out += script;
    out += "</script>\n";
  }
  out += "</head>\n<body>\n";
}

void appendLinkedPageHead(std::string& out, std::string_view titleHtml, std::string_view styleHref,
                          std::string_view reportId) {
  appendHeadStart(out, titleHtml, reportId);
  out += "<link rel=\"stylesheet\" href=\"";
  out += styleHref;
  out += "\">\n</head>\n<body>\n";
}

}  // namespace jbmcheck::campaign
