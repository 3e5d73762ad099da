#include "campaign/conditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;
using namespace std::string_literals;

// A folder with one condition's inputs and a conditions file of `text`;
// loadConditions's result and its problems, "FILE" standing for the file.
struct Loaded {
  bool ok = false;
  std::vector<std::string> problems;
  Conditions conditions;
};

Loaded load(const ScratchDir& dir, const std::string& text) {
  for (const char* input : {"profile.txt", "netsim.txt", "jbm.txt"}) dir.write(input, "1\n");
  const std::string file = dir.write("conditions.csv", text);
  Loaded loaded;
  loaded.ok = loadConditions(file, loaded.conditions, loaded.problems);
  for (std::string& problem : loaded.problems) {
    if (problem.compare(0, file.size(), file) == 0) problem.replace(0, file.size(), "FILE");
    const std::size_t folder = problem.find(dir.root().string());
    if (folder != std::string::npos) problem.replace(folder, dir.root().string().size(), "DIR");
  }
  return loaded;
}

constexpr char kHeader[] = "name,profile,framesPerPacket,netsim,sid,jbm,label\n";

// A NUL in a path made the checker read the file the path names up to the
// NUL, which the campaign had found, while the plot was looked for under the
// whole name; a line end in a path split the checker's output and the
// campaign's messages. Both are refused before anything runs, in whichever
// path column they stand; names and labels keep any byte.
TEST(LoadConditions, RefusesAPathThatHoldsNulCrOrLf) {
  const std::string refused = "; a path may not hold NUL, CR or LF";
  const struct {
    const char* label;
    std::string row;
    std::vector<std::string> problems;
  } cases[] = {
      {"plain", "a,profile.txt,1,netsim.txt,48,jbm.txt,x\n", {}},
      {"NUL in the profile",
       "a,profile.txt\0.bak,1,netsim.txt,48,jbm.txt,x\n"s,
       {"FILE:2: column \"profile\": the path holds a NUL byte at byte 12" + refused}},
      {"CR in the netSim path",
       "a,profile.txt,1,netsim.txt\r,48,jbm.txt,x\n",
       {"FILE:2: column \"netsim\": the path holds a carriage return (CR) at byte 11" + refused}},
      {"LF in the JBM path",
       "a,profile.txt,1,netsim.txt,48,\"j\nbm.txt\",x\n",
       {"FILE:2: column \"jbm\": the path holds a line feed (LF) at byte 2" + refused}},
      {"NUL in the SID size",
       "a,profile.txt,1,netsim.txt,48\0,jbm.txt,x\n"s,
       {"FILE:2: column \"sid\": the path holds a NUL byte at byte 3" + refused}},
      {"two of them",
       "a,\"\nprofile.txt\",1,netsim.txt,48,jbm.txt\r,x\n",
       {"FILE:2: column \"profile\": the path holds a line feed (LF) at byte 1" + refused,
        "FILE:2: column \"jbm\": the path holds a carriage return (CR) at byte 8" + refused}},
      {"line ends in the name and a label",
       "\"a\r\nb\0\",profile.txt,1,netsim.txt,48,jbm.txt,\"x\ny\"\n"s,
       {}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, kHeader + c.row);
    EXPECT_EQ(loaded.ok, c.problems.empty()) << c.label;
    EXPECT_EQ(loaded.problems, c.problems) << c.label;
  }
  ScratchDir dir;
  const Loaded loaded =
      load(dir, kHeader + "\"a\r\nb\0\",profile.txt,1,netsim.txt,48,jbm.txt,\"x\ny\"\n"s);
  ASSERT_EQ(loaded.conditions.conditions.size(), 1u);
  EXPECT_EQ(loaded.conditions.conditions[0].name, "a\r\nb\0"s);
  EXPECT_EQ(loaded.conditions.conditions[0].labels, std::vector<std::string>{"x\ny"});
}

// Each problem is one line on standard error, and a name cannot send a
// terminal's escape sequences: control characters are written as the
// checker writes them in its warnings.
TEST(LoadConditions, WritesTheControlCharactersOfNamesAndPathsEscaped) {
  ScratchDir dir;
  const Loaded loaded = load(dir,
                             "profile,framesPerPacket,netsim,sid,jbm,\"x\ty\",\"x\ty\"\n"
                             "profile.txt,1,netsim.txt,48,jbm.txt,1,2\n");
  EXPECT_EQ(loaded.problems, std::vector<std::string>{"FILE:1: column \"x\\ty\" appears twice"});
  ScratchDir other;
  const Loaded missing = load(other,
                              "profile,framesPerPacket,netsim,sid,jbm\n"
                              "p\t\x1b[31mred\x7f.txt,1,netsim.txt,48,jbm.txt\n");
  EXPECT_EQ(missing.problems, std::vector<std::string>{
                                  "FILE:2: profile file not found: DIR/p\\t\\x1b[31mred\x7f.txt"});
}

}  // namespace
}  // namespace jbmcheck::campaign
