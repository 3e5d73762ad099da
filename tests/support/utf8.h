// UTF-8 as a reader of the campaign's pages and files decodes it: each code
// point computed from its bytes and then checked, rather than the ranges of
// each byte checked as the writers do, so that a test does not share the
// writer's mistakes.
#pragma once

#include <cstddef>
#include <string_view>

namespace jbmcheck::testing_support {

// Decodes the code point at `at` into `codePoint` and moves `at` past it.
// Returns false, leaving both as they were, where the bytes at `at` are not
// UTF-8: a byte that begins no sequence, a sequence cut short, an overlong
// form, a surrogate or beyond U+10FFFF.
// REQUIRES: at < text.size().
inline bool nextCodePoint(std::string_view text, std::size_t& at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80       ? 1
                             : lead >> 5 == 6  ? 2
                             : lead >> 4 == 14 ? 3
                             : lead >> 3 == 30 ? 4
                                               : 0;
  if (length == 0 || at + length > text.size()) return false;
  char32_t decoded = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte >> 6 != 2) return false;
    decoded = decoded << 6 | (byte & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (decoded < smallest[length] || decoded > 0x10FFFF) return false;
  if (decoded >= 0xD800 && decoded <= 0xDFFF) return false;
  codePoint = decoded;
  at += length;
  return true;
}

}  // namespace jbmcheck::testing_support
