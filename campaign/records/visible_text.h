// Names, labels and messages as the campaign's markup outputs (its pages and
// results.xml) write them: any bytes in, text out that shows as itself, can
// neither hide nor reorder what it shows, and is well-formed HTML and XML 1.0
// content and attribute value alike. The one place that escapes text for
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// How visibleText writes the bytes that are not UTF-8.
enum class InvalidUtf8 {
  // U+FFFD for each invalid sequence (its longest start that could begin a
  // valid one, at least one byte): what a browser shows for the same bytes.
  replacementCharacter,
  // \xhh (two lowercase hexadecimal digits) for each byte of it: what a
  // control character below U+0020 is written as, and distinct bytes stay
  // distinct.
  hexEscapes,
};

// `text` with every character that would not show as itself written as a
// visible escape: the control characters below U+0020, tab, LF and CR
// included, as standard error has them (\n, \r, \t, \xhh); the backslash
// as \\ (every escape begins with one, so that with `hexEscapes` distinct
// texts give distinct results); DEL, the C1 controls, the noncharacters
// (U+FDD0 to U+FDEF, U+xxFFFE and U+xxFFFF: U+FFFE and U+FFFF are not XML
// characters) and the bidirectional controls (the embeddings, overrides and
// isolates U+202A to U+202E and U+2066 to U+2069, the marks U+200E, U+200F
// and U+061C) as \u{XXXX} (four or more upper-case hexadecimal digits);
// bytes that are not UTF-8 (overlong forms and surrogates among them) as
// `invalid` says. The result is valid UTF-8 without any character that HTML
// or XML 1.0 forbids. Markup characters are left as they are.
std::string visibleText(std::string_view text, InvalidUtf8 invalid);

// Appends `text` with &, <, >, " and ' as references (&amp; &lt; &gt; &quot;
// &#39;) and tab, LF and CR as character references (&#9; &#10; &#13;), so
// that they survive an XML parser's normalization of attribute values: fit
// for element content and quoted attribute values of HTML and XML alike.
// Every other byte is appended as it is.
void appendMarkupEscaped(std::string& out, std::string_view text);

// `text` as the campaign's lines on standard error write it: visibleText with
// \xhh for what is not UTF-8, as results.xml has it. One line whatever the
// text holds, nothing a terminal acts on or reorders, and distinct texts give
// distinct lines.
std::string logText(std::string_view text);

// `text` as the pages show it: visibleText with U+FFFD for what is not UTF-8,
// as a browser shows those bytes, then markup-escaped.
void appendHtmlText(std::string& out, std::string_view text);
std::string htmlText(std::string_view text);

// The first `codePoints` characters of valid UTF-8 `text` (as visibleText
// writes it); a longer text keeps one fewer and ends with an ellipsis.
std::string cutToCodePoints(std::string_view text, std::size_t codePoints);

// Appends `text` as a URL fragment's value: every byte but the letters,
// digits and -_.!~*'() percent-encoded (%hh, upper-case), as JavaScript's
// encodeURIComponent writes the same UTF-8 text and decodeURIComponent
// reads it back. The result holds no markup character but ', which
// appendMarkupEscaped takes care of in an attribute.
void appendFragmentEscaped(std::string& out, std::string_view text);

}  // namespace jbmcheck::campaign
