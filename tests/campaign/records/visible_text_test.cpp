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
      {"right\xE2\x80\xAEleft", "right&lt;U+202E&gt;left"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlText(c.text), c.html) << c.text;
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
