/*
 * Writes texts, labels and numbers into JSON objects and reads them back with their exact bytes.
 * The put functions store a text under its key and add an escaped twin only where the text is not
 * UTF-8; getText, getTexts and getLabels prefer the twin when there is one. Both sides build their
 * keys with twinKey and labelKey, so a change to either function also changes which files can be
 * read.
 */
#include "campaign/records/json_texts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "campaign/records/escaped_bytes.h"

namespace jbmcheck::campaign {

// An object must not use such a key for a field of its own: getText would take it for the twin.
std::string twinKey(std::string_view key) { return std::string(key) + "Bytes"; }

bool allValidUtf8(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (!isValidUtf8(text)) return false;
  }
  return true;
}

Json escapedAll(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(bytesEscaped(text));
  return list;
}

void putText(Json& object, std::string_view key, const std::string& text) {
  // The bytes go in unchanged, valid or not. nlohmann::json checks UTF-8 only in dump(), whose
  // default handler raises an error; error_handler_t::replace puts U+FFFD there instead.
  object[std::string(key)] = text;
  if (!isValidUtf8(text)) object[twinKey(key)] = bytesEscaped(text);
}

void putTexts(Json& object, std::string_view key, const std::vector<std::string>& texts) {
  object[std::string(key)] = texts;
  if (!allValidUtf8(texts)) object[twinKey(key)] = escapedAll(texts);
}

namespace {

// The key of the label named `name`: the name itself where it is UTF-8
// without a backslash, escaped otherwise. Every escaped name holds a
// backslash and no name kept as it is does, so that two names are two keys.
std::string labelKey(const std::string& name) {
  // The single byte 0xFF becomes the key \xff, while a name spelled with those four characters
  // becomes \x5cxff.
  return isValidUtf8(name) && name.find('\\') == std::string::npos ? name : bytesEscaped(name);
}

}  // namespace

void putLabels(Json& object, const std::vector<std::string>& names,
               const std::vector<std::string>& values) {
  const std::vector<std::string> taken(values.begin(),
                                       values.begin() + std::min(names.size(), values.size()));
  Json labels = Json::object();
  for (std::size_t k = 0; k < taken.size(); ++k) {
    labels[labelKey(names[k])] = taken[k];
  }
  object["labels"] = labels;
  // A name that has a backslash but is UTF-8 needs no twin, as labelKey gives getLabels the same
  // key again.
  if (!allValidUtf8(names) || !allValidUtf8(taken)) object[twinKey("labels")] = escapedAll(taken);
}

Json jsonNumber(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

namespace {

bool getTextList(const Json& list, std::vector<std::string>& values, bool escaped) {
  if (!list.is_array()) return false;
  values.clear();
  for (const Json& item : list) {
    if (!item.is_string()) return false;
    const std::string& text = item.get_ref<const std::string&>();
    std::string value;
    if (!escaped) {
      value = text;
    } else if (!bytesUnescaped(text, value)) {
      return false;
    }
    values.push_back(std::move(value));
  }
  return true;
}

}  // namespace

bool getString(const Json& object, std::string_view key, std::string& value) {
  // On a value that is not an object find() gives end(), so the readers return false there too.
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

// A text as putText wrote it: its bytes from the twin where there is one.
bool getText(const Json& object, std::string_view key, std::string& value) {
  if (!getString(object, key, value)) return false;
  const auto twin = object.find(twinKey(key));
  // A damaged twin fails the read instead of falling back on the text under the key, which may
  // have lost bytes.
  return twin == object.end() ||
         (twin->is_string() && bytesUnescaped(twin->get_ref<const std::string&>(), value));
}

// A list of texts as putTexts wrote it.
bool getTexts(const Json& object, std::string_view key, std::vector<std::string>& values) {
  const auto found = object.find(key);
  if (found == object.end() || !getTextList(*found, values, false)) return false;
  const auto twin = object.find(twinKey(key));
  if (twin == object.end()) return true;
  // Taken now because getTextList clears the list before it reads the twin.
  const std::size_t count = values.size();
  return getTextList(*twin, values, true) && values.size() == count;
}

bool getSize(const Json& object, std::string_view key, std::size_t& value) {
  const auto found = object.find(key);
  // The parser stores 5 as unsigned, but -5 as signed and 5.0 as floating, so both of those are
  // refused.
  if (found == object.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::size_t>();
  return true;
}

bool getNumber(const Json& object, const char* key, double& value) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_null()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!found->is_number()) return false;
  value = found->get<double>();
  return true;
}

bool getCount(const Json& object, const char* key, long& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  value = found->get<long>();
  return true;
}

bool getLabels(const Json& object, const std::vector<std::string>& names,
               std::vector<std::string>& values) {
  values.clear();
  const auto labels = object.find("labels");
  if (labels == object.end() || !labels->is_object()) return false;
  const auto twin = object.find(twinKey("labels"));
  if (twin != object.end()) {
    // The twin holds values by position, without names, so the caller's names must be those
    // putLabels had, in the same order; only their number is checked.
    if (!getTextList(*twin, values, true) || values.size() != names.size()) {
      return false;
    }
  } else {
    for (const std::string& label : names) {
      std::string value;
      if (!getString(*labels, labelKey(label), value)) return false;
      values.push_back(value);
    }
  }
  return true;
}

}  // namespace jbmcheck::campaign
