/*
 * Checks how delay profiles and SID frame sizes are read, from files written to a ScratchDir and
 * from the argument text itself. Profile reading is tested on chosen contents, then on random ones
 * against two references: parseSigned32 on each line and the straightforward reader on the whole
 * content. The SID cases compare the result, the stderr text and the sizes, also after a refusal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/numbers.h"
#include "input/traces.h"
#include "testing/straightforward_readers.h"
#include "tests/support/temp_files.h"

namespace jbmcheck {
namespace {

using testing_support::ScratchDir;

// A line end closes a line and opens none after the last, so two lines that both end in CR LF give
// two values, while an empty line in the middle counts as 0.
struct ProfileCase {
  const char* label;
  std::string content;
  std::vector<std::int32_t> values;
};

TEST(ReadDelayAndErrorProfile, GivesOneValuePerLine) {
  // 202 characters with the number at the 101st and 102nd: a reader that took only the start of
  // the line, or split it, would not give the single value 77.
  const std::string longLine = std::string(100, ' ') + "77" + std::string(100, 'x');
  const ProfileCase cases[] = {
      {"lost, empty and unterminated lines", "10\n-1\n\n20", {10, -1, 0, 20}},
      {"number sign, unit suffix", "#5\n12ms\n", {0, 12}},
      {"CR LF line ends", "1\r\n2\r\n", {1, 2}},
      {"CR at the end of the file", "1\n2\r", {1, 2}},
      {"CR alone after the last LF", "1\n\r", {1, 0}},
      {"line far longer than 62 characters", longLine + "\n5\n", {77, 5}},
      {"exactly 62 characters", std::string(60, '0') + "42\n3\n", {42, 3}},
      {"saturation", "99999999999\n-99999999999\n", {INT32_MAX, INT32_MIN}},
      {"a line of blanks", "   \n", {0}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // The old value must be gone afterwards: a reader that appended would leave 999 in front.
    std::vector<std::int32_t> profile = {999};
    EXPECT_TRUE(readDelayAndErrorProfile(dir.write("p.txt", c.content), profile)) << c.label;
    EXPECT_EQ(profile, c.values) << c.label;
  }
}

// The reader takes plain values on a fast path: lines of every form near its
// limits must read as converting each whole line gives, and as strtol does
// on each line that std::getline gives.
TEST(ReadDelayAndErrorProfile, FastPathReadsLikeConvertingEachLine) {
  // Among these are nine and ten digits, the values around the 32-bit limits, and near misses of a
  // digit: '/' and ':' come just before '0' and just after '9' in ASCII, and 0xb5 is '5' with the
  // top bit set.
  static const char* const kForms[] = {
      "0",          "7",          "-1",          "-0",          "+5",          " 12",
      "12 ",        "",           "-",           "--5",         "x",           "12ms",
      "5;6",        "\t9",        "\r5",         "123456789",   "-123456789",  "1234567890",
      "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999", "000000000042",
      "1/",         "1:",         "\xb5"};
  // The seed fixes the engine's numbers, but the standard leaves open how the distributions use
  // them, so another library may build other texts.
  std::mt19937_64 engine(0x5EED0006);
  for (int round = 0; round < 40; ++round) {
    std::string content;
    std::vector<std::int32_t> expected;
    const int lines = std::uniform_int_distribution<int>(1, 300)(engine);
    for (int i = 0; i < lines; ++i) {
      std::string line =
          std::uniform_int_distribution<int>(0, 2)(engine) == 0
              ? kForms[std::uniform_int_distribution<std::size_t>(0, std::size(kForms) - 1)(engine)]
              : std::to_string(std::uniform_int_distribution<int>(-200, 200)(engine));
      // Converted without its line end, which must therefore not affect the value read.
      expected.push_back(parseSigned32(line));
      content += line;
      // CR LF line ends at times; after the last line at times no line end,
      // or a CR alone, which the end of the file makes a line end.
      const int lastEnd = std::uniform_int_distribution<int>(0, 5)(engine);
      // For the last line, 0 adds nothing, 1 a lone CR and 2 to 5 an ordinary line end, which is
      // CR LF one time in ten.
      if (i + 1 < lines || lastEnd > 1) {
        content += std::uniform_int_distribution<int>(0, 9)(engine) == 0 ? "\r\n" : "\n";
      } else if (lastEnd == 1) {
        content += '\r';
      }
    }
    ScratchDir dir;
    std::vector<std::int32_t> profile;
    EXPECT_TRUE(readDelayAndErrorProfile(dir.write("p.txt", content), profile)) << round;
    EXPECT_EQ(profile, expected) << round;
    // A second reference, since the first would not reveal an error of parseSigned32 that the
    // reader shares.
    std::vector<std::int32_t> plain;
    EXPECT_TRUE(straightforward::readDelayAndErrorProfile(content, plain)) << round;
    EXPECT_EQ(profile, plain) << round;
  }
}

TEST(ReadDelayAndErrorProfile, RefusesWhatGivesNoValue) {
  ScratchDir dir;
  std::vector<std::int32_t> profile;
  // The missing file and the directory are refused in silence; the empty file is refused with a
  // message.
  const struct {
    const char* label;
    std::string path;
    const char* message;
  } cases[] = {
      {"missing file", dir.path("missing.txt"), ""},
      {"directory", dir.root().string(), ""},
      {"empty file", dir.write("empty.txt", ""),
       "delayAndErrorProfile not valid, contains no values\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readDelayAndErrorProfile(c.path, profile)) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.label;
  }
}

struct SidCase {
  const char* label;
  std::string argument;  // used as is, or as the file name when `file` is set
  const char* file;      // content of the SID file, or nullptr
  bool result;
  // In bytes, while the texts give bits. A refusal leaves the sizes accepted before it: "16 12 24"
  // leaves {2}.
  std::vector<std::uint16_t> sizes;
  std::string message;  // "%s" stands for the argument
};

TEST(ParseSidFrameSizes, TakesANumberOrAFile) {
  // An argument keeps its low 16 bits: 65544 is 65536 + 8 and gives 1 byte, and -8 becomes 65528.
  // 99999999999 shows 65535 because it saturates first; its own low 16 bits would be 59391. In a
  // file, reading stops at 70000 instead, and the sizes so far stand.
  const SidCase cases[] = {
      {"8 bits", "8", nullptr, true, {1}, ""},
      {"56 bits", "56", nullptr, true, {7}, ""},
      {"0", "0", nullptr, false, {}, "Invalid SID frame size specified: 0\n"},
      {"not a multiple of 8", "12", nullptr, false, {}, "Invalid SID frame size specified: 12\n"},
      {"beyond 56", "64", nullptr, false, {}, "Invalid SID frame size specified: 64\n"},
      {"empty argument", "", nullptr, false, {}, "Invalid SID frame size specified: 0\n"},
      {"negative", "-8", nullptr, false, {}, "Invalid SID frame size specified: 65528\n"},
      {"low 16 bits kept", "65544", nullptr, true, {1}, ""},
      {"saturated", "99999999999", nullptr, false, {}, "Invalid SID frame size specified: 65535\n"},
      {"leading blank", " 16", nullptr, true, {2}, ""},
      {"one line", "sid.txt", "16 24", true, {2, 3}, ""},
      {"two lines", "sid.txt", "16\r\n24\n", true, {2, 3}, ""},
      {"CR at the end of the file", "sid.txt", "16\n24\r", true, {2, 3}, ""},
      {"stops at text", "sid.txt", "16\nabc\n24\n", true, {2}, ""},
      {"stops beyond 65535", "sid.txt", "16 70000 24", true, {2}, ""},
      {"invalid in the file",
       "sid.txt",
       "16 12 24",
       false,
       {2},
       "Invalid SID frame size specified: 12\n"},
      {"negative in the file",
       "sid.txt",
       "-8",
       false,
       {},
       "Invalid SID frame size specified: 65528\n"},
      {"empty file", "sid.txt", "", false, {}, "Failed to read SID frame sizes from file: %s\n"},
      {"no number first",
       "sid.txt",
       "x 16",
       false,
       {},
       "Failed to read SID frame sizes from file: %s\n"},
      {"digits then letters name a file",
       "40x",
       nullptr,
       false,
       {},
       "Failed to open file containing SID frame sizes: 40x\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string argument = c.argument;
    // The full path is known only now, which is why the messages hold %s in its place.
    if (c.file != nullptr) argument = dir.write(c.argument, c.file);
    std::string message = c.message;
    if (const auto at = message.find("%s"); at != std::string::npos) {
      message.replace(at, 2, argument);
    }
    std::vector<std::uint16_t> sizes;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parseSidFrameSizes(argument, sizes), c.result) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << c.label;
    EXPECT_EQ(sizes, c.sizes) << c.label;
  }
}

TEST(ParseSidFrameSizes, ADirectoryIsAFileThatCannotBeOpened) {
  ScratchDir dir;
  std::vector<std::uint16_t> sizes;
  testing::internal::CaptureStderr();
  // On Linux a directory can be opened for reading and only the read fails; the message must still
  // be the one for opening, not the one an empty file gets.
  EXPECT_FALSE(parseSidFrameSizes(dir.root().string(), sizes));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to open file containing SID frame sizes: " + dir.root().string() + "\n");
}

}  // namespace
}  // namespace jbmcheck
