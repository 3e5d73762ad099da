/*
 * Checks the gnuplot script and data file that writeDelayCdfPlot writes for two lists of delays,
 * without running gnuplot. A test writes into its own ScratchDir, mostly through writePlot, reads
 * the files back with readFile, splits them with lines and compares the text. Script lines are
 * looked up by fixed index: 1 is the output, 7 the x range, 11 the arrow, 13 and 14 the plot
 * command, so a line added to the script shifts these checks. Some tests change state of the whole
 * process (current folder, captured stderr, file size limit) and set it back afterwards.
 */
#include "report/plot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace jbmcheck {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;

// Splits at each line feed and drops it. Text after the last line feed is not returned but fails
// the check on start, so a cut-off last line is noticed. An empty text gives an empty list and no
// failure, which is also what a file that does not exist yields through readFile.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    result.push_back(text.substr(start, lf - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a line end";
  return result;
}

// The plot as the run writes it: from lists sorted in ascending order, with
// the 60 ms margin.
bool writePlot(const std::string& base, std::vector<double> cut, std::vector<double> ref,
               const std::string& title, const std::vector<std::string>& inputPaths = {}) {
  std::sort(cut.begin(), cut.end());
  std::sort(ref.begin(), ref.end());
  return writeDelayCdfPlot(base, cut, ref, title, 60.0, inputPaths);
}

// The names directly in the folder, subfolders included but not what they hold. Sorted because
// directory_iterator gives no fixed order and the callers compare whole lists.
std::vector<std::string> filesIn(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteDelayCdfPlot, WritesTheScriptLineByLine) {
  ScratchDir dir;
  const std::string base = dir.path("run1.txt.delayCdfPlot");
  // Both lists are given out of order. The title holds a backslash and an n, not a line feed, and
  // must reach the script unchanged.
  ASSERT_TRUE(writePlot(base, {120.0, 20.0}, {50.0, 23.5}, "T\\nU"));
  const std::string data = base + ".gnuplot.csv";
  const std::vector<std::string> expected = {
      "set term png size 800,600",
      "set out '" + base + ".png'",
      "set key right bottom",
      "set grid",
      "set title \"T\\nU\"",
      "set xlabel ''",
      "set ylabel ''",
      "set xrange [0:126]",
      "set yrange [0:100]",
      "set format x '%gms'",
      "set format y '%g%%'",
      "set arrow from 0,90 to 126,90 nohead",
      "set datafile separator \";\"",
      "plot '" + data + "' using 2:1 with line title 'CuT', \\",
      "     '" + data + "' using 3:1 with line title 'Ref + 60ms'",
  };
  EXPECT_EQ(lines(readFile(base + ".gnuplot.txt")), expected);
  const std::vector<std::string> rows = lines(readFile(data));
  ASSERT_EQ(rows.size(), 1000u);
  // Row i takes the value at index i * size / 1000, rounded down. With two values rows 0 to 499
  // take the first and rows 500 to 999 the second: 20 and 23.5 + 60 = 83.5, then 120 and 50 + 60 =
  // 110.
  EXPECT_EQ(rows[0], "0.000000;20.000000;83.500000");
  EXPECT_EQ(rows[499], "49.900000;20.000000;83.500000");
  EXPECT_EQ(rows[500], "50.000000;120.000000;110.000000");
  EXPECT_EQ(rows[999], "99.900000;120.000000;110.000000");
  // The exact list also shows that no temporary file stays behind and that the image is left for
  // gnuplot to make.
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"run1.txt.delayCdfPlot.gnuplot.csv",
                                                    "run1.txt.delayCdfPlot.gnuplot.txt"}));
}

TEST(WriteDelayCdfPlot, PicksRowsInProportionToEachList) {
  ScratchDir dir;
  const std::string base = dir.path("p");
  std::vector<double> cut;  // 10 values
  // Pushed from 9 down to 0; once sorted, each value equals its index, so the expected column is
  // simply the index i / 100.
  for (int i = 9; i >= 0; --i) cut.push_back(i);
  std::vector<double> ref;  // 2000 values
  for (int i = 0; i < 2000; ++i) ref.push_back(i * 0.5);
  ASSERT_TRUE(writePlot(base, cut, ref, "t"));
  const std::vector<std::string> rows = lines(readFile(base + ".gnuplot.csv"));
  ASSERT_EQ(rows.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    char expected[100];
    // With 2000 reference values row i takes index 2 * i, whose value is half its index. Row 999
    // thus shows 1998 * 0.5 + 60 = 1059, and CuT value 9.
    std::snprintf(expected, sizeof expected, "%f;%f;%f", i * 100.0 / 1000.0, double(i / 100),
                  (2 * i) * 0.5 + 60.0);
    EXPECT_EQ(rows[i], expected) << "row " << i;
  }
  // The largest reference value, 999.5, lies above row 999 and still sets the range.
  EXPECT_EQ(lines(readFile(base + ".gnuplot.txt"))[7], "set xrange [0:1112.48]");
}

