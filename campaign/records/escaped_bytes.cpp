#include "campaign/records/escaped_bytes.h"

namespace jbmcheck::campaign {

namespace {

// The length of the valid UTF-8 character that `text` begins with, or 0 when
// it begins with none. The ranges of the second byte leave out the overlong
// forms (after 0xE0 and 0xF0), the surrogates (after 0xED) and what lies
// beyond U+10FFFF (after 0xF4).
std::size_t characterLength(std::string_view text) {
  struct Lead {
    unsigned char first, last;    // the lead bytes of this kind
    std::size_t length;           // the bytes of the character
    unsigned char second, limit;  // the range of the byte after the lead
  };
  static constexpr Lead kLeads[] = {
      {0x00, 0x7F, 1, 0x00, 0x00}, {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  const auto byte = [text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  for (const Lead& lead : kLeads) {
    if (byte(0) < lead.first || byte(0) > lead.last) continue;
    if (text.size() < lead.length) return 0;
    if (lead.length > 1 && (byte(1) < lead.second || byte(1) > lead.limit)) return 0;
    for (std::size_t k = 2; k < lead.length; ++k) {
      if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return lead.length;
  }
  return 0;
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = characterLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string bytesEscaped(std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = characterLength(text);
    if (length == 0 || byte < kFirstPrintable || byte == kDelete || byte == '\\') {
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

bool bytesUnescaped(std::string_view escaped, std::string& bytes) {
  bytes.clear();
  bytes.reserve(escaped.size());
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] != '\\') {
      bytes += escaped[at];
      continue;
    }
    if (escaped.size() - at < 4 || escaped[at + 1] != 'x') return false;
    const int high = hexValue(escaped[at + 2]);
    const int low = hexValue(escaped[at + 3]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
    at += 3;
  }
  return true;
}

}  // namespace jbmcheck::campaign
