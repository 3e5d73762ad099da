#include "campaign/export/xml_text.h"

#include "campaign/records/visible_text.h"

namespace jbmcheck::campaign {

void appendXmlText(std::string& out, std::string_view text) {
  appendMarkupEscaped(out, visibleText(text, InvalidUtf8::hexEscapes));
}

void appendXmlAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendXmlText(out, value);
  out += '"';
}

void appendXmlProperty(std::string& out, std::string_view name, std::string_view value) {
  out += "<property";
  appendXmlAttribute(out, "name", name);
  appendXmlAttribute(out, "value", value);
  out += "/>\n";
}

std::string junitClassname(std::string_view suite, const std::vector<std::string>& labels,
                           std::size_t columns) {
  std::string name(suite);
  for (std::size_t i = 0; i < columns; ++i) {
    name += '.';
    const std::string_view value = i < labels.size() ? std::string_view(labels[i]) : "";
    if (value.empty()) name += '_';
    for (const char c : value) name += c == '.' ? '_' : c;
  }
  return name;
}

}  // namespace jbmcheck::campaign
