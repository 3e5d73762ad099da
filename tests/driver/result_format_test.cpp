/*
 * Checks the number formatters against fixed texts, then that long results of reserveText and
 * printed come out whole.
 */
#include "driver/result_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace jbmcheck {
namespace {

TEST(ResultFormat, WritesTheCheckersNumbersAsItsResultLineDoes) {
  // 24.25, 2.5 and 3.5 are exact in binary, so they are true ties and go to the even digit; 5.65
  // is stored slightly higher and rounds up.
  const struct {
    NumberText text;
    double value;
    const char* expected;
  } cases[] = {
      {reserveText, 24.25, "24.2"},        {reserveText, -0.04, "-0.0"},
      {reserveText, 999999.0, "999999.0"}, {jicoRateText, 1.004, "1.004000"},
      {jicoRateText, NAN, "nan"},          {delayText, 5.65, "5.7"},
      {frameCountText, 3.0, "3.0"},        {lateCountText, 2.5, "2"},
      {lateCountText, 3.5, "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(c.value), c.expected) << c.expected;
}

TEST(ResultFormat, PrintsTextsOfAnyLength) {
  const std::string longest = reserveText(DBL_MAX);
  // DBL_MAX has 309 digits before the point; ".0" makes 311.
  EXPECT_EQ(longest.size(), 311u);
  EXPECT_EQ(longest.substr(0, 6), "179769");
  EXPECT_EQ(longest.substr(longest.size() - 2), ".0");
  const std::string name(2000, 'n');
  EXPECT_EQ(printed("%s;%d", name.c_str(), 7), name + ";7");
  EXPECT_EQ(printed("%s", ""), "");
}

}  // namespace
}  // namespace jbmcheck
