// What the campaign's two kinds of page (index_page.cpp, condition_page.cpp)
// write alike: the head of a page, numbers as attributes and coordinates,
// names and hashes. Texts are escaped by campaign/records/visible_text.h.
#pragma once

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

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

// A condition's name as a page shows it; "(no name)" in italics when empty.
std::string nameHtml(const std::string& name);

// A SHA-256 as a page shows it; "(not read)" in italics where the file
// could not be read.
std::string hashHtml(const std::string& sha256);

// Appends the page's start up to its body: the doctype, the head with its
// title (already HTML), the style sheets in order, and a script if given.
void appendPageHead(std::string& out, std::string_view titleHtml,
                    std::initializer_list<std::string_view> styles, std::string_view script);

}  // namespace jbmcheck::campaign
