#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/text_file.h"
#include "input/traces.h"
#include "testing/generators.h"
#include "testing/straightforward_readers.h"
#include "tests/support/temp_files.h"
#include "tests/support/trace_printers.h"

namespace jbmcheck {
namespace {

using testing_support::joinTraceLines;
using testing_support::randomTraceLines;
using testing_support::ScratchDir;

const char kTooFewNetSim[] = "netSimTraceFile not valid, contains too few entries\n";
const char kTooFewJbm[] = "jbmTraceFile not valid, contains too few entries\n";

// The warning of a reading that ended at line `line` of a file whose later
// lines, `linesAfter` of them, hold a data line; empty for `line` 0.
std::string unreadWarning(const char* argumentName, const std::string& path, std::size_t line,
                          std::size_t linesAfter) {
  if (line == 0) return "";
  return std::string("warning: ") + argumentName + " " + path + ": reading ended at line " +
         std::to_string(line) +
         " (fewer than five fields), lines after it not read: " + std::to_string(linesAfter) + "\n";
}

struct NetSimCase {
  const char* label;
  std::string content;
  std::size_t entries;         // 0: the too-few-entries refusal
  std::size_t warnedLine = 0;  // the line that ended the reading, when a warning names it
  std::size_t linesAfter = 0;
};

TEST(ReadNetSimTrace, FollowsTheLineAndFieldRules) {
  const std::string three = "0;1;0;10;33\n1;2;20;30;33\n2;3;40;50;33\n";
  const NetSimCase cases[] = {
      {"three data lines", three, 3},
      {"two data lines", "0;1;0;10;33\n1;2;20;30;33\n", 0},
      {"comments only", "# a\n# b\n# c\n", 0},
      {"empty file", "", 0},
      {"comment lines are skipped", "#x\n" + three + "#y\n3;4;60;70;33\n", 4},
      {"empty line ends the reading", three + "\n3;4;60;70;33\n", 3, 4, 1},
      {"four fields end the reading", three + "3;4;60;70\n4;5;80;90;33\n", 3, 4, 1},
      {"trailing separator after four fields", three + "3;4;60;70;\n4;5;80;90;33\n", 3, 4, 1},
      {"empty fifth field between separators", three + "3;4;60;70;;\n", 4},
      {"blank before # is a data line", three + " # remark\n4;5;80;90;33\n", 3, 4, 1},
      {"CR LF line ends", "0;1;0;10;33\r\n1;2;20;30;33\r\n2;3;40;50;33\r\n", 3},
      {"no final line end", "0;1;0;10;33\n1;2;20;30;33\n2;3;40;50;33", 3},
      {"lone CR is a data line of one field", three + "\r\r\n3;4;60;70;33\n", 3, 4, 1},
      // The end of the file ends the last line as an LF does, CR included.
      {"CR and no LF after the last line", three + "3;4;60;70;33\r", 4},
      {"four fields, CR and no LF at the end", three + "3;4;60;70;\r", 3},
      {"four fields, two CRs and no LF at the end", three + "3;4;60;70;\r\r", 4},
      {"only a CR after the last LF", three + "\r", 3},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<NetSimEntry> netSim;
    const std::string path = dir.write("n.txt", c.content);
    testing::internal::CaptureStderr();
    const bool ok = readNetSimTrace(path, {6}, netSim);
    const std::string message = testing::internal::GetCapturedStderr();
    const std::string warning = unreadWarning("netSimTraceFile", path, c.warnedLine, c.linesAfter);
    if (c.entries == 0) {
      EXPECT_FALSE(ok) << c.label;
      EXPECT_EQ(message, warning + kTooFewNetSim) << c.label;
    } else {
      EXPECT_TRUE(ok) << c.label;
      EXPECT_EQ(message, warning) << c.label;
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
  // index, rtpSeqNo, rtpTs, rcvTime, frameSize, isSid
  const NetSimEntry expected[] = {
      {7, 0, 4294967295u, -1, 6, true},
      {8, 1, 4294967295u, INT32_MAX, 6, true},
      {4294967295u, 12, 4294967295u, 0, 48, false},
      {0, 0, 0, 0, 0, false},
  };
  for (std::size_t i = 0; i < netSim.size(); ++i) {
    EXPECT_EQ(netSim[i], expected[i]) << "entry " << i;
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
  testing::internal::CaptureStderr();
  ASSERT_TRUE(readJbmTrace(path, jbm));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), unreadWarning("jbmTraceFile", path, 6, 1));
  // lineNo, rtpSeqNo, rtpTs, rcvTime, playTime
  const JbmTraceEntry expected[] = {
      {2, 1, 100, 10, 20.5},
      {4, 70000, -1, -1, 100.0},
      {5, 2, INT64_MAX, 5, 16.0},
  };
  ASSERT_EQ(jbm.size(), std::size(expected));
  for (std::size_t i = 0; i < jbm.size(); ++i) {
    EXPECT_EQ(jbm[i], expected[i]) << "entry " << i;
  }
}

TEST(ReadJbmTrace, NeedsThreeEntriesOfFiveFields) {
  const struct {
    const char* label;
    std::string content;
    std::size_t warnedLine;
  } cases[] = {
      {"two entries", "1;1;1;1;1\n2;2;2;2;2\n", 0},
      {"four fields end the reading", "1;1;1;1;1\n2;2;2;2\n3;3;3;3;3\n", 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.write("j.txt", c.content);
    std::vector<JbmTraceEntry> jbm;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readJbmTrace(path, jbm)) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              unreadWarning("jbmTraceFile", path, c.warnedLine, 1) + kTooFewJbm)
        << c.label;
  }
}

// `count` data lines that read as entries of both traces.
std::string dataLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    text += n + ";" + n + ";" + std::to_string(20 * i) + ";" + std::to_string(30 * i) + ";33\n";
  }
  return text;
}

