// The numbers of the checker's result line and statistics block as it prints
// them. Whatever shows or compares the checker's numbers (its own output, the
// campaign's reports and its check of the diagnostics) writes them with
// these, so that equal numbers print alike everywhere.
#pragma once

#include <string>

namespace jbmcheck {

// The text that printf prints for `format` and the arguments, however long.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A number as one of the formatters below writes it.
using NumberText = std::string (*)(double);

std::string reserveText(double reserve);    // "%.1f": field 4, minDiffToReq
std::string jicoRateText(double jicoRate);  // "%f": field 5, the statistics' rate
std::string delayText(double delay);        // "%.1f": the smallest and largest CuT delay
std::string frameCountText(double count);   // "%.1f": inserted, removed
std::string lateCountText(double late);     // "%.0f": late

}  // namespace jbmcheck
