#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/traces.h"
#include "tests/support/temp_files.h"

namespace jbmcheck {
namespace {

using testing_support::ScratchDir;

const char kTooFewNetSim[] = "netSimTraceFile not valid, contains too few entries\n";
const char kTooFewJbm[] = "jbmTraceFile not valid, contains too few entries\n";

struct NetSimCase {
  const char* label;
  std::string content;
  std::size_t entries;  // 0: the too-few-entries refusal
};

TEST(ReadNetSimTrace, FollowsTheLineAndFieldRules) {
  const std::string three = "0;1;0;10;33\n1;2;20;30;33\n2;3;40;50;33\n";
  const NetSimCase cases[] = {
      {"three data lines", three, 3},
      {"two data lines", "0;1;0;10;33\n1;2;20;30;33\n", 0},
      {"comments only", "# a\n# b\n# c\n", 0},
      {"empty file", "", 0},
      {"comment lines are skipped", "#x\n" + three + "#y\n3;4;60;70;33\n", 4},
      {"empty line ends the reading", three + "\n3;4;60;70;33\n", 3},
      {"four fields end the reading", three + "3;4;60;70\n4;5;80;90;33\n", 3},
      {"trailing separator after four fields", three + "3;4;60;70;\n4;5;80;90;33\n", 3},
      {"empty fifth field between separators", three + "3;4;60;70;;\n", 4},
      {"blank before # is a data line", three + " # remark\n4;5;80;90;33\n", 3},
      {"CR LF line ends", "0;1;0;10;33\r\n1;2;20;30;33\r\n2;3;40;50;33\r\n", 3},
      {"no final line end", "0;1;0;10;33\n1;2;20;30;33\n2;3;40;50;33", 3},
      {"lone CR is a data line of one field", three + "\r\r\n3;4;60;70;33\n", 3},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<NetSimEntry> netSim;
    testing::internal::CaptureStderr();
    const bool ok = readNetSimTrace(dir.write("n.txt", c.content), {6}, netSim);
    const std::string message = testing::internal::GetCapturedStderr();
    if (c.entries == 0) {
      EXPECT_FALSE(ok) << c.label;
      EXPECT_EQ(message, kTooFewNetSim) << c.label;
    } else {
      EXPECT_TRUE(ok) << c.label;
      EXPECT_EQ(message, "") << c.label;
      EXPECT_EQ(netSim.size(), c.entries) << c.label;
    }
  }
}

TEST(ReadNetSimTrace, ConvertsEachColumn) {
  ScratchDir dir;
  const std::string path = dir.write("n.txt",
                                     "7;65536;4294967295;-1;6;extra\n"
                                     "8;65537;4294967296;2147483648;65542;\n"
                                     "-1; 12x;-1;abc;48\n"
                                     ";;;;\t\n");
  std::vector<NetSimEntry> netSim;
  ASSERT_TRUE(readNetSimTrace(path, {6}, netSim));
  ASSERT_EQ(netSim.size(), 4u);
  const struct {
    std::uint32_t index;
    std::uint16_t rtpSeqNo;
    std::uint32_t rtpTs;
    std::int32_t rcvTime;
    std::uint16_t frameSize;
    bool isSid;
  } expected[] = {
      {7, 0, 4294967295u, -1, 6, true},
      {8, 1, 4294967295u, INT32_MAX, 6, true},
      {4294967295u, 12, 4294967295u, 0, 48, false},
      {0, 0, 0, 0, 0, false},
  };
  for (std::size_t i = 0; i < netSim.size(); ++i) {
    EXPECT_EQ(netSim[i].index, expected[i].index) << "entry " << i;
    EXPECT_EQ(netSim[i].rtpSeqNo, expected[i].rtpSeqNo) << "entry " << i;
    EXPECT_EQ(netSim[i].rtpTs, expected[i].rtpTs) << "entry " << i;
    EXPECT_EQ(netSim[i].rcvTime, expected[i].rcvTime) << "entry " << i;
    EXPECT_EQ(netSim[i].frameSize, expected[i].frameSize) << "entry " << i;
    EXPECT_EQ(netSim[i].isSid, expected[i].isSid) << "entry " << i;
  }
}

TEST(ReadNetSimTrace, ReadsLinesLongerThanItsBlocks) {
  // A line that spans several read blocks, then ordinary lines.
  ScratchDir dir;
  const std::string longLine = "1;2;3;4;5;" + std::string(3 << 20, 'z') + "\n";
  const std::string path = dir.write("n.txt", longLine + longLine + "9;9;9;9;9\n");
  std::vector<NetSimEntry> netSim;
  ASSERT_TRUE(readNetSimTrace(path, {6}, netSim));
  ASSERT_EQ(netSim.size(), 3u);
  EXPECT_EQ(netSim[1].index, 1u);
  EXPECT_EQ(netSim[2].index, 9u);
}

TEST(ReadTraces, UnopenablePathsAreReportedByName) {
  ScratchDir dir;
  for (const std::string& path : {dir.path("missing.txt"), dir.root().string()}) {
    std::vector<NetSimEntry> netSim;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readNetSimTrace(path, {6}, netSim)) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open netSimTraceFile: " + path + "\n");
    std::vector<JbmTraceEntry> jbm;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readJbmTrace(path, jbm)) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open jbmTraceFile: " + path + "\n");
  }
}

TEST(ReadJbmTrace, NumbersEntriesByFileLine) {
  ScratchDir dir;
  const std::string path = dir.write("j.txt",
                                     "# header\n"
                                     "1;100;10;20.5;x\n"
                                     "#\n"
                                     "70000;-1;-1;1e2;text\n"
                                     "2;99999999999999999999;5;0x10;y\n"
                                     "\n"
                                     "3;300;30;40;x\n");
  std::vector<JbmTraceEntry> jbm;
  ASSERT_TRUE(readJbmTrace(path, jbm));
  ASSERT_EQ(jbm.size(), 3u);
  EXPECT_EQ(jbm[0].lineNo, 2);
  EXPECT_EQ(jbm[1].lineNo, 4);
  EXPECT_EQ(jbm[2].lineNo, 5);
  EXPECT_EQ(jbm[0].rtpSeqNo, 1u);
  EXPECT_EQ(jbm[0].rtpTs, 100);
  EXPECT_EQ(jbm[0].rcvTime, 10);
  EXPECT_EQ(jbm[0].playTime, 20.5);
  EXPECT_EQ(jbm[1].rtpSeqNo, 70000u);
  EXPECT_EQ(jbm[1].rtpTs, -1);
  EXPECT_EQ(jbm[1].rcvTime, -1);
  EXPECT_EQ(jbm[1].playTime, 100.0);
  EXPECT_EQ(jbm[2].rtpTs, INT64_MAX);
  EXPECT_EQ(jbm[2].playTime, 16.0);
}

TEST(ReadJbmTrace, NeedsThreeEntriesOfFiveFields) {
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"two entries", "1;1;1;1;1\n2;2;2;2;2\n"},
      {"four fields end the reading", "1;1;1;1;1\n2;2;2;2\n3;3;3;3;3\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<JbmTraceEntry> jbm;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readJbmTrace(dir.write("j.txt", c.content), jbm)) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kTooFewJbm) << c.label;
  }
}

}  // namespace
}  // namespace jbmcheck
