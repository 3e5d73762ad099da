// The text-to-number conversions of the trace readers. Each reads a field from
// its first character and ignores what follows the number, like the C library
// function it is named after, but with the ranges of a platform whose `long`
// is 32 bits, so that every platform gives the same value:
// out-of-range values saturate, and a field without digits gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jbmcheck {

// A decimal digit, whatever the locale.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strtoul, base 10: white space skipped, optional sign, decimal digits. A
// magnitude beyond 4294967295 gives 4294967295; '-' with magnitude m gives
// 2^32 - m. `consumed`, when given, receives the length of the converted text
// (0 when there were no digits, as strtoul's end pointer then stays at the
// start).
std::uint32_t parseUnsigned32(std::string_view text, std::size_t* consumed = nullptr);

// strtol, base 10, saturating at -2147483648 and 2147483647. atoi is the same.
std::int32_t parseSigned32(std::string_view text);

// strtoll, base 10, saturating at the signed 64-bit limits.
std::int64_t parseSigned64(std::string_view text);

// strtod in the C locale (decimal, exponent, inf, nan and hexadecimal forms).
double parseDouble(std::string_view text);

// One extraction `stream >> std::uint16_t` from `text` at `pos` (classic
// locale, decimal). On success stores the value, advances `pos` past it and
// returns true; returns false where the extraction fails (no number, or a
// magnitude beyond 65535).
bool extractUnsigned16(std::string_view text, std::size_t& pos, std::uint16_t& value);

}  // namespace jbmcheck
