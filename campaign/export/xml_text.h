// Texts in the campaign's JUnit XML files (results.xml, and a comparison's
// comparison.xml): element content, attributes, JUnit properties and the
// classname of a test case, written alike by both so that a name reads the
// same in either file.
//
// A text is written as the page shows it (campaign/records/visible_text.h),
// but with each byte that is not UTF-8 as \xhh, so that two names that differ
// in such a byte stay two test cases; then escaped (appendMarkupEscaped). Any
// bytes give well-formed XML 1.0, and none can hide or reorder what they show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck::campaign {

// Appends `text` as element content or the inside of a quoted attribute.
void appendXmlText(std::string& out, std::string_view text);

// Appends ` NAME="VALUE"`, the value written by appendXmlText.
void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value);

// Appends `<property name="NAME" value="VALUE"/>` and a line end, both
// written by appendXmlText.
void appendXmlProperty(std::string& out, std::string_view name, std::string_view value);

// A test case's classname: `suite`, then for each of `columns` label
// columns "." and its value in `labels` (empty where `labels` ends before),
// each '.' of the value written as '_' and an empty value as "_": one level
// per label column, so that a CI that groups by classname (Jenkins takes
// what is before its last '.' for a package) groups by the labels, whatever
// they hold.
std::string junitClassname(std::string_view suite, const std::vector<std::string>& labels,
                           std::size_t columns);

}  // namespace jbmcheck::campaign
