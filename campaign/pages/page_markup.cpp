#include "campaign/pages/page_markup.h"

#include <cmath>

#include "campaign/records/visible_text.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

std::optional<std::string> sortValue(double value) {
  if (std::isnan(value)) return std::nullopt;
  if (std::isinf(value)) return std::string(value > 0 ? "Infinity" : "-Infinity");
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

void appendDataValue(std::string& out, double value) {
  const std::optional<std::string> text = sortValue(value);
  if (!text) return;
  out += " data-value=\"";
  out += *text;
  out += '"';
}

void appendTenths(std::string& out, long tenths) {
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  appendInteger(out, tenths / 10);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
}

std::string tenthsText(long tenths) {
  std::string text;
  appendTenths(text, tenths);
  return text;
}

std::string wholeNumberText(double value) { return printed("%.0f", value); }
std::string secondsText(double seconds) { return printed("%.2f", seconds); }

std::string nameHtml(const std::string& name) {
  return name.empty() ? "<i>(no name)</i>" : htmlText(name);
}

std::string hashHtml(const std::string& sha256) {
  return sha256.empty() ? "<i>(not read)</i>" : "<code>" + htmlText(sha256) + "</code>";
}

void appendPageHead(std::string& out, std::string_view titleHtml,
                    std::initializer_list<std::string_view> styles, std::string_view script) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += titleHtml;
  out += "</title>\n<style>\n";
  for (const std::string_view style : styles) out += style;
  out += "</style>\n";
  if (!script.empty()) {
    out += "<script>\n";
    out += script;
    out += "</script>\n";
  }
  out += "</head>\n<body>\n";
}

}  // namespace jbmcheck::campaign
