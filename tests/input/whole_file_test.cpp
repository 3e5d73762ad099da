#include "input/whole_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/temp_files.h"

namespace jbmcheck {
namespace {

using testing_support::ScratchDir;

TEST(ReadWholeFile, ReadsEveryByteOfFilesOfAnySize) {
  // Random bytes, NUL, CR and LF among them, so that no byte is taken for a
  // line or string end; the large one is many read blocks and a part, and
  // its blocks differ, so that a block read twice or dropped shows.
  std::mt19937 rng(0x5EAD);
  std::string large(5 * (std::size_t{1} << 20) + 12345, '\0');
  for (char& c : large) c = static_cast<char>(rng());
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"one byte", "x"},
      {"line ends and NUL", std::string("a\r\n\0b\n", 6)},
      {"larger than a read block", large},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string content = "left over from before";
    EXPECT_TRUE(readWholeFile(dir.write("f", c.content), content)) << c.label;
    EXPECT_EQ(content.size(), c.content.size()) << c.label;
    EXPECT_TRUE(content == c.content) << c.label;
  }
}

TEST(ReadWholeFile, FailsOnAFileItCannotReadAndLeavesNothing) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path("folder/inside"));
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"missing file", dir.path("missing")},
      {"missing folder", dir.path("no/such/file")},
      {"folder", dir.path("folder")},
  };
  for (const auto& c : cases) {
    std::string content = "left over from before";
    EXPECT_FALSE(readWholeFile(c.path, content)) << c.label;
    EXPECT_EQ(content, "") << c.label;
  }
}

TEST(ReadRestOfFile, ReadsFromWhereTheFileStandsAndLeavesItOpen) {
  ScratchDir dir;
  std::FILE* file = std::fopen(dir.write("f", "header\nrest\n").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 7, SEEK_SET), 0);
  std::string content = "left over from before";
  EXPECT_TRUE(readRestOfFile(file, content));
  EXPECT_EQ(content, "rest\n");
  // At the end already: nothing more, and no failure.
  EXPECT_TRUE(readRestOfFile(file, content));
  EXPECT_EQ(content, "");
  EXPECT_EQ(std::fclose(file), 0);
}

TEST(ReadRestOfFile, FailsOnAFileThatCannotBeReadAndLeavesNothing) {
  ScratchDir dir;
  // Open for writing only: every read fails.
  std::FILE* file = std::fopen(dir.write("f", "bytes").c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::string content = "left over from before";
  EXPECT_FALSE(readRestOfFile(file, content));
  EXPECT_EQ(content, "");
  std::fclose(file);
}

}  // namespace
}  // namespace jbmcheck
