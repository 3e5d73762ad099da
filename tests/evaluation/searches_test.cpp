#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

#include "evaluation/searches.h"

namespace jbmcheck {
namespace {

// Every search against the answer it must give, on every range of up to 70
// positions and every place of the answer in it: `below` is true on the
// positions before `answer` and false from there on, as in a sorted list.
// The searches also count their reads, none of which may leave the range.

struct Probe {
  std::size_t lo = 0;
  std::size_t n = 0;
  std::size_t answer = 0;
  std::size_t reads = 0;
  bool outside = false;
  bool operator()(std::size_t p) {
    ++reads;
    outside = outside || p < lo || p >= n;
    return p < answer;
  }
};

std::string labelOf(std::size_t lo, std::size_t n, std::size_t answer) {
  return "range [" + std::to_string(lo) + ", " + std::to_string(n) + "), answer " +
         std::to_string(answer);
}

TEST(Searches, FindTheFirstPositionNotBelowFromWhereverTheyStart) {
  constexpr std::size_t kLongest = 70;
  for (std::size_t n = 0; n <= kLongest; ++n) {
    for (std::size_t lo = 0; lo <= n; ++lo) {
      for (std::size_t answer = lo; answer <= n; ++answer) {
        const std::string label = labelOf(lo, n, answer);
        Probe probe{lo, n, answer};
        EXPECT_EQ(bisect(lo, n, std::ref(probe)), answer) << label << ", bisect";
        EXPECT_FALSE(probe.outside) << label << ", bisect";
        probe = Probe{lo, n, answer};
        EXPECT_EQ(gallopFrom(lo, n, std::ref(probe)), answer) << label << ", gallopFrom";
        EXPECT_FALSE(probe.outside) << label << ", gallopFrom";
        probe = Probe{lo, n, answer};
        EXPECT_EQ(leapFrom(lo, n, std::ref(probe)), answer) << label << ", leapFrom";
        EXPECT_FALSE(probe.outside) << label << ", leapFrom";
      }
    }
  }
}

// Answers from 14 places before the hint to 15 after it are found, in a few
// reads; farther ones are found or reported not near, never answered wrong.
TEST(Searches, FirstNotBelowNearFindsTheAnswersNearTheHint) {
  constexpr std::size_t kLongest = 70;
  for (std::size_t n = 0; n <= kLongest; ++n) {
    for (std::size_t hint = 0; hint <= n + 2; ++hint) {
      for (std::size_t answer = 0; answer <= n; ++answer) {
        const std::string label = labelOf(0, n, answer) + ", hint " + std::to_string(hint);
        Probe probe{0, n, answer};
        std::size_t found = n + 99;
        const bool near = firstNotBelowNear(n, std::ref(probe), hint, found);
        EXPECT_FALSE(probe.outside) << label;
        const std::size_t from = n == 0 ? 0 : std::min(hint, n - 1);
        if (answer + 14 >= from && answer <= from + 15) {
          EXPECT_TRUE(near) << label;
          EXPECT_LE(probe.reads, 9u) << label;
        }
        if (near) {
          EXPECT_EQ(found, answer) << label;
        }
      }
    }
  }
}

}  // namespace
}  // namespace jbmcheck
