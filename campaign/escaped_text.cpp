/*
 * Rewrites text one byte at a time so that its control characters show as visible escapes.
 */
#include "campaign/escaped_text.h"

#include "driver/result_format.h"

namespace jbmcheck::campaign {

void appendControlEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += printed("\\x%02x", static_cast<unsigned>(byte));
  }
}

std::string controlsEscaped(std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would compare as negative and be escaped as
    // a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable) {
      appendControlEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace jbmcheck::campaign