// A trace cut short by a stray line is read as before, to that line, and a
// warning names the line and the lines not read, but only when a data line is
// among them. Both traces follow the same line rules, so each case is read as
// both.
TEST(TraceReaders, WarnOfDataLinesAfterTheLineThatEndedTheReading) {
  const std::string three = dataLines(0, 3);
  const struct {
    const char* label;
    std::string readPart;    // the lines read, which alone give the same entries
    std::string rest;        // the line that ends the reading and the lines after it
    std::size_t warnedLine;  // 0: no warning
    std::size_t linesAfter;
  } cases[] = {
      {"blank line in the middle", three, "\n" + dataLines(3, 5), 4, 5},
      {"blank CR LF line in the middle", three, "\r\n" + dataLines(3, 2), 4, 2},
      {"garbage line in the middle", three, "garbage\n" + dataLines(3, 3) + "\n\n", 4, 5},
      {"four fields after comments", "#a\n" + three + "#b\n", "1;2;3;4\n#c\n" + dataLines(3, 1), 6,
       2},
      {"data line far after the stop", three,
       "\n" + std::string(100, '\n') + "#c\n#c\n" + dataLines(3, 1), 4, 103},
      {"last data line without line end", three, "\n7;7;7;7;7", 4, 1},
      {"blank before # in the rest is data", three, "\n #1;2;3;4;5\n", 4, 1},
      {"CR after the fourth ';', then more", three, "\n1;2;3;4;\r\r\n", 4, 1},
      {"CR CR after the fourth ';' at the file's end", three, "\n1;2;3;4;\r\r", 4, 1},
      {"too few entries before the stop", dataLines(0, 1), "\n" + dataLines(3, 4), 2, 4},
      // No data line after the stop: nothing was lost.
      {"trailing blank lines", three, "\n\n\n", 0, 0},
      {"trailing CR LF blank lines", three, "\r\n\r\n", 0, 0},
      {"comment-only rest", three, "\n#a\n#b;1;2;3;4;5\n", 0, 0},
      {"rest of short lines only", three, "\n1;2\nx\n1;2;3;4;\n1;2;3;4;\r\n;;;\n1;2;3;4", 0, 0},
      {"short line ends the file", three, "x\n", 0, 0},
      {"short last line without line end", three, "1;2", 0, 0},
      {"four fields and CR at the file's end", three, "\n1;2;3;4;\r", 0, 0},
      {"no stop", dataLines(0, 4), "", 0, 0},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.write("t.txt", c.readPart + c.rest);
    const std::string readPartPath = dir.write("read.txt", c.readPart);
    std::vector<NetSimEntry> netSim, expectedNetSim;
    std::vector<JbmTraceEntry> jbm, expectedJbm;
    testing::internal::CaptureStderr();
    const bool netSimOk = readNetSimTrace(path, {6}, netSim);
    const std::string netSimMessage = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const bool jbmOk = readJbmTrace(path, jbm);
    const std::string jbmMessage = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const bool expectedNetSimOk = readNetSimTrace(readPartPath, {6}, expectedNetSim);
    const bool expectedJbmOk = readJbmTrace(readPartPath, expectedJbm);
    const std::string readPartMessages = testing::internal::GetCapturedStderr();

    EXPECT_EQ(netSimOk, expectedNetSimOk) << c.label;
    EXPECT_EQ(jbmOk, expectedJbmOk) << c.label;
    EXPECT_EQ(netSim, expectedNetSim) << c.label;
    // The play times bit for bit: a reading cut short must not change how
    // the lines before the stop are converted.
    EXPECT_TRUE(straightforward::sameBits(jbm, expectedJbm)) << c.label;
    const std::string tooFewNetSim = netSimOk ? "" : kTooFewNetSim;
    const std::string tooFewJbm = jbmOk ? "" : kTooFewJbm;
    EXPECT_EQ(readPartMessages, tooFewNetSim + tooFewJbm) << c.label;
    EXPECT_EQ(netSimMessage,
              unreadWarning("netSimTraceFile", path, c.warnedLine, c.linesAfter) + tooFewNetSim)
        << c.label;
    EXPECT_EQ(jbmMessage,
              unreadWarning("jbmTraceFile", path, c.warnedLine, c.linesAfter) + tooFewJbm)
        << c.label;
  }
}

