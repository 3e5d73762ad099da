#include "report/replace_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace jbmcheck {
namespace {

using testing_support::ScratchDir;
using testing_support::treeOf;

std::size_t openFileDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(ReplaceFiles, ReplacesOldFilesAndAddsNewOnesWithNothingLeftBeside) {
  ScratchDir dir;
  dir.write("a", "old a, longer than the new one");
  dir.write("b", "old b");
  std::filesystem::create_directories(dir.path("sub"));
  const mode_t savedMask = umask(027);
  ReplaceFailure failure;
  const bool ok =
      replaceFiles({{dir.path("a"), "new a"}, {dir.path("b"), ""}, {dir.path("sub/c"), "new c"}},
                   ".t.", failure);
  umask(savedMask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(treeOf(dir.root()),
            (std::map<std::string, std::string>{
                {"a", "new a"}, {"b", ""}, {"sub", "<folder>"}, {"sub/c", "new c"}}));
  // As any file the user creates, not mkstemp's owner-only permissions.
  struct stat info {};
  ASSERT_EQ(stat(dir.path("sub/c").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ReplaceFiles, WritesMoreFilesThanItMayHaveOpen) {
  // Each temporary stays open only until a few after it are written: a
  // report of thousands of files must not run out of file descriptors.
  ScratchDir dir;
  std::vector<NewFile> files;
  std::vector<std::string> contents;
  for (int i = 0; i < 300; ++i) contents.push_back("file " + std::to_string(i) + "\n");
  for (int i = 0; i < 300; ++i) files.push_back({dir.path(std::to_string(i)), contents[i]});
  const std::size_t openBefore = openFileDescriptors();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  ReplaceFailure failure;
  const bool ok = replaceFiles(files, ".t.", failure);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ok) << "file " << failure.file << ": " << std::strerror(failure.error);
  EXPECT_EQ(openFileDescriptors(), openBefore);
  const auto entries = treeOf(dir.root());
  EXPECT_EQ(entries.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(entries.at(std::to_string(i)), contents[i]) << i;
}

// A file size limit stands in for a full disk: writes beyond it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(ReplaceFiles, KeepsEveryOldFileAndLeavesNoNewOneWhenAFileFails) {
  // Three files, the first two with an old file and the third without; each
  // case makes one of them fail at one step. A rename that fails comes
  // after others succeeded: the old files are put back over the new ones.
  const std::string large(10000, 'x');
  const struct {
    const char* label;
    const char* failing;  // the name of the file that fails
    bool fullDisk;        // a file size limit below the large file
    std::size_t file;
    ReplaceStep step;
    int error;
  } cases[] = {
      {"second file's folder is missing", "missing/b", false, 1, ReplaceStep::create, ENOENT},
      {"third file's folder is missing", "missing/c", false, 2, ReplaceStep::create, ENOENT},
      {"disk full at the second file", "b", true, 1, ReplaceStep::write, EFBIG},
      {"second file is a folder", "folder", false, 1, ReplaceStep::putInPlace, EISDIR},
      {"third file is a folder", "folder", false, 2, ReplaceStep::putInPlace, EISDIR},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("a", "old a");
    dir.write("b", "old b");
    std::filesystem::create_directories(dir.path("folder/inside"));
    dir.write("folder/inside/file", "kept");
    std::vector<std::string> names = {"a", "b", "c"};
    names[c.file] = c.failing;
    const auto before = treeOf(dir.root());
    ReplaceFailure failure;
    bool ok = false;
    {
      const FileSizeLimit limit(c.fullDisk ? 4096 : RLIM_INFINITY);
      ok = replaceFiles({{dir.path(names[0]), "new a"},
                         {dir.path(names[1]), c.fullDisk ? std::string_view(large) : "new b"},
                         {dir.path(names[2]), "new c"}},
                        ".t.", failure);
    }
    EXPECT_FALSE(ok) << c.label;
    EXPECT_EQ(failure.file, c.file) << c.label;
    EXPECT_EQ(failure.step, c.step) << c.label;
    EXPECT_EQ(failure.error, c.error) << c.label << ": " << std::strerror(failure.error);
    EXPECT_EQ(treeOf(dir.root()), before) << c.label;
  }
}

TEST(ReplaceFiles, RestoresTheSignalHandlingItFound) {
  // The campaign notes an interrupt in a handler of its own and ignores
  // nothing; a caller may ignore a signal. Both must hold after a write.
  const auto noted = [](int) {};
  struct sigaction handled {};
  handled.sa_handler = noted;
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction savedInt {
  }, savedTerm{}, savedHup{};
  ASSERT_EQ(sigaction(SIGINT, &handled, &savedInt), 0);
  ASSERT_EQ(sigaction(SIGTERM, &ignored, &savedTerm), 0);
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &savedHup), 0);
  ScratchDir dir;
  ReplaceFailure failure;
  EXPECT_TRUE(replaceFiles({{dir.path("a"), "a"}}, ".t.", failure));
  struct sigaction nowInt {
  }, nowTerm{}, nowHup{}, nowFileSize{};
  sigaction(SIGINT, &savedInt, &nowInt);
  sigaction(SIGTERM, &savedTerm, &nowTerm);
  sigaction(SIGHUP, &savedHup, &nowHup);
  sigaction(SIGXFSZ, nullptr, &nowFileSize);
  EXPECT_EQ(nowInt.sa_handler, handled.sa_handler);
  EXPECT_EQ(nowTerm.sa_handler, SIG_IGN);
  EXPECT_EQ(nowHup.sa_handler, savedHup.sa_handler);
  EXPECT_EQ(nowFileSize.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace jbmcheck
