// Scratch files for the tests: one folder per test, emptied when the test
// starts (in case a crashed run left files behind) and removed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "input/whole_file.h"

namespace jbmcheck::testing_support {

class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "jbmcheck_";
    if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::path(::testing::TempDir()) / name;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes `content` byte for byte into a file of the folder; returns its path.
  std::string write(const std::string& name, std::string_view content) const {
    const std::string file = (path_ / name).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

  std::string path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& root() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when it does not exist or cannot be read.
inline std::string readFile(const std::string& path) {
  std::string content;
  readWholeFile(path, content);
  return content;
}

// Every file and folder below `root`, by its path relative to it: a file with
// its bytes, a folder as "<folder>".
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    entries[name] = entry.is_directory() ? "<folder>" : readFile(entry.path().string());
  }
  return entries;
}

// What differs between two trees, a line for each path that only `expected`
// has ("missing NAME"), that only `actual` has ("extra NAME") or that is
// different in them ("changed NAME"); empty when they are the same. Short,
// where the trees themselves may be pages long.
inline std::string treeChanges(const std::map<std::string, std::string>& expected,
                               const std::map<std::string, std::string>& actual) {
  std::string changes;
  for (const auto& [name, content] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      changes += "missing " + name + "\n";
    } else if (found->second != content) {
      changes += "changed " + name + "\n";
    }
  }
  for (const auto& entry : actual) {
    if (expected.count(entry.first) == 0) changes += "extra " + entry.first + "\n";
  }
  return changes;
}

}  // namespace jbmcheck::testing_support
