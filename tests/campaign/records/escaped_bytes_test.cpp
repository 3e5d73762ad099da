/*
 * Checks the test of UTF-8 validity and the pair that escapes bytes into one-line UTF-8 text and
 * reads them back. A slow decoder written here serves as the reference: a table of boundary cases
 * pins both it and isValidUtf8, and random byte strings then compare the two. The same random
 * strings go through bytesEscaped and bytesUnescaped and must return unchanged. Fixed tables
 * settle the exact escaped form and which backslashes are refused.
 */
#include "campaign/records/escaped_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace jbmcheck::campaign {
namespace {

// UTF-8 read the long way: each character decoded to its code point, which
// must need the bytes it took, be no surrogate and be at most U+10FFFF.
bool straightforwardValidUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    if (lead < 0x80) {
      length = 1;
      codePoint = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      // Lands here for 0x80 to 0xBF, which can only continue a character, and for 0xF8 to 0xFF,
      // which begin none.
      return false;
    }
    // Must come before the bytes after the lead are read. The subtraction cannot wrap, since the
    // loop keeps at below the size.
    if (text.size() - at < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[at + k]);
      if ((byte & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 =
      // 0xE9.
      codePoint = codePoint << 6 | (byte & 0x3F);
    }
    // Indexed by length, so entry 0 only fills the place. C1 BF decodes to 0x7F, below the 0x80 of
    // two bytes, and is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
        codePoint > 0x10FFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

TEST(IsValidUtf8, TakesUtf8AndNothingElseAtEachBoundary) {
  const struct {
    const char* label;
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII and a NUL", std::string("a\0b", 3), true},
      {"U+007F", "\x7F", true},
      {"a lone continuation byte", "\x80", false},
      {"overlong U+0000", "\xC0\x80", false},
      {"overlong U+007F", "\xC1\xBF", false},
      {"U+0080", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"overlong U+07FF", "\xE0\x9F\xBF", false},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+D800, a surrogate", "\xED\xA0\x80", false},
      {"U+DFFF, a surrogate", "\xED\xBF\xBF", false},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", false},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"a lead byte beyond", "\xF5\x80\x80\x80", false},
      {"cut short", "caf\xC3", false},
      {"cut short inside", "\xE2\x82z", false},
      {"Latin-1", "caf\xE9", false},
  };
  // The reference is held to the table too, so the random test below does not rest on an unchecked
  // decoder.
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.label;
    EXPECT_EQ(straightforwardValidUtf8(c.text), c.valid) << c.label;
  }
}

// Random bytes, most of them high ones, so that sequences of every length,
// valid and not, are common.
TEST(IsValidUtf8, AgreesWithTheStraightforwardDecoding) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(4711);
  // These are mostly the edges of the lead and second-byte ranges, such as 0x8F and 0x90, which
  // decide after F4 and F0. Uniform bytes alone would seldom hit them.
  const unsigned char likely[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                  0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  std::size_t valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = random() % 9;
    for (std::size_t k = 0; k < length; ++k) {
      text += static_cast<char>(random() % 2 == 0 ? likely[random() % std::size(likely)]
                                                  : random() % 256);
    }
    const bool expected = straightforwardValidUtf8(text);
    ASSERT_EQ(isValidUtf8(text), expected) << testing::PrintToString(text);
    valid += expected;
    // And every text comes back from its escape, which is UTF-8 on one line.
    const std::string escaped = bytesEscaped(text);
    EXPECT_TRUE(isValidUtf8(escaped)) << testing::PrintToString(text);
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
    std::string back;
    ASSERT_TRUE(bytesUnescaped(escaped, back)) << escaped;
    EXPECT_EQ(back, text);
  }
  EXPECT_GT(valid, 2000u) << "too few valid texts to compare";
}

TEST(BytesEscaped, EscapesWhatIsNotUtf8TheControlsAndTheBackslash) {
  // A sequence that is not UTF-8 is escaped byte by byte, and what follows it stays: E2 82 z gives
  // \xe2\x82z. The backslash becomes \x5c, so that a written-out \xe9 is not read back as the byte
  // E9.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\\xe9"},
      {"a\\b", "a\\x5cb"},
      {"\\xe9", "\\x5cxe9"},
      {"two\nlines\r\t", "two\\x0alines\\x0d\\x09"},
      {std::string("\0\x7F", 2), "\\x00\\x7f"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xE2\x82z", "\\xe2\\x82z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytesEscaped(c.text), c.escaped) << c.escaped;
    std::string back;
    // Reads the table's escape, not the one just made, so each direction is checked by itself.
    ASSERT_TRUE(bytesUnescaped(c.escaped, back)) << c.escaped;
    EXPECT_EQ(back, c.text) << c.escaped;
  }
}

TEST(BytesUnescaped, RefusesABackslashThatBeginsNoEscape) {
  std::string back;
  // Upper-case digits are read as well, though bytesEscaped writes lower-case ones.
  EXPECT_TRUE(bytesUnescaped("\\xE9\\x5C", back));
  EXPECT_EQ(back, "\xE9\\");
  // Covers a missing x, missing or wrong hex digits, a capital X, and the C forms for a newline
  // and a backslash, which are no escapes here.
  for (const char* bad : {"\\", "a\\", "\\x", "\\xe", "\\xg0", "\\x0g", "\\X41", "\\n", "\\\\"}) {
    EXPECT_FALSE(bytesUnescaped(bad, back)) << bad;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
