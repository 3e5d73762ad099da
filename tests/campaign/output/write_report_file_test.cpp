// writeReportFile, the writer of each of the campaign's files into its fresh
// report folder, on real files: the bytes exactly, the folder made where it
// is missing, the files it cannot write refused with the file and the
// system's reason, and threads writing into one folder at once.
#include "campaign/output/report_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::treeOf;

std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) {
    bytes[k] = static_cast<char>((k * 131 + seed * 17 + (k >> 9)) & 0xff);
  }
  return bytes;
}

// Every byte as given, the file alone in its folder: no temporary, no line
// end added or changed, nothing cut at a NUL or a byte that is not UTF-8.
TEST(WriteReportFile, WritesTheBytesExactly) {
  const struct {
    const char* label;
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", "results.csv", ""},
      {"NUL inside and at the end", "results.csv", std::string("a\0b\n\0", 5)},
      {"not UTF-8", "results.json", "\xff\xfe\x80 \xc3( \xed\xa0\x80\n"},
      {"line ends of every kind", "index.html", "a\r\nb\rc\n\n"},
      {"no line end", "results.xml", "<testsuites/>"},
      {"larger than a pipe's or a page's buffer", "plots/000007.dat", patterned(5 << 20, 3)},
      {"one folder deep", "conditions/000123.html", patterned(70000, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string report = dir.path("report");
    std::filesystem::create_directory(report);
    std::string error;
    ASSERT_TRUE(writeReportFile(report, c.name, c.text, error)) << error;
    EXPECT_EQ(error, "");
    const std::string written = readFile(report + "/" + c.name);
    EXPECT_EQ(written.size(), c.text.size());
    EXPECT_TRUE(written == c.text);  // not printed: megabytes of binary
    std::map<std::string, std::string> expected = {{c.name, c.text}};
    const std::string name = c.name;
    if (name.find('/') != std::string::npos) expected[name.substr(0, name.find('/'))] = "<folder>";
    EXPECT_TRUE(treeOf(report) == expected)
        << testing_support::treeChanges(expected, treeOf(report));
  }
}

// The folder a file goes into is made where it is missing: the report
// folder itself, and the one folder of a copy or a page, also for the second
// file that goes there.
TEST(WriteReportFile, MakesTheFolderItGoesIntoWhenMissing) {
  ScratchDir dir;
  const std::string report = dir.path("report");  // not there yet
  std::string error;
  ASSERT_TRUE(writeReportFile(report, "plots/000001.dat", "one\n", error)) << error;
  ASSERT_TRUE(writeReportFile(report, "plots/000002.dat", "two\n", error)) << error;
  ASSERT_TRUE(writeReportFile(report, "results.csv", "name\n", error)) << error;
  ASSERT_TRUE(writeReportFile(report, "diagnostics/000001.json", "{}\n", error)) << error;
  const std::map<std::string, std::string> expected = {
      {"plots", "<folder>"},     {"plots/000001.dat", "one\n"}, {"plots/000002.dat", "two\n"},
      {"results.csv", "name\n"}, {"diagnostics", "<folder>"},   {"diagnostics/000001.json", "{}\n"},
  };
  EXPECT_EQ(testing_support::treeChanges(expected, treeOf(report)), "");
}

// A file that cannot be made is refused with its path and the system's
// reason, and whatever was in its place is left as it was: the folder is the
// campaign's fresh one, so anything there already is not the campaign's to
// overwrite (nor is a symbolic link's target).
TEST(WriteReportFile, RefusesAFileItCannotMakeNamingItAndWhy) {
  ScratchDir dir;
  const std::string report = dir.path("report");
  std::filesystem::create_directories(report + "/conditions");
  const std::string outside = dir.write("outside", "not the campaign's\n");
  ASSERT_EQ(symlink(outside.c_str(), (report + "/link.html").c_str()), 0);
  dir.write("report/results.csv", "old\n");
  dir.write("report/plots", "a file where the folder goes\n");
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"results.csv", report + "/results.csv: File exists"},
      {"conditions", report + "/conditions: File exists"},
      {"link.html", report + "/link.html: File exists"},
      {"plots/000001.dat", report + "/plots/000001.dat: Not a directory"},
  };
  const auto before = treeOf(report);
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(writeReportFile(report, c.name, "new\n", error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(testing_support::treeChanges(before, treeOf(report)), "");
  EXPECT_EQ(readFile(outside), "not the campaign's\n");
}

// Where the report folder cannot be made, the error names it and says why.
TEST(WriteReportFile, RefusesAReportFolderItCannotMake) {
  ScratchDir dir;
  const std::string report = dir.path("missing/report");
  std::string error;
  EXPECT_FALSE(writeReportFile(report, "results.csv", "name\n", error));
  EXPECT_EQ(error, report + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));
}

// A write that the system cuts short, here by the limit on a file's size (as
// a full disk would): the file and the system's reason, not success.
TEST(WriteReportFile, AWriteCutShortIsAnError) {
  ScratchDir dir;
  const std::string report = dir.path("report");
  std::filesystem::create_directory(report);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ would end the test binary; ignored, the write fails with EFBIG.
  struct sigaction ignore = {};
  struct sigaction savedAction = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &savedAction), 0);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string error;
  const bool wrote = writeReportFile(report, "results.json", patterned(10000, 1), error);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &savedAction, nullptr);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(error, report + "/results.json: File too large");
}

// Several threads writing the files of one fresh folder at once, as the page
// threads and the thread that runs the checker do, each making the same
// missing folders: every file whole, none lost.
TEST(WriteReportFile, ThreadsWriteFilesOfOneFolderAtOnce) {
  ScratchDir dir;
  const std::string report = dir.path("report");
  constexpr std::size_t kThreads = 6;
  constexpr std::size_t kFilesEach = 60;
  const char* const kFolders[] = {"plots", "diagnostics", "conditions", ""};
  const auto nameOf = [&](std::size_t t, std::size_t f) {
    const std::string folder = kFolders[(t + f) % 4];
    return (folder.empty() ? "" : folder + "/") + std::to_string(t * 1000 + f) + ".txt";
  };
  const auto textOf = [](std::size_t t, std::size_t f) {
    return patterned(1 + (t * 7919 + f * 104729) % 200000, static_cast<unsigned>(t * 100 + f));
  };
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t f = 0; f < kFilesEach; ++f) {
        std::string error;
        if (!writeReportFile(report, nameOf(t, f), textOf(t, f), error) && errors[t].empty()) {
          errors[t] = error;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, std::string> expected;
  for (const char* folder : kFolders) {
    if (*folder != '\0') expected[folder] = "<folder>";
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    for (std::size_t f = 0; f < kFilesEach; ++f) expected[nameOf(t, f)] = textOf(t, f);
  }
  EXPECT_EQ(testing_support::treeChanges(expected, treeOf(report)), "");
}

}  // namespace
}  // namespace jbmcheck::campaign
