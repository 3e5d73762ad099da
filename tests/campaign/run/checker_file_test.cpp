// Which file a campaign records as its checker, and the version it gives it.
#include "campaign/run/checker_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

// PATH as given for the test's while, then as it was.
class PathSetTo {
 public:
  explicit PathSetTo(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathSetTo() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  PathSetTo(const PathSetTo&) = delete;
  PathSetTo& operator=(const PathSetTo&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

TEST(CheckerFile, IsTheFirstExecutableFileOfThatNameOnPath) {
  ScratchDir dir;
  for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directory(dir.path(folder));
  dir.write("a/jb", "not executable");
  std::filesystem::create_directory(dir.path("b/jb"));  // a folder, however executable
  chmod(dir.write("c/jb", "#!/bin/sh\n").c_str(), 0755);
  const std::string path = dir.path("a") + ":" + dir.path("b") + ":" + dir.path("c");
  const PathSetTo set(path);
  EXPECT_EQ(checkerFile("jb"), dir.path("c") + "/jb");
  // A name with a '/' is run as it is; one found nowhere is left to the
  // runner, which says so.
  EXPECT_EQ(checkerFile("a/jb"), "a/jb");
  EXPECT_EQ(checkerFile("no-such-checker"), "no-such-checker");
}

TEST(RecordChecker, GivesThisBuildsVersionToTheCheckerBesideThisProgramOnly) {
  ScratchDir dir;
  const std::string self = dir.write("jbmcheck-campaign", "campaign");
  const std::string beside = dir.write("jbmcheck", "checker");
  const std::string copy = dir.write("copy-of-jbmcheck", "checker");
  const std::string other = dir.write("other", "another checker");
  const struct {
    std::string checker;
    std::string self;
    const char* version;
    bool hashed;
  } cases[] = {
      {beside, self, JBMCHECK_VERSION, true},
      {copy, self, JBMCHECK_VERSION, true},  // the same bytes
      {other, self, "unknown", true},
      {beside, "", "unknown", true},  // this program's file not found
      {dir.path("missing"), self, "unknown", false},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    recordChecker(c.checker, c.self, results);
    EXPECT_EQ(results.checkerPath, c.checker);
    EXPECT_EQ(results.checkerVersion, c.version) << c.checker << " beside " << c.self;
    EXPECT_EQ(results.checkerSha256.size(), c.hashed ? 64u : 0u) << c.checker;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