TEST(WriteDelayCdfPlot, FormatsTheRangeEndWithSixSignificantDigits) {
  const struct {
    double cut, ref;
    const char* range;
  } cases[] = {
      {100.5, 40.0, "set xrange [0:105.525]"},
      {1175768.0, 0.0, "set xrange [0:1.23456e+06]"},
      {0.0, -60.0, "set xrange [0:0]"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ASSERT_TRUE(writePlot(dir.path("p"), {c.cut}, {c.ref}, "t")) << c.range;
    EXPECT_EQ(lines(readFile(dir.path("p.gnuplot.txt")))[7], c.range);
  }
}

TEST(WriteDelayCdfPlot, WritesEveryFileNameAsAStringGnuplotReadsBack) {
  // A quote must not end the gnuplot string, or the rest of the name would be
  // read as commands; gnuplot 5.4 cannot read a doubled quote at the start of
  // a string or two in a row, so each quote is joined on as "'". A name that
  // gnuplot would read as a command, a home folder or a data block is read
  // as a plain file from the current folder.
  const struct {
    std::string base, out;
  } cases[] = {
      {"plain", "'plain.png'"},
      {"it's", "'it'.\"'\".'s.png'"},
      {"a''b", "'a'.\"'\".\"'\".'b.png'"},
      {"'lead", "\"'\".'lead.png'"},
      {"x'; system 'touch pwned'; '",
       "'x'.\"'\".'; system '.\"'\".'touch pwned'.\"'\".'; '.\"'\".'.png'"},
      {"|touch pwned", "'./|touch pwned.png'"},
      {"<in", "'./<in.png'"},
      {"~home", "'./~home.png'"},
      {"$data", "'./$data.png'"},
      {"sub|dir/x", "'sub|dir/x.png'"},
      {"a\"`b`\\c", "'a\"`b`\\c.png'"},
  };
  ScratchDir dir;
  // The bases below are relative names, since a leading special character matters only at the very
  // start of the name. The current folder belongs to the whole process, so it is set back before
  // dir removes the scratch folder.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.root());
  std::filesystem::create_directory("sub|dir");
  for (const auto& c : cases) {
    ASSERT_TRUE(writePlot(c.base, {1.0}, {1.0}, "t")) << c.base;
    const std::vector<std::string> script = lines(readFile(c.base + ".gnuplot.txt"));
    EXPECT_EQ(script[1], "set out " + c.out) << c.base;
    std::string data = c.out;
    // The data file's name is quoted like the image's and differs only in its ending, so the last
    // five characters, .png and the closing quote, are swapped: 'plain.png' becomes
    // 'plain.gnuplot.csv'.
    data.replace(data.size() - 5, 5, ".gnuplot.csv'");
    EXPECT_EQ(script[13], "plot " + data + " using 2:1 with line title 'CuT', \\") << c.base;
    EXPECT_EQ(script[14], "     " + data + " using 3:1 with line title 'Ref + 60ms'") << c.base;
  }
  std::filesystem::current_path(saved);
}

TEST(WriteDelayCdfPlot, ClampsARangeEndBeyondTheLargestDouble) {
  // gnuplot draws nothing for a range that ends at inf.
  ScratchDir dir;
  // 1.75e308 * 1.05 would be 1.8375e308, above the largest double of about 1.7977e308, and so
  // overflow to infinity. The arrow must end at the same clamped value as the range.
  ASSERT_TRUE(writePlot(dir.path("p"), {1.75e308}, {1.0}, "t"));
  const std::vector<std::string> script = lines(readFile(dir.path("p.gnuplot.txt")));
  EXPECT_EQ(script[7], "set xrange [0:1.79769e+308]");
  EXPECT_EQ(script[11], "set arrow from 0,90 to 1.79769e+308,90 nohead");
}

TEST(WriteDelayCdfPlot, ReplacesOldFilesAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  dir.write("p.gnuplot.csv", "old data that is longer than nothing");
  dir.write("p.gnuplot.txt", "old script");
  ASSERT_TRUE(writePlot(dir.path("p"), {5.0}, {6.0}, "t"));
  EXPECT_EQ(lines(readFile(dir.path("p.gnuplot.csv")))[0], "0.000000;5.000000;66.000000");
  EXPECT_EQ(lines(readFile(dir.path("p.gnuplot.txt")))[0], "set term png size 800,600");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"p.gnuplot.csv", "p.gnuplot.txt"}));
}

