#include "campaign/records/visible_text.h"

#include <cstddef>

#include "driver/result_format.h"
#include "input/control_escapes.h"

namespace jbmcheck::campaign {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

struct DecodedCharacter {
  char32_t codePoint = 0;
  std::size_t length = 1;  // bytes taken: the sequence, or its longest valid start
  bool valid = false;
};

// Decodes the UTF-8 sequence at `at`. An invalid sequence takes its longest
// start that could begin a valid one, and at least one byte: the replacement
// a browser makes when it decodes the same bytes.
DecodedCharacter decodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t codePoint = 0;
  unsigned char low = 0x80;   // the range of the second byte: no overlong forms,
  unsigned char high = 0xBF;  // no surrogates, nothing beyond U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return {0, i, false};
    codePoint = codePoint << 6 | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {codePoint, length, true};
}

// Control characters (but tab) and noncharacters are parse errors in HTML;
// of them XML 1.0 forbids the controls below U+0020 and U+FFFE and U+FFFF.
bool isAllowedInHtml(char32_t codePoint) {
  if (codePoint == '\t') return true;
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
  if (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) return false;
  return (codePoint & 0xFFFE) != 0xFFFE;
}

// The embeddings, overrides and isolates of the bidirectional algorithm, and
// its marks (left-to-right, right-to-left, Arabic letter): each reorders the
// text around it, so that a name could read as another name.
bool isBidiControl(char32_t codePoint) {
  return (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0x200E ||
         codePoint == 0x200F || codePoint == 0x061C;
}

}  // namespace

std::string visibleText(std::string_view text, InvalidUtf8 invalid) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCharacter decoded = decodeUtf8(text, at);
    if (!decoded.valid && invalid == InvalidUtf8::replacementCharacter) {
      result.append(kReplacementCharacter);
    } else if (!decoded.valid) {
      for (std::size_t i = 0; i < decoded.length; ++i) {
        result += printed("\\x%02x", static_cast<unsigned char>(text[at + i]));
      }
    } else if (decoded.codePoint < 0x20) {
      appendControlEscape(result, static_cast<unsigned char>(decoded.codePoint));
    } else if (decoded.codePoint == '\\') {
      // Every escape begins with a backslash: the text's own is escaped too,
      // so that no text reads as the escape of another.
      result += "\\\\";
    } else if (!isAllowedInHtml(decoded.codePoint) || isBidiControl(decoded.codePoint)) {
      result += printed("\\u{%04X}", static_cast<unsigned>(decoded.codePoint));
    } else {
      result.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return result;
}

void appendMarkupEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

void appendHtmlText(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, visibleText(text, InvalidUtf8::replacementCharacter));
}

std::string logText(std::string_view text) { return visibleText(text, InvalidUtf8::hexEscapes); }

std::string htmlText(std::string_view text) {
  std::string result;
  appendHtmlText(result, text);
  return result;
}

std::string cutToCodePoints(std::string_view text, std::size_t codePoints) {
  std::size_t count = 0;
  std::size_t cut = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (count + 1 == codePoints) cut = at;
    if (++count > codePoints) return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";  // U+2026
  }
  return std::string(text);
}

void appendFragmentEscaped(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

}  // namespace jbmcheck::campaign
