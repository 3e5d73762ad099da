// Texts in the campaign's JUnit XML files (results.xml, and a comparison's
// comparison.xml): element content, attributes, JUnit properties and the
// classname of a test case, written alike by both so that a name reads the
// same in either file; and where a test case's own properties go.
//
// A text is written as the page shows it (campaign/records/visible_text.h),
// but with each byte that is not UTF-8 as \xhh, so that two names that differ
// in such a byte stay two test cases; then escaped (appendMarkupEscaped). Any
// bytes give well-formed XML 1.0, and none can hide or reorder what they show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jbmcheck::campaign {

// Appends `text` as element content or the inside of a quoted attribute.
void appendXmlText(std::string& out, std::string_view text);

// Appends ` NAME="VALUE"`, the value written by appendXmlText.
void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value);

// Appends `<property name="NAME" value="VALUE"/>` and a line end, both
// written by appendXmlText.
void appendXmlProperty(std::string& out, std::string_view name, std::string_view value);

// Where a test case's own properties (its labels, arguments, notes; a
// pair's change) go: --junit-properties.
enum class JunitProperties {
  // NAME=VALUE lines of its <system-out>, after the line of text it has
  // there: the common JUnit schema, which CI systems validate a file with
  // before they read it, allows no <properties> in a test case.
  systemOut,
  // A <properties> element of the test case: the files as versions before
  // wrote them, byte for byte, for readers that take them from there.
  testcase,
};

// "system-out" or "testcase".
const char* junitPropertiesWord(JunitProperties where);
// Sets `where` to what `word` names; false, `where` untouched, for another
// word.
bool junitPropertiesOfWord(std::string_view word, JunitProperties& where);

// A test case's property: its name and value.
using JunitProperty = std::pair<std::string, std::string>;

// Appends `<properties>`, a <property> per entry of `properties` and
// `</properties>`, a line each, where `where` is testcase; nothing otherwise.
// It comes first in the test case.
void appendTestcaseProperties(std::string& out, JunitProperties where,
                              const std::vector<JunitProperty>& properties);

// Appends the test case's <system-out> and a line end: `text` (one line, as
// appendXmlText writes any text), then where `where` is systemOut a line
// NAME=VALUE per entry of `properties`, each written by appendXmlText and
// each '=' of a NAME as \x3d, so that the first '=' ends the name. Its first
// line is `text` even where that is empty. Nothing when there is nothing to
// write: `text` empty and no property in it.
void appendTestcaseSystemOut(std::string& out, JunitProperties where, std::string_view text,
                             const std::vector<JunitProperty>& properties);

// A test case's classname: `suite`, then for each of `columns` label
// columns "." and its value in `labels` (empty where `labels` ends before),
// each '.' of the value written as '_' and an empty value as "_": one level
// per label column, so that a CI that groups by classname (Jenkins takes
// what is before its last '.' for a package) groups by the labels, whatever
// they hold.
std::string junitClassname(std::string_view suite, const std::vector<std::string>& labels,
                           std::size_t columns);

}  // namespace jbmcheck::campaign
