#include "campaign/records/json_texts.h"

#include <algorithm>

#include "campaign/records/escaped_bytes.h"

namespace jbmcheck::campaign {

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
  object[std::string(key)] = text;
  if (!isValidUtf8(text)) object[twinKey(key)] = bytesEscaped(text);
}

void putTexts(Json& object, std::string_view key, const std::vector<std::string>& texts) {
  object[std::string(key)] = texts;
  if (!allValidUtf8(texts)) object[twinKey(key)] = escapedAll(texts);
}

void putLabels(Json& object, const std::vector<std::string>& names,
               const std::vector<std::string>& values) {
  const std::vector<std::string> taken(values.begin(),
                                       values.begin() + std::min(names.size(), values.size()));
  Json labels = Json::object();
  for (std::size_t k = 0; k < taken.size(); ++k) {
    labels[isValidUtf8(names[k]) ? names[k] : bytesEscaped(names[k])] = taken[k];
  }
  object["labels"] = labels;
  if (!allValidUtf8(names) || !allValidUtf8(taken)) object[twinKey("labels")] = escapedAll(taken);
}

}  // namespace jbmcheck::campaign
