// Texts that need not be UTF-8 (file names, the names and labels of a
// conditions file, the checker's messages) written where only UTF-8 text can
// go, a JSON string or one line of a file, so that their bytes can be read
// back: a merge of shards must give the bytes a single campaign had.
#pragma once

#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// Whether `text` is UTF-8 as RFC 3629 has it: no overlong form, no surrogate,
// nothing beyond U+10FFFF (what a JSON writer takes as it is).
bool isValidUtf8(std::string_view text);

// `text` with each byte that is not part of a valid UTF-8 character, each
// control character (below 0x20, and 0x7F) and each backslash written as \xhh
// (two lower-case hexadecimal digits); every other byte as it is. The result
// is valid UTF-8 on one line, and distinct texts give distinct results.
std::string bytesEscaped(std::string_view text);

// The bytes that bytesEscaped made `escaped` of. Returns false when a
// backslash in it is not followed by 'x' and two hexadecimal digits; `bytes`
// is then unspecified.
bool bytesUnescaped(std::string_view escaped, std::string& bytes);

}  // namespace jbmcheck::campaign