// The warning is one line whatever the file's name: its control characters
// are written escaped, every other byte as it stands.
TEST(TraceReaders, TheWarningNamesAFileOnOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"ns\nx.txt", "ns\\nx.txt"},
      {"a\rb\tc.txt", "a\\rb\\tc.txt"},
      {std::string("n\x01\x1f\x1b.txt"), "n\\x01\\x1f\\x1b.txt"},
      {"caf\xe9 \\n;\x7f.txt", "caf\xe9 \\n;\x7f.txt"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.write(c.name, dataLines(0, 3) + "\n" + dataLines(3, 1));
    const std::string shownPath = dir.path(c.shown);
    std::vector<NetSimEntry> netSim;
    std::vector<JbmTraceEntry> jbm;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(readNetSimTrace(path, {6}, netSim));
    EXPECT_TRUE(readJbmTrace(path, jbm));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              unreadWarning("netSimTraceFile", shownPath, 4, 1) +
                  unreadWarning("jbmTraceFile", shownPath, 4, 1))
        << c.shown;
  }
}

TEST(TraceReaders, WarnOfDataLinesAfterTheStopAcrossReadBlocks) {
  // The rest of the file spans several read blocks: a comment longer than a
  // block, then many lines, and at the end a line that is data or, with a CR
  // right before its LF after the fourth ';', not.
  const std::string head =
      dataLines(0, 3) + "\n#" + std::string(3 << 20, 'c') + "\n" + std::string(200000, '\n');
  for (const bool dataAtTheEnd : {true, false}) {
    ScratchDir dir;
    const std::string path =
        dir.write("n.txt", head + (dataAtTheEnd ? "1;2;3;4;5\n" : "1;2;3;4;\r\n"));
    std::vector<NetSimEntry> netSim;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(readNetSimTrace(path, {6}, netSim));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              unreadWarning("netSimTraceFile", path, dataAtTheEnd ? 4 : 0, 200002))
        << dataAtTheEnd;
    EXPECT_EQ(netSim.size(), 3u);
  }
}

