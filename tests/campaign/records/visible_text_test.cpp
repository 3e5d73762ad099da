#include "campaign/records/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace jbmcheck::campaign {
namespace {

// What the pages show of a text: visible escapes, then markup references.
// (The pages' own tests check every kind of character on a whole page.)
TEST(HtmlText, ShowsEveryCharacterAsItselfOrAsAVisibleEscape) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"plain", "plain"},
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
      {"tab\tline\nend\r", "tab\\tline\\nend\\r"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"right\xE2\x80\xAEleft", "right\\u{202E}left"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlText(c.text), c.html) << c.text;
}

// What results.xml and standard error write: every escape begins with a
// backslash, and the text's own backslash is escaped too.
TEST(LogText, EscapesWhatWouldNotShowAsItselfAndTheBackslash) {
  const struct {
    std::string text;
    const char* escaped;
  } cases[] = {
      {"plain <&>", "plain <&>"},
      {"tab\tline\nend\r", "tab\\tline\\nend\\r"},
      {std::string("\0\x01\x1b\x7f", 4), "\\x00\\x01\\x1b\\u{007F}"},
      {"a\\x01", "a\\\\x01"},
      {"\xff\xC3", "\\xff\\xc3"},
      {"\xC2\x9B", "\\u{009B}"},  // a C1 control (CSI)
      {"\xEF\xB7\x90\xF4\x8F\xBF\xBF", "\\u{FDD0}\\u{10FFFF}"},
      // The bidirectional embeddings, overrides, isolates and marks.
      {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9", "\\u{202A}\\u{202E}\\u{2066}\\u{2069}"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u{200E}\\u{200F}\\u{061C}"},
      {"\xC3\xA9\xE2\x80\x8D", "\xC3\xA9\xE2\x80\x8D"},  // U+200D shows as itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logText(c.text), c.escaped) << c.escaped;
    EXPECT_EQ(visibleText(c.text, InvalidUtf8::hexEscapes), c.escaped) << c.escaped;
  }
}

// Two texts never give one escape: each of these pairs would, were the
// backslash or the escape's first character left as it is.
TEST(LogText, GivesDistinctTextsDistinctEscapes) {
  const struct {
    std::string one;
    std::string other;
  } cases[] = {
      {"a\x01", "a\\x01"},
      {"\xff", "\\xff"},
      {"\n", "\\n"},
      {"\xE2\x80\xAE", "\\u{202E}"},
      {"\xE2\x80\xAE", "<U+202E>"},
      {"\\\x01", "\\\\x01"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(logText(c.one), logText(c.other)) << c.other;
    EXPECT_NE(htmlText(c.one), htmlText(c.other)) << c.other;
  }
}

TEST(CutToCodePoints, KeepsWholeCharactersAndEndsALongerTextWithAnEllipsis) {
  const struct {
    const char* text;
    std::size_t codePoints;
    const char* cut;
  } cases[] = {
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\xE2\x80\xA6"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80\xE2\x80\xA6"},
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutToCodePoints(c.text, c.codePoints), c.cut) << c.text;
}

// As encodeURIComponent writes the same UTF-8 text, so that the page's
// script reads a filter's text back with decodeURIComponent.
TEST(AppendFragmentEscaped, EncodesAllButTheUnreservedCharacters) {
  const struct {
    std::string text;
    const char* escaped;
  } cases[] = {
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"=wifi", "%3Dwifi"},
      {"<= -3", "%3C%3D%20-3"},
      {"a&b#c%d+e/f?g", "a%26b%23c%25d%2Be%2Ff%3Fg"},
      {"\"<>", "%22%3C%3E"},
      {"\xC3\xA9\xE2\x80\xA6", "%C3%A9%E2%80%A6"},
      {std::string("\0\n\x7F", 3), "%00%0A%7F"},
  };
  for (const auto& c : cases) {
    std::string out = "#";
    appendFragmentEscaped(out, c.text);
    EXPECT_EQ(out, std::string("#") + c.escaped) << c.text;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
