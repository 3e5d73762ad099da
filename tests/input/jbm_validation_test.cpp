/*
 * Runs validateJbmTrace over a table of short traces and checks what it prints to stderr, what it
 * returns and which timestamps it leaves behind. Rows hold bare frames, which makeTrace turns into
 * numbered trace entries. The call rewrites the timestamps of those entries in place, so the
 * comparison reads them back from the same vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/traces.h"

namespace jbmcheck {
namespace {

// The wrap limit: a timestamp that falls by exactly 2^31 is refused, one that falls by 2^31 + 1
// counts as a wrap.
constexpr std::int64_t k2p31 = std::int64_t{1} << 31;
// What each wrap adds from there on: 5 after one wrap is stored as 2^32 + 5, 3 after two as 2 *
// 2^32 + 3.
constexpr std::int64_t k2p32 = std::int64_t{1} << 32;

// Rows fill this by position, so {20, 50, 49.5} is timestamp 20, received at 50 and played at
// 49.5.
struct Frame {
  std::int64_t rtpTs;
  std::int32_t rcvTime;
  double playTime;
};

std::vector<JbmTraceEntry> makeTrace(const std::vector<Frame>& frames) {
  std::vector<JbmTraceEntry> jbm;
  std::int32_t line = 1;
  for (const Frame& f : frames) {
    JbmTraceEntry e;
    e.lineNo = ++line;  // as if under a header line
    e.rtpTs = f.rtpTs;
    e.rcvTime = f.rcvTime;
    e.playTime = f.playTime;
    jbm.push_back(e);
  }
  return jbm;
}

struct ValidationCase {
  const char* label;
  std::vector<Frame> frames;
  std::string message;               // empty: the trace passes
  // Failing rows list them too: frames before the refused one are already unwrapped, while it and
  // those after it keep their input values.
  std::vector<std::int64_t> stored;  // rtpTs after the call
};

TEST(ValidateJbmTrace, ChecksOrderAndUnwrapsTimestamps) {
  // In the row of two wraps, 2^31 + 10 is there so that the next value, 3, lies 2^31 + 7 lower,
  // enough for a second wrap. In the last row the fall is 2^32 - 1, a wrap, but adding 2^32 would
  // give INT64_MAX + 1, so the frame is refused.
  const ValidationCase cases[] = {
      {"ordinary trace", {{0, 0, 0.0}, {20, 20, 30.0}, {40, 40, 50.0}}, "", {0, 20, 40}},
      {"negative play time",
       {{0, 0, 10}, {20, 20, -1}, {40, 40, 50}},
       "Error in JBM trace file at line 3: playTime < 0\n",
       {0, 20, 40}},
      {"equal play times",
       {{0, 0, 10}, {20, 20, 20}, {40, 40, 20}},
       "Error in JBM trace file at line 4: playTime not strictly increasing\n",
       {0, 20, 40}},
      {"falling play time",
       {{0, 0, 10}, {20, 20, 20}, {40, 40, 15}},
       "Error in JBM trace file at line 4: playTime not strictly increasing\n",
       {0, 20, 40}},
      // A play time of inf would make the delays and the plot's range infinite;
      // -inf and nan keep the messages of the order checks.
      {"infinite last play time",
       {{0, 0, 10}, {20, 20, 20}, {40, 40, HUGE_VAL}},
       "Error in JBM trace file at line 4: playTime not finite\n",
       {0, 20, 40}},
      {"play time -inf",
       {{0, 0, 10}, {20, 20, -HUGE_VAL}, {40, 40, 50}},
       "Error in JBM trace file at line 3: playTime < 0\n",
       {0, 20, 40}},
      {"play time nan",
       {{0, 0, 10}, {20, 20, NAN}, {40, 40, 50}},
       "Error in JBM trace file at line 3: playTime not strictly increasing\n",
       {0, 20, 40}},
      {"played when received", {{0, 50, 50}, {20, -1, 60}, {40, 90, 100}}, "", {0, 20, 40}},
      {"played before received",
       {{0, 0, 10}, {20, 50, 49.5}, {40, 90, 100}},
       "Error in JBM trace file at line 3: playTime(49.500000) < rcvTime(50)\n",
       {0, 20, 40}},
      {"no timestamp changes nothing",
       {{100, 0, 10}, {-1, 0, 20}, {100, 0, 30}},
       "Error in JBM trace file at line 4: duplicated rtpTs found\n",
       {100, -1, 100}},
      {"negative timestamp",
       {{0, 0, 10}, {-2, 0, 20}, {40, 0, 30}},
       "Error in JBM trace file at line 3: unexpected rtpTs: -2\n",
       {0, -2, 40}},
      {"negative timestamp shown on 32 bits",
       {{0, 0, 10}, {-k2p32 - 5, 0, 20}, {40, 0, 30}},
       "Error in JBM trace file at line 3: unexpected rtpTs: -5\n",
       {0, -k2p32 - 5, 40}},
      {"falling timestamp",
       {{100, 0, 10}, {50, 0, 20}, {60, 0, 30}},
       "Error in JBM trace file at line 3: rtpTs not strictly increasing\n",
       {100, 50, 60}},
      {"wrap",
       {{k2p32 - 6, 0, 10}, {5, 0, 20}, {20, 0, 30}},
       "",
       {k2p32 - 6, k2p32 + 5, k2p32 + 20}},
      {"decrease of exactly 2^31",
       {{k2p31, 0, 10}, {0, 0, 20}, {20, 0, 30}},
       "Error in JBM trace file at line 3: rtpTs not strictly increasing\n",
       {k2p31, 0, 20}},
      {"decrease of 2^31 + 1 wraps",
       {{k2p31 + 1, 0, 10}, {0, 0, 20}, {20, 0, 30}},
       "",
       {k2p31 + 1, k2p32, k2p32 + 20}},
      {"two wraps",
       {{k2p32 - 1, 0, 10}, {5, 0, 20}, {k2p31 + 10, 0, 30}, {3, 0, 40}},
       "",
       {k2p32 - 1, k2p32 + 5, k2p32 + k2p31 + 10, 2 * k2p32 + 3}},
      {"timestamp beyond 64 bits after a wrap",
       {{k2p31 + 1, 0, 10}, {0, 0, 20}, {INT64_MAX - 5, 0, 30}},
       "Error in JBM trace file at line 4: rtpTs out of range\n",
       {k2p31 + 1, k2p32, INT64_MAX - 5}},
      {"wrap beyond 64 bits",
       {{INT64_MAX, 0, 10}, {INT64_MAX - k2p32 + 1, 0, 20}, {40, 0, 30}},
       "Error in JBM trace file at line 3: rtpTs out of range\n",
       {INT64_MAX, INT64_MAX - k2p32 + 1, 40}},
  };
  for (const auto& c : cases) {
    std::vector<JbmTraceEntry> jbm = makeTrace(c.frames);
    testing::internal::CaptureStderr();
    const bool ok = validateJbmTrace(jbm);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.label;
    // The expected result follows from the message, so a row cannot describe a refusal that prints
    // nothing.
    EXPECT_EQ(ok, c.message.empty()) << c.label;
    std::vector<std::int64_t> stored;
    for (const auto& e : jbm) stored.push_back(e.rtpTs);
    EXPECT_EQ(stored, c.stored) << c.label;
  }
}

}  // namespace
}  // namespace jbmcheck