// What a file's lines after the line that ended its reading hold, the plain
// way: split into lines, each judged whole.
struct PlainTally {
  std::uintmax_t lines = 0;
  bool anyDataLine = false;
};

PlainTally tallyPlainly(const std::string& text) {
  const std::vector<std::string> lines = straightforward::splitLines(text);
  PlainTally tally;
  tally.lines = lines.size();
  tally.anyDataLine = std::any_of(lines.begin(), lines.end(), straightforward::isDataLine);
  return tally;
}

// The rest of a file is tallied as it is read, block by block, with lines
// cut anywhere: it must count and judge the lines as reading them whole does.
TEST(TraceReaders, TallyOfTheRestOfAFileInPiecesMatchesThePlainReading) {
  static const char* const kParts[] = {"",         "#",         ";",    ";;",   "\r", "\n",
                                       "\r\n",     "1",         "x",    " ",    "#;", "1;2;3;4",
                                       "1;2;3;4;", "1;2;3;4;5", ";;;;", ";;;;;"};
  std::mt19937_64 engine(0x5EED0004);
  std::uniform_int_distribution<std::size_t> pickPart(0, std::size(kParts) - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = std::uniform_int_distribution<int>(0, 12)(engine);
    for (int i = 0; i < parts; ++i) text += kParts[pickPart(engine)];
    const PlainTally expected = tallyPlainly(text);

    text_file_detail::LineTally tally;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t length =
          std::uniform_int_distribution<std::size_t>(0, text.size() - at)(engine);
      text_file_detail::tallyLines(tally, std::string_view(text).substr(at, length));
      at += length;
    }
    text_file_detail::finishLineTally(tally);
    std::string shown;
    for (const char c : text) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    EXPECT_EQ(tally.lines, expected.lines) << "round " << round << ": " << shown;
    EXPECT_EQ(tally.anyDataLine, expected.anyDataLine) << "round " << round << ": " << shown;
  }
}

// The readers take the plain lines of the traces on a fast path. Lines near
// and beyond its limits (see randomTraceField) must read as splitting each
// line and converting each field gives.

// Reads `content`, a file of `lines` after `head` (comment lines only), with
// both readers and checks the entries, results and messages against the
// straightforward readers.
void expectReadsLikeSplitAndConvert(const std::string& head, const std::vector<std::string>& lines,
                                    const std::string& content, const std::string& label) {
  // The straightforward split finds the lines as they were written.
  std::vector<std::string> written = straightforward::splitLines(head);
  written.insert(written.end(), lines.begin(), lines.end());
  ASSERT_TRUE(straightforward::splitLines(content) == written) << label;
  std::vector<NetSimEntry> expectedNetSim;
  std::vector<JbmTraceEntry> expectedJbm;
  straightforward::StopOfReading netSimStop;
  straightforward::StopOfReading jbmStop;
  const bool expectedNetSimOk =
      straightforward::readNetSimTrace(content, {6}, expectedNetSim, &netSimStop);
  const bool expectedJbmOk = straightforward::readJbmTrace(content, expectedJbm, &jbmStop);

  ScratchDir dir;
  const std::string path = dir.write("t.txt", content);
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  testing::internal::CaptureStderr();
  const bool netSimOk = readNetSimTrace(path, {6}, netSim);
  const bool jbmOk = readJbmTrace(path, jbm);
  const std::string messages = testing::internal::GetCapturedStderr();
  // A warning follows a stop with a data line after it.
  const auto warning = [&](const char* argumentName, const straightforward::StopOfReading& stop) {
    return unreadWarning(argumentName, path, stop.dataLineAfter ? stop.line : 0, stop.linesAfter);
  };
  EXPECT_EQ(netSimOk, expectedNetSimOk) << label;
  EXPECT_EQ(jbmOk, expectedJbmOk) << label;
  EXPECT_EQ(messages, warning("netSimTraceFile", netSimStop) +
                          (expectedNetSimOk ? "" : kTooFewNetSim) +
                          warning("jbmTraceFile", jbmStop) + (expectedJbmOk ? "" : kTooFewJbm))
      << label;
  ASSERT_EQ(netSim.size(), expectedNetSim.size()) << label;
  ASSERT_EQ(jbm.size(), expectedJbm.size()) << label;
  for (std::size_t i = 0; i < netSim.size(); ++i) {
    EXPECT_EQ(netSim[i], expectedNetSim[i]) << label << ", netSim line " << lines[i];
    // The play times bit for bit, as the fast path must give what the
    // conversion gives, sign of a zero and NaN included.
    EXPECT_TRUE(straightforward::sameBits(jbm[i], expectedJbm[i]))
        << label << ", JBM line " << lines[i] << ": " << testing::PrintToString(jbm[i]) << " vs "
        << testing::PrintToString(expectedJbm[i]);
  }
}

