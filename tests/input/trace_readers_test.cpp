#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/numbers.h"
#include "input/text_file.h"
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

// The readers take the plain lines of the traces on a fast path. Lines near
// and beyond its limits (signs, white space, long digit runs, values at the
// 32- and 64-bit limits, empty and missing fields, decimals of every form)
// must read as splitting each line and converting each field gives.
std::string randomField(std::mt19937_64& engine) {
  static const char* const kForms[] = {"0",
                                       "7",
                                       "-1",
                                       "-0",
                                       "+5",
                                       " 12",
                                       "12 ",
                                       "4294967295",
                                       "4294967296",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483648",
                                       "-2147483649",
                                       "99999999999999999999",
                                       "123456789012345678",
                                       "1234567890123456789",
                                       "",
                                       "x",
                                       "12x",
                                       "1.5",
                                       "-20.125",
                                       "1e3",
                                       "0x10",
                                       "inf",
                                       "nan",
                                       "000000000000000000000042",
                                       "3602550870",
                                       "109.715",
                                       "-",
                                       ".5",
                                       "5.",
                                       "1.2.3",
                                       "\t9",
                                       "18446744073709551616"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kForms) - 1);
  if (std::uniform_int_distribution<int>(0, 2)(engine) == 0) return kForms[pick(engine)];
  return std::to_string(std::uniform_int_distribution<std::uint32_t>(0, 100000)(engine));
}

TEST(TraceReaders, FastPathReadsLikeSplitAndConvert) {
  std::mt19937_64 engine(0x5EED0003);
  for (int round = 0; round < 40; ++round) {
    std::string content;
    std::vector<std::string> lines;
    for (int line = 0; line < 300; ++line) {
      std::string text;
      const int fields = std::uniform_int_distribution<int>(3, 7)(engine);
      for (int f = 0; f < fields; ++f) {
        if (f > 0) text += ';';
        text += randomField(engine);
      }
      if (std::uniform_int_distribution<int>(0, 9)(engine) == 0) text += ';';
      lines.push_back(text);
      content += text;
      content += std::uniform_int_distribution<int>(0, 9)(engine) == 0 ? "\r\n" : "\n";
    }
    // The expected lists end where the first line without five fields ends
    // the reading.
    std::vector<NetSimEntry> expectedNetSim;
    std::vector<JbmTraceEntry> expectedJbm;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view fields[5];
      if (!splitFiveFields(lines[i], fields)) break;
      NetSimEntry n;
      n.index = parseUnsigned32(fields[0]);
      n.rtpSeqNo = static_cast<std::uint16_t>(parseUnsigned32(fields[1]));
      n.rtpTs = parseUnsigned32(fields[2]);
      n.rcvTime = parseSigned32(fields[3]);
      n.frameSize = static_cast<std::uint16_t>(parseUnsigned32(fields[4]));
      n.isSid = n.frameSize == 6;
      expectedNetSim.push_back(n);
      JbmTraceEntry j;
      j.lineNo = static_cast<std::int32_t>(i + 1);
      j.rtpSeqNo = parseUnsigned32(fields[0]);
      j.rtpTs = parseSigned64(fields[1]);
      j.rcvTime = parseSigned32(fields[2]);
      j.playTime = parseDouble(fields[3]);
      expectedJbm.push_back(j);
    }
    ScratchDir dir;
    const std::string path = dir.write("t.txt", content);
    std::vector<NetSimEntry> netSim;
    std::vector<JbmTraceEntry> jbm;
    testing::internal::CaptureStderr();
    readNetSimTrace(path, {6}, netSim);
    readJbmTrace(path, jbm);
    testing::internal::GetCapturedStderr();
    const std::string label = "round " + std::to_string(round);
    ASSERT_EQ(netSim.size(), expectedNetSim.size()) << label;
    ASSERT_EQ(jbm.size(), expectedJbm.size()) << label;
    for (std::size_t i = 0; i < netSim.size(); ++i) {
      const NetSimEntry& a = netSim[i];
      const NetSimEntry& b = expectedNetSim[i];
      EXPECT_TRUE(a.index == b.index && a.rtpSeqNo == b.rtpSeqNo && a.rtpTs == b.rtpTs &&
                  a.rcvTime == b.rcvTime && a.frameSize == b.frameSize && a.isSid == b.isSid)
          << label << ", netSim line " << lines[i];
      const JbmTraceEntry& c = jbm[i];
      const JbmTraceEntry& d = expectedJbm[i];
      EXPECT_TRUE(c.lineNo == d.lineNo && c.rtpSeqNo == d.rtpSeqNo && c.rtpTs == d.rtpTs &&
                  c.rcvTime == d.rcvTime &&
                  std::memcmp(&c.playTime, &d.playTime, sizeof c.playTime) == 0)
          << label << ", JBM line " << lines[i];
    }
  }
}

}  // namespace
}  // namespace jbmcheck
