// Texts in the campaign's JSON files. JSON holds UTF-8 only, and a file name,
// a label or a message need not be that. A text that is not UTF-8 is written
// under its key with U+FFFD for each sequence that is not (for people and
// for any JSON reader), and again under the key and "Bytes" as bytesEscaped
// (escaped_bytes.h) writes it, from which a reader takes back its bytes. A
// list of texts has a list of them all as its twin.
#pragma once

#include <cstddef>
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

// Puts under "labels" of `object` an object of the first `values` keyed by
// the label names they are of, `names` (a name that is not UTF-8 or holds a
// backslash escaped as bytesEscaped writes it, not replaced, so that two
// names stay two keys), as many as there are of both. The keys do not give the names'
// bytes: where a name or one of those values is not UTF-8, the values come
// again, escaped, in a list under "labelsBytes" in the order of the names.
void putLabels(Json& object, const std::vector<std::string>& names,
               const std::vector<std::string>& values);

// JSON has no NaN: a number is written as null where it is one, and read
// back as NaN by getNumber.
Json jsonNumber(double value);

// Readers of a field of `object`, each checking the field's type first: with
// exceptions off, reading a value of another type would end the program.
// Each returns false, `value` then unspecified, when `key` is missing or of
// another type.

// A string as it is, without its twin.
bool getString(const Json& object, std::string_view key, std::string& value);
// A text as putText wrote it: its bytes from the twin where there is one.
bool getText(const Json& object, std::string_view key, std::string& value);
// A list of texts as putTexts wrote it; false too when its twin is of
// another length or not escaped bytes.
bool getTexts(const Json& object, std::string_view key, std::vector<std::string>& values);
// A whole number not below zero.
bool getSize(const Json& object, std::string_view key, std::size_t& value);
// A number, or null read as NaN.
bool getNumber(const Json& object, const char* key, double& value);
// A whole number.
bool getCount(const Json& object, const char* key, long& value);

// Reads what putLabels wrote under "labels" of `object`: a value for each
// of `names`, from the twin list where there is one.
bool getLabels(const Json& object, const std::vector<std::string>& names,
               std::vector<std::string>& values);

}  // namespace jbmcheck::campaign
