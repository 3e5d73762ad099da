/*
 * Builds a copy of the text byte by byte, with a visible escape appended in place of each control
 * byte.
 */
#include "input/control_escapes.h"

namespace jbmcheck {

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
    default: {
      static const char kHexDigits[] = "0123456789abcdef";
      out += "\\x";
      // High four bits first: 0x1b gives '1', then 'b'.
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
}

std::string controlsEscaped(std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative without this cast and be escaped
    // as controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable) {
      appendControlEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace jbmcheck
