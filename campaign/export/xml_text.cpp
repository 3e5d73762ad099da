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

}  // namespace jbmcheck::campaign
