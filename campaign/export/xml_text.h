// Texts in the campaign's JUnit XML files (results.xml, and a comparison's
// comparison.xml): element content, attributes and JUnit properties, written
// alike by both so that a name reads the same in either file.
//
// A text is written as the page shows it (campaign/records/visible_text.h),
// but with each byte that is not UTF-8 as \xhh, so that two names that differ
// in such a byte stay two test cases; then escaped (appendMarkupEscaped). Any
// bytes give well-formed XML 1.0, and none can hide or reorder what they show.
#pragma once

#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// Appends `text` as element content or the inside of a quoted attribute.
void appendXmlText(std::string& out, std::string_view text);

// Appends ` NAME="VALUE"`, the value written by appendXmlText.
void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value);

// Appends `<property name="NAME" value="VALUE"/>` and a line end, both
// written by appendXmlText.
void appendXmlProperty(std::string& out, std::string_view name, std::string_view value);

}  // namespace jbmcheck::campaign
