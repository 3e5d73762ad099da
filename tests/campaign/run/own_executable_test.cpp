#include "campaign/run/own_executable.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

TEST(FindOwnExecutable, FindsTheTestProgramItself) {
  std::string path;
  std::string error;
  ASSERT_TRUE(findOwnExecutable(path, error)) << error;
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(std::filesystem::path(path).filename(), "jbmcheck_tests");
}

TEST(FindOwnExecutable, ReadsTheLinkItIsGivenWhole) {
  ScratchDir dir;
  // The longest a link can hold; only the kernel's own links (/proc) give
  // longer paths, which are refused.
  for (const std::string& target :
       {std::string("/opt/jbmcheck/bin/jbmcheck-campaign"), "/" + std::string(PATH_MAX - 2, 'x')}) {
    const std::string link = dir.path("exe" + std::to_string(target.size()));
    std::filesystem::create_symlink(target, link);
    std::string path;
    std::string error;
    ASSERT_TRUE(findOwnExecutable(path, error, link.c_str())) << error;
    EXPECT_EQ(path, target);
  }
}

// Each would have the diagnostics started from another program, or from one
// looked up on PATH.
TEST(FindOwnExecutable, RefusesALinkThatNamesNoFileForCertain) {
  ScratchDir dir;
  const std::string missing = dir.path("no-proc/self/exe");
  const std::string plainFile = dir.write("plain", "not a link");
  const std::string relative = dir.path("relative");
  std::filesystem::create_symlink("jbmcheck-campaign", relative);
  const struct {
    std::string link;
    std::string error;
  } cases[] = {
      {missing, missing + ": No such file or directory"},
      {plainFile, plainFile + ": Invalid argument"},
      {relative, relative + ": not an absolute path"},
  };
  for (const auto& c : cases) {
    std::string path = "left as it was";
    std::string error;
    EXPECT_FALSE(findOwnExecutable(path, error, c.link.c_str())) << c.link;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(path, "left as it was") << c.link;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
