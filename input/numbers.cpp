#include "input/numbers.h"

#include <cstdlib>
#include <string>

namespace jbmcheck {

namespace {

// The white space of the C locale, which the C conversions and the classic
// stream extraction skip.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct Decimal {
  bool negative = false;
  bool anyDigits = false;
  bool overflow = false;        // the magnitude exceeds the limit it was scanned against
  std::uint64_t magnitude = 0;  // valid unless overflow
  std::size_t end = 0;          // one past the last digit
};

// Scans white space, an optional sign and decimal digits from the start of
// `text`, the way strtol and its kin do, keeping the magnitude up to `limit`.
Decimal scanDecimal(std::string_view text, std::uint64_t limit) {
  Decimal result;
  std::size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    result.negative = text[pos] == '-';
    ++pos;
  }
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    result.anyDigits = true;
    if (result.overflow) continue;
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    if (result.magnitude > (limit - digit) / 10) {
      result.overflow = true;
    } else {
      result.magnitude = result.magnitude * 10 + digit;
    }
  }
  result.end = pos;
  return result;
}

constexpr std::uint64_t kMaxExactInteger = std::uint64_t{1} << 53;

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double strtodOnCopy(std::string_view text) {
  // strtod needs a terminated string and must not read past the field.
  char small[64];
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    return std::strtod(small, nullptr);
  }
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::uint32_t parseUnsigned32(std::string_view text, std::size_t* consumed) {
  const Decimal d = scanDecimal(text, 0xFFFFFFFFu);
  if (consumed != nullptr) *consumed = d.anyDigits ? d.end : 0;
  if (d.overflow) return 0xFFFFFFFFu;
  const auto magnitude = static_cast<std::uint32_t>(d.magnitude);
  return d.negative ? 0u - magnitude : magnitude;
}

std::int32_t parseSigned32(std::string_view text) {
  const Decimal d = scanDecimal(text, std::uint64_t{1} << 31);
  if (d.negative) {
    if (d.overflow) return INT32_MIN;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(d.magnitude));
  }
  if (d.overflow || d.magnitude > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(d.magnitude);
}

std::int64_t parseSigned64(std::string_view text) {
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  const Decimal d = scanDecimal(text, kMinMagnitude);
  if (d.negative) {
    if (d.overflow) return INT64_MIN;
    if (d.magnitude == kMinMagnitude) return INT64_MIN;
    return -static_cast<std::int64_t>(d.magnitude);
  }
  if (d.overflow || d.magnitude > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(d.magnitude);
}

double parseDouble(std::string_view text) {
  // Fast path for the plain form of the traces, [-]digits[.digits]: a mantissa
  // below 2^53 divided by an exact power of ten is one correctly rounded
  // operation, so it equals the C library's correctly rounded conversion.
  // Everything else (white space, '+', exponents, inf, nan, hexadecimal, long
  // mantissas) goes to strtod itself.
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++pos;
  if (pos >= text.size() || !isDigit(text[pos])) return strtodOnCopy(text);
  std::uint64_t mantissa = 0;
  int digits = 0;
  int fractionDigits = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos, ++digits) {
    if (digits < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[pos] - '0');
  }
  if (pos < text.size() && text[pos] == '.') {
    for (++pos; pos < text.size() && isDigit(text[pos]); ++pos, ++digits, ++fractionDigits) {
      if (digits < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    }
  }
  if (pos < text.size()) {
    const char next = text[pos];
    if (next == 'e' || next == 'E' || next == 'x' || next == 'X') return strtodOnCopy(text);
  }
  if (digits >= 19 || mantissa > kMaxExactInteger || fractionDigits > 22) {
    return strtodOnCopy(text);
  }
  const double value = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
  return negative ? -value : value;
}

bool extractUnsigned16(std::string_view text, std::size_t& pos, std::uint16_t& value) {
  std::size_t at = pos;
  while (at < text.size() && isSpace(text[at])) ++at;
  // Past the white space the stream extraction takes one optional sign and
  // then digits; anything else ends the reading.
  const Decimal d = scanDecimal(text.substr(at), 0xFFFF);
  if (!d.anyDigits || d.overflow) return false;
  const auto magnitude = static_cast<std::uint16_t>(d.magnitude);
  value = d.negative ? static_cast<std::uint16_t>(0u - magnitude) : magnitude;
  pos = at + d.end;
  return true;
}

}  // namespace jbmcheck
