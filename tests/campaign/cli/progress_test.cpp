/*
 * Checks the progress line by drawing it on a memory stream and comparing every byte, control
 * sequences included. Each test makes a ProgressLine on that stream, tells it the outcomes through
 * count and has it drawn by show with the elapsed seconds. Counting prints nothing by itself.
 */
#include "campaign/cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// What `draw` printed on a stream of its own.
std::string printedBy(const std::function<void(std::FILE*)>& draw) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) {
    ADD_FAILURE() << "no memory stream";
    return "";
  }
  draw(out);
  // Closing comes before reading: it flushes the stream and brings buffer and size up to date.
  std::fclose(out);
  const std::string text(buffer, size);
  // The buffer of open_memstream belongs to the caller, and the text has been copied by now.
  std::free(buffer);
  return text;
}

TEST(ProgressLine, RedrawsTheCountsAndEstimatesTheSecondsLeft) {
  // The estimate is the elapsed time per finished condition times those left: 10 s for one of four
  // gives 30, and 7 / 4 * 1 = 1.75 shows as 2. It is left out at either end, where nothing is done
  // or nothing remains.
  const struct {
    const char* label;
    std::size_t total;
    std::vector<Outcome> done;
    double elapsed;
    const char* line;
  } cases[] = {
      {"none done: no estimate", 4, {}, 0.4, "\r\033[K0/4 done, 0 failed, 0 errors, 0 s"},
      {"one of four in 10 s",
       4,
       {Outcome::passed},
       10.0,
       "\r\033[K1/4 done, 0 failed, 0 errors, 10 s, about 30 s left"},
      {"each outcome counted",
       5,
       {Outcome::failed, Outcome::error, Outcome::passed, Outcome::error},
       7.0,
       "\r\033[K4/5 done, 1 failed, 2 errors, 7 s, about 2 s left"},
      {"all done: no estimate",
       2,
       {Outcome::failed, Outcome::failed},
       61.5,
       "\r\033[K2/2 done, 2 failed, 0 errors, 62 s"},
      {"no conditions", 0, {}, 0.0, "\r\033[K0/0 done, 0 failed, 0 errors, 0 s"},
  };
  for (const auto& c : cases) {
    const std::string text = printedBy([&](std::FILE* out) {
      ProgressLine line(out, true, c.total);
      for (const Outcome outcome : c.done) line.count(outcome);
      line.show(c.elapsed);
    });
    EXPECT_EQ(text, c.line) << c.label;
  }
}

// Clearing wipes the line but keeps the counts, so the next show estimates 2 s * 2 left = 4 s.
TEST(ProgressLine, ClearsTheLineForTheNextMessage) {
  EXPECT_EQ(printedBy([](std::FILE* out) {
              ProgressLine line(out, true, 3);
              line.count(Outcome::passed);
              line.show(1.0);
              line.clear();
              line.show(2.0);
            }),
            "\r\033[K1/3 done, 0 failed, 0 errors, 1 s, about 2 s left"
            "\r\033[K"
            "\r\033[K1/3 done, 0 failed, 0 errors, 2 s, about 4 s left");
}

TEST(ProgressLine, DrawsNothingOffATerminal) {
  EXPECT_EQ(printedBy([](std::FILE* out) {
              ProgressLine line(out, false, 3);
              line.show(0.0);
              line.count(Outcome::error);
              line.show(1.0);
              line.clear();
            }),
            "");
}

}  // namespace
}  // namespace jbmcheck::campaign