TEST(TraceReaders, FastPathReadsLikeSplitAndConvert) {
  std::mt19937_64 engine(0x5EED0003);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines = randomTraceLines(engine, 300);
    // At times a last line of four fields and a CR with no LF after it,
    // where the CR alone would make a fifth field: after data lines only,
    // which it must not lengthen, or as the only line after a blank one that
    // ended the reading, which it must not make a warning of.
    const bool crAtTheEnd = round % 4 == 1 || round % 4 == 3;
    if (crAtTheEnd) {
      std::erase_if(lines,
                    [](const std::string& line) { return !straightforward::isDataLine(line); });
      if (round % 4 == 3) lines.push_back("");
      lines.push_back("7;8;9;10;");
    }
    std::string content = joinTraceLines(engine, lines);
    if (crAtTheEnd) {
      content.resize(content.size() - (content.back() == '\n' ? 1 : 0));
      if (content.back() != '\r') content += '\r';
    }
    expectReadsLikeSplitAndConvert("", lines, content, "round " + std::to_string(round));
  }
}

// The fast path reads words of 8 bytes, up to a few bytes past a line's end:
// lines that end at or near the end of a read block, with the block boundary
// at every place of the last lines before it, and a last line without LF.
TEST(TraceReaders, FastPathReadsLikeSplitAndConvertAtTheBlockEnd) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::mt19937_64 engine(0x5EED0005);
  for (std::size_t before = 0; before < 48; ++before) {
    std::vector<std::string> lines = randomTraceLines(engine, 6);
    for (std::string& line : lines) {
      // Five plain fields, mostly, so that the reading goes on to the end;
      // in every other case short ones, so that several lines end in the
      // block's last bytes.
      if (std::uniform_int_distribution<int>(0, 3)(engine) != 0) {
        line = before % 2 == 0 ? "43980;3602550870;" + std::to_string(before) + ";109.715;SPEECH"
                               : std::to_string(before) + ";1;2;3.5;6";
      }
    }
    std::string tail = joinTraceLines(engine, lines);
    // At times no line end after the last line, or a CR alone.
    if (before % 3 == 0 && tail.back() == '\n') tail.pop_back();
    if (before % 6 == 0 && !tail.empty() && tail.back() == '\r') tail.pop_back();
    if (before % 6 == 3 && tail.back() != '\r') tail += '\r';
    // The first lines of the tail end `before` bytes before the boundary.
    const std::size_t firstLine = lines[0].size() + 1;
    const std::size_t headSize = kBlock - before - firstLine;
    std::string head(headSize, 'p');
    head.front() = '#';
    head.back() = '\n';
    expectReadsLikeSplitAndConvert(head, lines, head + tail, "before " + std::to_string(before));
  }
}

}  // namespace
}  // namespace jbmcheck