TEST(WriteDelayCdfPlot, WritesNamesAsLongAsTheFolderTakes) {
  // 243 + ".gnuplot.csv" is 255 characters, the longest name most file
  // systems take: the temporary file must not need a longer one.
  ScratchDir dir;
  const std::string base = dir.path(std::string(243, 'n'));
  ASSERT_TRUE(writePlot(base, {1.0}, {2.0}, "t"));
  EXPECT_EQ(lines(readFile(base + ".gnuplot.csv")).size(), 1000u);
  EXPECT_EQ(filesIn(dir).size(), 2u);
}

// The data file's values must read exactly as printf's "%f" writes them, on
// values of every size: exact halfway cases of the sixth decimal (odd
// multiples of 1/128) and their neighbours, the largest and the smallest
// doubles, both zeros, negative values and the infinities.
TEST(WriteDelayCdfPlot, WritesEveryValueAsPrintfDoes) {
  // The fixed seed lets a failing value come back on the next run.
  std::mt19937_64 rng(0x9107F0);
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                -5e-324,
                                2.2250738585072014e-308,
                                4.9999999999999996e-7,
                                5e-7,
                                1.5e-6,
                                0.1,
                                0.7,
                                123456.7890125,
                                9007199254740993.0,
                                1e22,
                                1e23,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  const double kInf = std::numeric_limits<double>::infinity();
  while (values.size() < 24000) {
    // Below 2^53, so the conversion to double is exact. An odd multiple of 1/128 has a 5 as its
    // seventh and last decimal: 1/128 = 0.0078125 lies exactly between 0.007812 and 0.007813.
    const std::uint64_t odd = 2 * (values.size() % 3 == 0 ? rng() >> 12 : rng() % 4000000) + 1;
    const double tie = static_cast<double>(odd) / 128.0;
    values.push_back(tie);
    values.push_back(std::nextafter(tie, kInf));
    values.push_back(-std::nextafter(tie, -kInf));
    values.push_back(static_cast<double>(rng() % 1000000) / 1000.0);  // delays in µs steps
    values.push_back(
        std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 100));
    double any;
    const std::uint64_t anyBits = rng();
    // Copies random bits into a double, which reaches the whole range of exponents. A NaN is
    // replaced by 1.0 because std::sort needs values that can be ordered.
    std::memcpy(&any, &anyBits, sizeof any);
    values.push_back(std::isnan(any) ? 1.0 : any);
  }
  ScratchDir dir;
  const std::string base = dir.path("p");
  // Lists of exactly 1000 values make row i show element i, so no value is skipped or repeated.
  // The 18 starting values and 6 more per turn come to 24000, which is 12 full batches.
  for (std::size_t first = 0; first + 2000 <= values.size(); first += 2000) {
    std::vector<double> cut(values.begin() + first, values.begin() + first + 1000);
    std::vector<double> ref(values.begin() + first + 1000, values.begin() + first + 2000);
    std::sort(cut.begin(), cut.end());
    std::sort(ref.begin(), ref.end());
    ASSERT_TRUE(writeDelayCdfPlot(base, cut, ref, "t", 0.0, {}));
    const std::vector<std::string> rows = lines(readFile(base + ".gnuplot.csv"));
    ASSERT_EQ(rows.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
      // Room for the longest row: the largest double takes 309 digits, a point and six decimals,
      // and there may be two of them with signs.
      char expected[1100];
      // Adding the margin of 0.0 is not idle: it turns -0.0 into 0.0, so a negative zero loses its
      // sign in the reference column but keeps it in the CuT column.
      std::snprintf(expected, sizeof expected, "%f;%f;%f", i * 100.0 / 1000.0, cut[i],
                    ref[i] + 0.0);
      EXPECT_EQ(rows[i], expected) << "values " << first + i << " and " << first + 1000 + i;
    }
  }
}

TEST(WriteDelayCdfPlot, WritesValuesThatAreNoNumberAsNan) {
  ScratchDir dir;
  const double nan = std::nan("");
  // Called directly, because writePlot would sort and NaN has no place in that order. Of five CuT
  // values row 599 takes index 2 and row 600 index 3, the first NaN; of two reference values row
  // 599 already takes the second.
  ASSERT_TRUE(
      writeDelayCdfPlot(dir.path("p"), {1.0, 2.0, 3.0, nan, nan}, {5.0, nan}, "t", 60.0, {}));
  const std::vector<std::string> rows = lines(readFile(dir.path("p.gnuplot.csv")));
  EXPECT_EQ(rows[0], "0.000000;1.000000;65.000000");
  EXPECT_EQ(rows[599], "59.900000;3.000000;nan");
  EXPECT_EQ(rows[600], "60.000000;nan;nan");
}

