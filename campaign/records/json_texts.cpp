#include "campaign/records/json_texts.h"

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

}  // namespace jbmcheck::campaign
