/*
 * Turns doubles into text through one printf-style helper, with the format of each kind of number
 * fixed here.
 */
#include "driver/result_format.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace jbmcheck {

std::string printed(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf uses up its argument list, so a second pass needs a copy taken beforehand.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text;
  // The length excludes the closing null: 511 characters fit, 512 take the second pass. A negative
  // length, an error, leaves the text empty.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // %.1f of the largest double alone takes 311 characters.
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    // Drops the extra byte that held the null.
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

std::string reserveText(double reserve) { return printed("%.1f", reserve); }
std::string jicoRateText(double jicoRate) { return printed("%f", jicoRate); }
std::string delayText(double delay) { return printed("%.1f", delay); }
std::string frameCountText(double count) { return printed("%.1f", count); }
std::string lateCountText(double late) { return printed("%.0f", late); }

}  // namespace jbmcheck
