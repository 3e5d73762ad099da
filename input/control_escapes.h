// Names and paths as the programs write them in their messages and pages:
// their control characters made visible, so that a name holding a line end
// cannot split a message line in two (a harness takes each line of standard
// error by itself) nor move a terminal's cursor.
#pragma once

#include <string>
#include <string_view>

namespace jbmcheck {

// Appends the escape of the control character `byte` (below 0x20): \n, \r,
// \t, and \xhh (two lowercase hexadecimal digits) for the others.
// REQUIRES: byte < 0x20.
void appendControlEscape(std::string& out, unsigned char byte);

// `text` with each byte below 0x20 written as appendControlEscape writes it;
// every other byte as it is.
std::string controlsEscaped(std::string_view text);

}  // namespace jbmcheck
