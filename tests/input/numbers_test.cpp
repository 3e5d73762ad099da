/*
 * Pins down the number parsers in two ways: tables of texts with literal results for the edges,
 * and comparisons with the C library and with stream extraction, which serve as the reference on
 * random or listed texts. The random integer checks keep to values within range, so clamping at
 * the limits rests on the tables alone. Doubles are compared on every random text.
 */
#include "input/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace jbmcheck {
namespace {

// The count runs from the start of the text, blanks and sign included, and is 0 when no digit
// follows them: 5 for two blanks, a tab and "42;", but 0 for "+-3".
struct UnsignedCase {
  const char* text;
  std::uint32_t value;
  std::size_t consumed;
};

TEST(ParseUnsigned32, FollowsStrtoulOnA32BitLong) {
  // A minus sign negates modulo 2^32, so -4294967295 gives 1; a magnitude above 4294967295 gives
  // 4294967295 whatever the sign, with all its digits consumed.
  const UnsignedCase cases[] = {
      {"0", 0, 1},
      {"123", 123, 3},
      {"  \t42;", 42, 5},
      {"+7", 7, 2},
      {"-1", 4294967295u, 2},
      {"-4294967295", 1, 11},
      {"-4294967296", 4294967295u, 11},
      {"4294967295", 4294967295u, 10},
      {"4294967296", 4294967295u, 10},
      {"99999999999999999999999999999", 4294967295u, 29},
      {"000000000000000000000012", 12, 24},
      {"12ms", 12, 2},
      {"", 0, 0},
      {"abc", 0, 0},
      {"  ", 0, 0},
      {"-", 0, 0},
      {"+-3", 0, 0},
      {"0x10", 0, 1},
      {"65536", 65536, 5},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a call that leaves consumed unwritten fails, also where 0 is expected.
    std::size_t consumed = 99;
    EXPECT_EQ(parseUnsigned32(c.text, &consumed), c.value) << '"' << c.text << '"';
    EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
  }
}

TEST(ParseSigned, SaturatesAtTheLimitsOfItsWidth) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases32[] = {
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-1", -1},
      {" -17x", -17},
      {"#5", 0},
      {"", 0},
      {"1e3", 1},
      {"\v\f\r\n9", 9},
      {"-0", 0},
      {"+2147483647", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
  };
  for (const auto& c : cases32) {
    EXPECT_EQ(parseSigned32(c.text), c.value) << '"' << c.text << '"';
  }
  const struct {
    const char* text;
    std::int64_t value;
  } cases64[] = {
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"4294967296", 4294967296},
      {"-1", -1},
      {"", 0},
      {"-", 0},
  };
  for (const auto& c : cases64) {
    EXPECT_EQ(parseSigned64(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseSigned, StopsAtTheEndOfTheField) {
  // The field is a view into a larger buffer: digits beyond it must not count.
  const std::string line = "12;34";
  EXPECT_EQ(parseSigned32(std::string_view(line).substr(0, 2)), 12);
  // This view and the next two end inside a number: reading on would give 12 here, then 1500 and
  // 2.25.
  EXPECT_EQ(parseUnsigned32(std::string_view(line).substr(0, 1)), 1u);
  EXPECT_EQ(parseDouble(std::string_view("1.5e3").substr(0, 4)), 1.5);
  EXPECT_EQ(parseDouble(std::string_view("2.25").substr(0, 3)), 2.2);
}

// Random decimal-looking text: signs, white space, digits of every length,
// fractions, exponents and junk, in the mix the traces might hold.
std::string randomNumberText(std::mt19937_64& rng) {
  static const char* const kPieces[] = {" ", "\t", "+",  "-",   "0",   "1", "9", "5",  ".", "e",
                                        "E", "x",  "0x", "inf", "nan", "a", ";", "e-", "e+"};
  std::string text;
  const int length = static_cast<int>(rng() % 8);
  for (int i = 0; i < length; ++i) {
    if (rng() % 3 == 0) {
      text += kPieces[rng() % std::size(kPieces)];
    } else {
      // Up to 24 digits in one run, more than 64 bits can hold, so overflowing values can turn up,
      // and so can empty runs.
      const int digits = static_cast<int>(rng() % 25);
      for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    }
  }
  return text;
}

TEST(ParseNumbers, AgreeWithTheCLibraryWithinRange) {
  std::mt19937_64 rng(20261222);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomNumberText(rng);
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // switch the checks off.
    errno = 0;
    char* end = nullptr;
    const long long asLongLong = std::strtoll(text.c_str(), &end, 10);
    const bool llRange = errno != ERANGE;
    EXPECT_TRUE(!llRange || parseSigned64(text) == asLongLong) << '"' << text << '"';
    if (llRange && asLongLong >= INT32_MIN && asLongLong <= INT32_MAX) {
      EXPECT_EQ(parseSigned32(text), asLongLong) << '"' << text << '"';
    }
    // Within a magnitude of 2^32 - 1 a 64-bit strtoul agrees with a 32-bit
    // one on the low 32 bits, negated values included.
    errno = 0;
    // The bounds below are tested on the signed value because this one hides the sign: "-1" gives
    // 2^64 - 1, whose low 32 bits are the 4294967295 expected of the parser.
    const unsigned long long asUnsigned = std::strtoull(text.c_str(), &end, 10);
    const std::size_t strtoulConsumed = static_cast<std::size_t>(end - text.c_str());
    if (errno != ERANGE && llRange && asLongLong >= -4294967295LL && asLongLong <= 4294967295LL) {
      std::size_t consumed = 0;
      EXPECT_EQ(parseUnsigned32(text, &consumed), static_cast<std::uint32_t>(asUnsigned))
          << '"' << text << '"';
      EXPECT_EQ(consumed, strtoulConsumed) << '"' << text << '"';
    }
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = parseDouble(text);
    // Comparing bytes tells -0.0 from 0.0, which == would not; two NaNs pass even if their bits
    // differ.
    EXPECT_TRUE(std::memcmp(&expected, &actual, sizeof expected) == 0 ||
                (std::isnan(expected) && std::isnan(actual)))
        << '"' << text << "\" " << expected << " vs " << actual;
  }
}

TEST(ParseDouble, KeepsTheCLibraryForms) {
  // Hexadecimal is read here, unlike in parseUnsigned32, where "0x10" stops after the 0.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
  // 9007199254740992.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5},
      {"-0.25", -0.25},
      {"5.", 5.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"0x10", 16.0},
      {"  7", 7.0},
      {"+3", 3.0},
      {"", 0.0},
      {"-", 0.0},
      {"abc", 0.0},
      {"1e", 1.0},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e400", HUGE_VAL},
      {"-inf", -HUGE_VAL},
      {"infinity", HUGE_VAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDouble(c.text), c.value) << '"' << c.text << '"';
  }
  // Checked apart from the table, as == takes -0.0 for 0.0 and is false for NaN.
  EXPECT_TRUE(std::signbit(parseDouble("-0")));
  EXPECT_TRUE(std::isnan(parseDouble("nan")));
}

TEST(ExtractUnsigned16, ReadsLikeTheClassicStreamExtraction) {
  const char* const texts[] = {"16 24",  "16\n24\r\n", "  8\t\t56 ", "-8",      "65535",
                               "65536",  "70000 8",    "16,24",      "16abc 8", "abc",
                               "",       "+32",        "-",          "+-8",     "0 8",
                               "000024", "-65535",     "-65536",     "\v\f8",   "1 2 3 x 4"};
  for (const char* text : texts) {
    std::vector<unsigned> expected;
    // A value beyond 16 bits fails the stream and ends the loop, so "70000 8" yields nothing, not
    // even the 8.
    std::istringstream stream(text);
    std::uint16_t value = 0;
    while (stream >> value) expected.push_back(value);

    std::vector<unsigned> actual;
    // Carries the place reached from one call to the next, as the stream does by itself.
    std::size_t pos = 0;
    const std::string_view view(text);
    while (extractUnsigned16(view, pos, value)) actual.push_back(value);
    EXPECT_EQ(actual, expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace jbmcheck