// An empty message means that the call must return false and print nothing.
struct RefusalCase {
  const char* label;
  std::vector<double> cut, ref;
  std::string base;     // relative to the scratch folder
  std::string message;  // "@" stands for the scratch folder
};

TEST(WriteDelayCdfPlot, RefusesWithoutTouchingAnyFile) {
  const RefusalCase cases[] = {
      {"empty CuT list", {}, {1.0}, "p", ""},
      {"empty reference list", {1.0}, {}, "p", ""},
      {"line end in the name",
       {1.0},
       {1.0},
       "a\nb",
       "Failed to create gnuplot data file, its name holds a line end: @/a\nb.gnuplot.csv\n"},
      {"carriage return in the name",
       {1.0},
       {1.0},
       "a\rb",
       "Failed to create gnuplot data file, its name holds a line end: @/a\rb.gnuplot.csv\n"},
      {"missing folder",
       {1.0},
       {1.0},
       "no/such/p",
       "Failed to create gnuplot data file: @/no/such/p.gnuplot.csv\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string message = c.message;
    if (const auto at = message.find('@'); at != std::string::npos) {
      message.replace(at, 1, dir.root().string());
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writePlot(dir.path(c.base), c.cut, c.ref, "t")) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << c.label;
    EXPECT_TRUE(filesIn(dir).empty()) << c.label;
  }
}

TEST(WriteDelayCdfPlot, RefusesAPlotFileThatCannotBeReplacedBeforeWritingAny) {
  // Replacing an input would destroy it, and gnuplot would write the image
  // over it; a folder cannot be replaced by a file.
  const struct {
    const char* label;
    const char* existing;  // made before the run: an input file, or a folder
    bool isInput;
    const char* message;
  } cases[] = {
      {"data file is an input", "p.gnuplot.csv", true,
       "Failed to create gnuplot data file, it is one of the inputs: @/p.gnuplot.csv\n"},
      {"script is an input", "p.gnuplot.txt", true,
       "Failed to create gnuplot config file, it is one of the inputs: @/p.gnuplot.txt\n"},
      {"image is an input", "p.png", true,
       "Failed to create gnuplot image file, it is one of the inputs: @/p.png\n"},
      {"script is a folder", "p.gnuplot.txt", false,
       "Failed to create gnuplot config file: @/p.gnuplot.txt\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string input = dir.path("input.txt");
    if (c.isInput) {
      // The input is reached by another name: a hard link is the same file.
      dir.write(c.existing, "input\n");
      std::filesystem::create_hard_link(dir.path(c.existing), input);
    } else {
      // The folder inside makes this one non-empty. The data file's own name is free here, yet it
      // must not appear either: all targets are checked before the first is written.
      std::filesystem::create_directories(dir.path(c.existing) + "/inside");
      dir.write("input.txt", "input\n");
    }
    std::string message = c.message;
    message.replace(message.find('@'), 1, dir.root().string());
    testing::internal::CaptureStderr();
    // The first input path does not exist, so the search must go on past it to find the one that
    // matches.
    EXPECT_FALSE(writePlot(dir.path("p"), {1.0}, {1.0}, "t", {dir.path("other"), input}))
        << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << c.label;
    EXPECT_EQ(readFile(input), "input\n") << c.label;
    std::vector<std::string> expected = {"input.txt", c.existing};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir), expected) << c.label;
  }
}

TEST(WriteDelayCdfPlot, ReportsAFullDiskAndKeepsTheOldFile) {
  ScratchDir dir;
  dir.write("p.gnuplot.csv", "good old data\n");
  // A file size limit stands in for a full disk: writes beyond it fail.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
  // The 1000 rows take about 29000 bytes, far above the limit of 4096.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, as raising a lowered hard limit again would need privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  const bool ok = writePlot(dir.path("p"), {1.0}, {1.0}, "t");
  const std::string message = testing::internal::GetCapturedStderr();
  // The limit goes first and the signal handling second, so that no write meets the limit with the
  // default action back in force. Both come before the checks, which may print.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Failed to write gnuplot data file: " + dir.path("p.gnuplot.csv") + "\n");
  EXPECT_EQ(readFile(dir.path("p.gnuplot.csv")), "good old data\n");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"p.gnuplot.csv"}));
}

}  // namespace
}  // namespace jbmcheck
