// Golden files: a whole output of hand-made input, compared byte for byte
// with a file kept in the tree, so that a change to it is seen as a diff in
// review rather than missed by a test that looks for pieces of it.
//
// To write the golden files anew after a deliberate change of an output:
//   JBMCHECK_UPDATE_GOLDEN=1 ./build/tests/jbmcheck_tests --gtest_filter='*Golden*'
// then review `git diff` of the golden files before committing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/whole_file.h"

namespace jbmcheck::testing_support {

// The golden file `relative` (from the project's root, e.g.
// "tests/campaign/pages/golden/index.html"), or writes `actual` into it when
// JBMCHECK_UPDATE_GOLDEN is set. Returns "OK" when they agree, otherwise
// what differs first, so that the test's output shows it.
inline std::string matchGolden(const std::string& relative, const std::string& actual) {
  const std::string path = std::string(JBMCHECK_SOURCE_DIR) + "/" + relative;
  const char* update = std::getenv("JBMCHECK_UPDATE_GOLDEN");
  if (update != nullptr && *update != '\0') {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    return out ? "OK" : "cannot write " + path;
  }
  std::string expected;
  if (!readWholeFile(path, expected)) {
    return "cannot read " + path + " (JBMCHECK_UPDATE_GOLDEN=1 writes it)";
  }
  if (expected == actual) return "OK";
  std::size_t at = 0;
  std::size_t line = 1;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    if (expected[at] == '\n') ++line;
    ++at;
  }
  auto lineAround = [at](const std::string& text) {
    const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(from, (end == std::string::npos ? text.size() : end) - from);
  };
  return relative + " differs at line " + std::to_string(line) +
         ":\n  golden: " + lineAround(expected) + "\n  actual: " + lineAround(actual) +
         "\n(JBMCHECK_UPDATE_GOLDEN=1 writes it anew)";
}

// `page` with each embedded file of `embedded` (its text, and the name that
// stands for it) named instead of copied: the style and script are files of
// the tree, reviewed as such, and the golden page then shows the page's own
// markup. A text not found is marked, so that the golden file shows it.
inline std::string withEmbeddedNamed(
    std::string page, const std::vector<std::pair<std::string_view, std::string>>& embedded) {
  for (const auto& [text, name] : embedded) {
    const std::size_t at = page.find(text);
    if (at == std::string::npos) {
      page += "\n(not embedded: " + name + ")\n";
    } else {
      page.replace(at, text.size(), name);
    }
  }
  return page;
}

}  // namespace jbmcheck::testing_support
