/*
 * Writes pieces of XML onto a string, in layers: a property is built from attributes, an
 * attribute's value from text, and text is made visible first and escaped second. The two test
 * case appenders take the same properties and `where`, and the one that `where` does not name
 * leaves the properties out, so a caller can call both.
 */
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

const char* junitPropertiesWord(JunitProperties where) {
  return where == JunitProperties::testcase ? "testcase" : "system-out";
}

bool junitPropertiesOfWord(std::string_view word, JunitProperties& where) {
  // Compares with the words junitPropertiesWord gives, so that reading and writing cannot
  // disagree; a new enumerator must be added to this list.
  for (const JunitProperties each : {JunitProperties::systemOut, JunitProperties::testcase}) {
    if (word == junitPropertiesWord(each)) {
      where = each;
      return true;
    }
  }
  return false;
}

void appendTestcaseProperties(std::string& out, JunitProperties where,
                              const std::vector<JunitProperty>& properties) {
  if (where != JunitProperties::testcase) return;
  out += "<properties>\n";
  for (const auto& [name, value] : properties) appendXmlProperty(out, name, value);
  out += "</properties>\n";
}

void appendTestcaseSystemOut(std::string& out, JunitProperties where, std::string_view text,
                             const std::vector<JunitProperty>& properties) {
  const bool lines = where == JunitProperties::systemOut && !properties.empty();
  if (text.empty() && !lines) return;
  out += "<system-out>";
  appendXmlText(out, text);
  if (lines) {
    for (const auto& [name, value] : properties) {
      // The name made visible first, its backslashes doubled, and then its
      // '=' written "\x3d": so that "a=b" and "a\x3db" stay two names.
      std::string key;
      for (const char c : visibleText(name, InvalidUtf8::hexEscapes)) {
        if (c == '=') {
          key += "\\x3d";
        } else {
          key += c;
        }
      }
      out += '\n';
      // Escaped but not made visible again: visibleText doubles backslashes and would spoil the
      // \x3d just written.
      appendMarkupEscaped(out, key);
      out += '=';
      appendXmlText(out, value);
    }
  }
  out += "</system-out>\n";
}

std::string junitClassname(std::string_view suite, const std::vector<std::string>& labels,
                           std::size_t columns) {
  std::string name(suite);
  // Counts columns, not labels, so that test cases share one depth: suite "s" with the label "a.b"
  // and two columns gives "s.a_b._". Labels past `columns` are left out.
  for (std::size_t i = 0; i < columns; ++i) {
    name += '.';
    const std::string_view value = i < labels.size() ? std::string_view(labels[i]) : "";
    if (value.empty()) name += '_';
    for (const char c : value) name += c == '.' ? '_' : c;
  }
  return name;
}

}  // namespace jbmcheck::campaign
