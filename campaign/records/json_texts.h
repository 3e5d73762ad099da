// Texts in the campaign's JSON files. JSON holds UTF-8 only, and a file name,
// a label or a message need not be that. A text that is not UTF-8 is written
// under its key with U+FFFD for each sequence that is not (for people and
// for any JSON reader), and again under the key and "Bytes" as bytesEscaped
// (escaped_bytes.h) writes it, from which a reader takes back its bytes. A
// list of texts has a list of them all as its twin.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck::campaign {

using Json = nlohmann::ordered_json;

// The key of the twin of the text under `key`.
std::string twinKey(std::string_view key);

bool allValidUtf8(const std::vector<std::string>& texts);

// Every text of `texts` as bytesEscaped writes it.
Json escapedAll(const std::vector<std::string>& texts);

// Puts `text` under `key` of `object`, with its twin where it is not UTF-8.
void putText(Json& object, std::string_view key, const std::string& text);

// Puts `texts` under `key` of `object`, with the twin list where one is not
// UTF-8.
void putTexts(Json& object, std::string_view key, const std::vector<std::string>& texts);

}  // namespace jbmcheck::campaign
