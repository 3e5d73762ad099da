#include "campaign/conditions/conditions.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "campaign/export/results_csv.h"
#include "campaign/records/visible_text.h"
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
  const auto scrub = [&](std::string& problem) {
    if (problem.compare(0, file.size(), file) == 0) problem.replace(0, file.size(), "FILE");
    const std::size_t folder = problem.find(dir.root().string());
    if (folder != std::string::npos) problem.replace(folder, dir.root().string().size(), "DIR");
  };
  for (std::string& problem : loaded.problems) scrub(problem);
  for (Condition& condition : loaded.conditions.conditions) {
    for (std::string& problem : condition.problems) scrub(problem);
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

// Each problem is one line on standard error, and a name can neither send a
// terminal's escape sequences nor reorder the line: control characters,
// bidirectional controls and the backslash are escaped as logText writes
// them, so that no two names read alike. A row keeps its problem's bytes.
TEST(LoadConditions, WritesTheControlCharactersOfNamesAndPathsEscaped) {
  ScratchDir dir;
  const Loaded loaded = load(dir,
                             "profile,framesPerPacket,netsim,sid,jbm,\"x\ty\",\"x\ty\"\n"
                             "profile.txt,1,netsim.txt,48,jbm.txt,1,2\n");
  EXPECT_EQ(loaded.problems, std::vector<std::string>{"FILE:1: column \"x\\ty\" appears twice"});
  const struct {
    const char* profile;
    const char* shown;
  } cases[] = {
      {"p\t\x1b[31mred\x7f.txt", "p\\t\\x1b[31mred\\u{007F}.txt"},
      {"p\\x1b.txt", "p\\\\x1b.txt"},
      {"fdp\xe2\x80\xae.txt", "fdp\\u{202E}.txt"},
      {"p\xff.txt", "p\\xff.txt"},
  };
  for (const auto& c : cases) {
    ScratchDir other;
    const Loaded missing = load(other, "profile,framesPerPacket,netsim,sid,jbm\n"s + c.profile +
                                           ",1,netsim.txt,48,jbm.txt\n");
    EXPECT_EQ(missing.problems,
              std::vector<std::string>{"FILE:2: profile file not found: DIR/"s + c.shown});
    ASSERT_EQ(missing.conditions.conditions.size(), 1u);
    EXPECT_EQ(missing.conditions.conditions[0].problems,
              std::vector<std::string>{"FILE:2: profile file not found: DIR/"s + c.profile});
  }
}

// A field of a row and the one problem it gives, if any.
struct FieldCase {
  const char* field;
  std::string problem;  // empty: taken
};

// Loads, for each case, a file of one row under kHeader: `before`, the
// field, `after`.
void expectFieldProblems(const std::string& before, const std::string& after,
                         const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, kHeader + before + c.field + after + "\n");
    EXPECT_EQ(loaded.problems,
              c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem})
        << c.field;
  }
}

// A framesPerPacket that the checker reads as neither 1 nor 2 ended that
// condition's run with "Unexpected framesPerPacket"; it is refused before
// anything runs. What the checker reads as 1 or 2 is taken, however written.
TEST(LoadConditions, RefusesAFramesPerPacketTheCheckerReadsAsNeither1Nor2) {
  const std::string takes = ": the checker takes 1 or 2";
  expectFieldProblems(
      "a,profile.txt,", ",netsim.txt,48,jbm.txt,x",
      {
          {"1", ""},
          {"2", ""},
          {" 2", ""},
          {"+1", ""},
          {"01", ""},
          {"2x", ""},
          {"1.5", ""},
          {"\"\t2\"", ""},
          {"3", "FILE:2: framesPerPacket \"3\"" + takes},
          {"0", "FILE:2: framesPerPacket \"0\"" + takes},
          {"abc", "FILE:2: framesPerPacket \"abc\" (read as 0)" + takes},
          {"", "FILE:2: framesPerPacket \"\" (read as 0)" + takes},
          {"x1", "FILE:2: framesPerPacket \"x1\" (read as 0)" + takes},
          {"-1", "FILE:2: framesPerPacket \"-1\" (read as 4294967295)" + takes},
          {"4294967297", "FILE:2: framesPerPacket \"4294967297\" (read as 2147483647)" + takes},
      });
}

// A SID size in bits that the checker refuses ("Invalid SID frame size
// specified") is refused before anything runs: the checker cuts the strtoul
// value to 16 bits and takes 8 to 56 in whole bytes. A SID argument that is
// no number is a file name, and the file must be there.
TEST(LoadConditions, RefusesASidSizeTheCheckerRefuses) {
  const std::string takes = ": the checker takes a SID size of 8 to 56 bits, a multiple of 8";
  expectFieldProblems("a,profile.txt,1,netsim.txt,", ",jbm.txt,x",
                      {
                          {"8", ""},
                          {"48", ""},
                          {"56", ""},
                          {" 48", ""},
                          {"+48", ""},
                          {"0056", ""},
                          {"65544", ""},  // 65536 + 8
                          {"0", "FILE:2: sid \"0\"" + takes},
                          {"7", "FILE:2: sid \"7\"" + takes},
                          {"50", "FILE:2: sid \"50\"" + takes},
                          {"57", "FILE:2: sid \"57\"" + takes},
                          {"64", "FILE:2: sid \"64\"" + takes},
                          {"", "FILE:2: sid \"\" (read as 0)" + takes},
                          {"-8", "FILE:2: sid \"-8\" (read as 65528)" + takes},
                          {"65536", "FILE:2: sid \"65536\" (read as 0)" + takes},
                          {"99999999999", "FILE:2: sid \"99999999999\" (read as 65535)" + takes},
                          {"48x", "FILE:2: sid file not found: DIR/48x"},
                          {"\"48 \"", "FILE:2: sid file not found: DIR/48 "},
                      });
}

// A missing required column names the header's column that comes close to
// it, if any: another case, other separators, the initials, a prefix, the
// words of a longer name, a slip of a key. A column is named for one missing
// column at most, the closest pair first.
TEST(LoadConditions, SuggestsACloseColumnForAMissingOne) {
  const std::string missing = "FILE:1: missing required column ";
  const struct {
    const char* header;
    std::vector<std::string> problems;
  } cases[] = {
      {"profile,fpp,netsim,sid,jbm", {missing + "\"framesPerPacket\"; did you mean \"fpp\"?"}},
      {"profile,FPP,netsim,sid,jbm", {missing + "\"framesPerPacket\"; did you mean \"FPP\"?"}},
      {"profile,FramesPerPacket,netsim,sid,jbm",
       {missing + "\"framesPerPacket\"; did you mean \"FramesPerPacket\"?"}},
      {"profile,frames_per_packet,netsim,sid,jbm",
       {missing + "\"framesPerPacket\"; did you mean \"frames_per_packet\"?"}},
      {"profile,frames,netsim,sid,jbm",
       {missing + "\"framesPerPacket\"; did you mean \"frames\"?"}},
      {"profile,framesPerPakcet,netsim,sid,jbm",
       {missing + "\"framesPerPacket\"; did you mean \"framesPerPakcet\"?"}},
      {"delayAndErrorProfile,framesPerPacket,netsim,sid,jbm",
       {missing + "\"profile\"; did you mean \"delayAndErrorProfile\"?"}},
      {"prof,framesPerPacket,netsim,sid,jbm", {missing + "\"profile\"; did you mean \"prof\"?"}},
      {"porfile,framesPerPacket,netsim,sid,jbm",
       {missing + "\"profile\"; did you mean \"porfile\"?"}},
      {"profile,framesPerPacket,netSimTraceFile,sid,jbm",
       {missing + "\"netsim\"; did you mean \"netSimTraceFile\"?"}},
      {"profile,framesPerPacket,netsm,sid,jbm", {missing + "\"netsim\"; did you mean \"netsm\"?"}},
      {"profile,framesPerPacket,netsim,SID,jbm", {missing + "\"sid\"; did you mean \"SID\"?"}},
      {"profile,framesPerPacket,netsim,sidSize,jbm",
       {missing + "\"sid\"; did you mean \"sidSize\"?"}},
      {"profile,framesPerPacket,netsim,sid,cut_jbm_trace",
       {missing + "\"jbm\"; did you mean \"cut_jbm_trace\"?"}},
      {"profile,framesPerPacket,netsim,sid,JBMTrace",
       {missing + "\"jbm\"; did you mean \"JBMTrace\"?"}},
      // The closest of two: another case before a longer name.
      {"profile,framesPerPacket,netsim,sid,jbmTrace,JBM",
       {missing + "\"jbm\"; did you mean \"JBM\"?"}},
      // One column for one missing column: the prefix of sid before the word of jbm.
      {"profile,framesPerPacket,netsim,Sid_Jbm",
       {missing + "\"sid\"; did you mean \"Sid_Jbm\"?", missing + "\"jbm\""}},
      {"prof,fpp,netsim,sid,jbm",
       {missing + "\"profile\"; did you mean \"prof\"?",
        missing + "\"framesPerPacket\"; did you mean \"fpp\"?"}},
      // Not close: two letters, a one-word name's initial, another word.
      {"profile,fp,ns,codec,jbm",
       {missing + "\"framesPerPacket\"", missing + "\"netsim\"", missing + "\"sid\""}},
      {"name,profile,framesPerPacket,netsim,sid", {missing + "\"jbm\""}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, c.header + "\n"s);
    EXPECT_EQ(loaded.problems, c.problems) << c.header;
    EXPECT_FALSE(loaded.conditions.rowsUsable) << c.header;
  }
}

// A file separated by ';' or tabs gave one "missing required column" line
// for each column, which did not say what was wrong.
TEST(LoadConditions, NamesAHeaderSeparatedByAnotherCharacter) {
  const std::string separated = " but no comma: the file must be comma-separated";
  const struct {
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {"profile;framesPerPacket;netsim;sid;jbm\nprofile.txt;1;netsim.txt;48;jbm.txt\n",
       {"FILE:1: the header holds ';'" + separated}},
      {"profile\tframesPerPacket\tnetsim\tsid\tjbm\n",
       {"FILE:1: the header holds a tab" + separated}},
      {"name\tprofile;framesPerPacket\n", {"FILE:1: the header holds a tab" + separated}},
      // A comma makes it a comma-separated header, whatever else it holds.
      {"profile;framesPerPacket,netsim,sid,jbm\n",
       {"FILE:1: missing required column \"profile\"; did you mean \"profile;framesPerPacket\"?",
        "FILE:1: missing required column \"framesPerPacket\""}},
      {"\"profile;x,y\"\n",
       {"FILE:1: missing required column \"profile\"; did you mean \"profile;x,y\"?",
        "FILE:1: missing required column \"framesPerPacket\"",
        "FILE:1: missing required column \"netsim\"", "FILE:1: missing required column \"sid\"",
        "FILE:1: missing required column \"jbm\""}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, c.text);
    EXPECT_EQ(loaded.problems, c.problems) << c.text;
    EXPECT_FALSE(loaded.conditions.rowsUsable) << c.text;
    EXPECT_TRUE(loaded.conditions.conditions.empty()) << c.text;
  }
}

// A label named as a column of results.csv gave that file two columns of one
// name, and a reader by header saw only one of them.
TEST(LoadConditions, RefusesALabelNamedAsAColumnOfResultsCsv) {
  const std::string row = "a,profile.txt,1,netsim.txt,48,jbm.txt,x\n";
  const std::string required[] = {"profile", "framesPerPacket", "netsim", "sid", "jbm"};
  for (const char* column : kResultsCsvColumns) {
    if (std::find(std::begin(required), std::end(required), column) != std::end(required)) {
      continue;  // a required column, never a label
    }
    ScratchDir dir;
    const Loaded loaded =
        load(dir, "name,profile,framesPerPacket,netsim,sid,jbm,"s + column + "\n" + row);
    EXPECT_EQ(loaded.problems,
              std::vector<std::string>{"FILE:1: column \""s + column +
                                       "\" is a column of results.csv; rename the label"})
        << column;
    EXPECT_FALSE(loaded.conditions.rowsUsable) << column;
  }
  for (const char* label : {"Notes", "note", "outcomes", "label"}) {
    ScratchDir dir;
    const Loaded loaded =
        load(dir, "name,profile,framesPerPacket,netsim,sid,jbm,"s + label + "\n" + row);
    EXPECT_TRUE(loaded.ok) << label;
    EXPECT_EQ(loaded.conditions.labelNames, std::vector<std::string>{label}) << label;
  }
}

// A folder of traces: a/{profile,netsim,jbm}.txt, then what `make` adds.
using MakeFiles = void (*)(const ScratchDir&);

Loaded loadIn(const ScratchDir& dir, MakeFiles make, const std::vector<std::string>& jbmTraces) {
  std::filesystem::create_directory(dir.path("a"));
  for (const char* input : {"a/profile.txt", "a/netsim.txt", "a/jbm.txt"}) dir.write(input, "1\n");
  if (make != nullptr) make(dir);
  std::string text = "profile,framesPerPacket,netsim,sid,jbm\n";
  for (const std::string& jbm : jbmTraces) text += "a/profile.txt,1,a/netsim.txt,48," + jbm + "\n";
  return load(dir, text);
}

const std::string kSamePlotFiles =
    " writes the same plot files as the condition of line 2 (a jbm trace of the same name in the "
    "same folder)";

// The checker writes its plot files beside the JBM trace, named after the
// path it is given: two conditions write the same ones when their traces
// have the same name in one folder, however the folder is written or reached.
// Two names of one trace (a symlink, a hard link) write two plots, so a
// condition may check one trace under two names.
TEST(LoadConditions, JudgesPlotCollisionsByTheFolderAndTheNameOfTheTrace) {
  const struct {
    const char* label;
    MakeFiles make;
    std::vector<std::string> jbmTraces;
    std::vector<std::string> problems;
  } cases[] = {
      {"the same trace twice", nullptr, {"a/jbm.txt", "a/jbm.txt"}, {"FILE:3:" + kSamePlotFiles}},
      {"one folder written two ways",
       nullptr,
       {"a/jbm.txt", "./a/../a//jbm.txt"},
       {"FILE:3:" + kSamePlotFiles}},
      {"one folder through a symlink",
       [](const ScratchDir& d) { std::filesystem::create_directory_symlink("a", d.path("link")); },
       {"a/jbm.txt", "link/jbm.txt"},
       {"FILE:3:" + kSamePlotFiles}},
      {"a symlinked copy under another name",
       [](const ScratchDir& d) {
         std::filesystem::create_symlink("jbm.txt", d.path("a/copy.txt"));
       },
       {"a/jbm.txt", "a/copy.txt"},
       {}},
      {"a hard link under another name",
       [](const ScratchDir& d) {
         std::filesystem::create_hard_link(d.path("a/jbm.txt"), d.path("a/copy.txt"));
       },
       {"a/jbm.txt", "a/copy.txt"},
       {}},
      {"a symlinked copy of the same name in another folder",
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d.path("b"));
         std::filesystem::create_symlink("../a/jbm.txt", d.path("b/jbm.txt"));
       },
       {"a/jbm.txt", "b/jbm.txt"},
       {}},
      {"two traces of one name in two folders",
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d.path("b"));
         d.write("b/jbm.txt", "2\n");
       },
       {"a/jbm.txt", "b/jbm.txt", "a/jbm.txt"},
       {"FILE:4:" + kSamePlotFiles}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = loadIn(dir, c.make, c.jbmTraces);
    EXPECT_EQ(loaded.problems, c.problems) << c.label;
  }
}

// A bind mount shows one folder under two paths, as a symlink does, but no
// path of it resolves to the other: the folders are compared by device and
// inode. Made in a user and mount namespace of a child (skipped where the
// system allows none).
TEST(LoadConditions, SeesOneFolderThroughABindMount) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("a"));
  std::filesystem::create_directory(dir.path("b"));
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(channel[0]);
    std::string out = "unavailable";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
        mount(dir.path("a").c_str(), dir.path("b").c_str(), nullptr, MS_BIND, nullptr) == 0) {
      out.clear();
      for (const std::string& problem : loadIn(dir, nullptr, {"a/jbm.txt", "b/jbm.txt"}).problems) {
        out += problem + "\n";
      }
    }
    const ssize_t written = write(channel[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (out == "unavailable") GTEST_SKIP() << "no user and mount namespace for a bind mount";
  EXPECT_EQ(out, "FILE:3:" + kSamePlotFiles + "\n");
}

// A condition whose plot file is an input of a condition, its own or
// another's, earlier or later: its run would write its plot over that input
// (or be refused by the checker, when it is its own).
TEST(LoadConditions, RefusesAConditionWhosePlotFileIsAnInput) {
  const struct {
    const char* label;
    MakeFiles make;
    std::string rows;
    std::vector<std::string> problems;
  } cases[] = {
      {"the trace of a later condition",
       [](const ScratchDir& d) { d.write("a/jbm.txt.delayCdfPlot.gnuplot.csv", "1\n"); },
       "a/profile.txt,1,a/netsim.txt,48,a/jbm.txt\n"
       "a/profile.txt,1,a/netsim.txt,48,a/jbm.txt.delayCdfPlot.gnuplot.csv\n",
       {"FILE:2: its plot data file DIR/a/jbm.txt.delayCdfPlot.gnuplot.csv is the jbm file of "
        "the condition of line 3"}},
      {"its own profile",
       [](const ScratchDir& d) { d.write("a/jbm.txt.delayCdfPlot.gnuplot.txt", "1\n"); },
       "a/jbm.txt.delayCdfPlot.gnuplot.txt,1,a/netsim.txt,48,a/jbm.txt\n",
       {"FILE:2: its plot script file DIR/a/jbm.txt.delayCdfPlot.gnuplot.txt is its own profile "
        "file"}},
      {"the image over an earlier condition's SID file",
       [](const ScratchDir& d) { d.write("a/jbm.txt.delayCdfPlot.png", "48\n"); },
       "a/profile.txt,1,a/netsim.txt,a/jbm.txt.delayCdfPlot.png,a/netsim.txt\n"
       "a/profile.txt,1,a/netsim.txt,48,a/jbm.txt\n",
       {"FILE:3: its plot image file DIR/a/jbm.txt.delayCdfPlot.png is the sid file of the "
        "condition of line 2"}},
      {"a symlink to an input in its place",
       [](const ScratchDir& d) {
         std::filesystem::create_symlink("profile.txt",
                                         d.path("a/jbm.txt.delayCdfPlot.gnuplot.csv"));
       },
       "a/profile.txt,1,a/netsim.txt,48,a/jbm.txt\n",
       {"FILE:2: its plot data file DIR/a/jbm.txt.delayCdfPlot.gnuplot.csv is its own profile "
        "file"}},
      {"a missing input in its place, through a symlinked folder",
       [](const ScratchDir& d) { std::filesystem::create_directory_symlink("a", d.path("link")); },
       "a/profile.txt,1,link/jbm.txt.delayCdfPlot.gnuplot.csv,48,a/jbm.txt\n",
       {"FILE:2: netsim file not found: DIR/link/jbm.txt.delayCdfPlot.gnuplot.csv",
        "FILE:2: its plot data file DIR/a/jbm.txt.delayCdfPlot.gnuplot.csv is its own netsim "
        "file"}},
      {"plot files that are no input",
       [](const ScratchDir& d) { d.write("a/jbm.txt.delayCdfPlot.gnuplot.csv", "old plot\n"); },
       "a/profile.txt,1,a/netsim.txt,48,a/jbm.txt\n",
       {}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("a"));
    for (const char* input : {"a/profile.txt", "a/netsim.txt", "a/jbm.txt"})
      dir.write(input, "1\n");
    c.make(dir);
    const Loaded loaded = load(dir, "profile,framesPerPacket,netsim,sid,jbm\n" + c.rows);
    EXPECT_EQ(loaded.problems, c.problems) << c.label;
  }
}

// With --keep-going the conditions without problems run: every data row is a
// condition at its position among the rows, whatever is refused, so that
// positions (and shards) are those of a run of the mended file, and each
// keeps its own problems.
TEST(LoadConditions, KeepsEveryRowWithItsPositionAndItsOwnProblems) {
  ScratchDir dir;
  dir.write("jbm2.txt", "1\n");
  const Loaded loaded = load(dir,
                             "profile,framesPerPacket,netsim,sid,jbm,name,label\n"
                             "profile.txt,1,netsim.txt,48,jbm.txt,first,x\n"
                             "profile.txt,3,netsim.txt,50,jbm.txt,second,\"two\nlines\"\n"
                             "\n"
                             "profile.txt,1\n"
                             "profile.txt,2,netsim.txt,56,jbm2.txt,,y,extra\n"
                             "p\x1b.txt,2,netsim.txt,8,jbm2.txt,,z\n"
                             "profile.txt,2,netsim.txt,16,jbm2.txt,last,\n");
  EXPECT_FALSE(loaded.ok);
  EXPECT_TRUE(loaded.conditions.rowsUsable);
  const struct {
    std::size_t line;
    const char* name;
    std::vector<std::string> labels;
    std::string jbm;
    std::vector<std::string> problems;
  } expected[] = {
      {2, "first", {"x"}, "DIR/jbm.txt", {}},
      {3,
       "second",
       {"two\nlines"},
       "DIR/jbm.txt",
       {"FILE:3: framesPerPacket \"3\": the checker takes 1 or 2",
        "FILE:3: sid \"50\": the checker takes a SID size of 8 to 56 bits, a multiple of 8",
        "FILE:3:" + kSamePlotFiles}},
      {6, "line 6", {""}, "", {"FILE:6: row has 2 fields, the header 7"}},
      {7, "jbm2.txt", {"y"}, "DIR/jbm2.txt", {"FILE:7: row has 8 fields, the header 7"}},
      {8, "jbm2.txt", {"z"}, "DIR/jbm2.txt", {"FILE:8: profile file not found: DIR/p\x1b.txt"}},
      // A row of the wrong length writes no plot.
      {9,
       "last",
       {""},
       "DIR/jbm2.txt",
       {"FILE:9: writes the same plot files as the condition of line 8 (a jbm trace of the same "
        "name in the same folder)"}},
  };
  const std::vector<Condition>& conditions = loaded.conditions.conditions;
  ASSERT_EQ(conditions.size(), std::size(expected));
  std::vector<std::string> allProblems;
  const std::string root = dir.root().string();
  for (std::size_t k = 0; k < conditions.size(); ++k) {
    const Condition& condition = conditions[k];
    EXPECT_EQ(condition.position, k);
    EXPECT_EQ(condition.line, expected[k].line) << k;
    std::string name = condition.name;
    if (name.compare(0, root.size(), root) == 0) name.replace(0, root.size(), "DIR");
    EXPECT_EQ(name, expected[k].name) << k;
    EXPECT_EQ(condition.labels, expected[k].labels) << k;
    std::string jbm = condition.jbm;
    if (jbm.compare(0, root.size(), root) == 0) jbm.replace(0, root.size(), "DIR");
    EXPECT_EQ(jbm, expected[k].jbm) << k;
    EXPECT_EQ(condition.problems, expected[k].problems) << k;
    // A row keeps its problems' bytes; standard error has them escaped.
    for (const std::string& problem : condition.problems) allProblems.push_back(logText(problem));
  }
  // The row too short for its arguments keeps those it holds.
  EXPECT_EQ(conditions[2].given, (CheckerArguments{"profile.txt", "1", "", "", ""}));
  EXPECT_EQ(conditions[2].profile, root + "/profile.txt");
  EXPECT_EQ(loaded.problems, allProblems);
}

// Where the rows cannot be told apart or read, none can run: a file that
// cannot be opened, a header with a problem or that is itself no CSV.
TEST(LoadConditions, SaysWhenNoRowCanBeUsed) {
  ScratchDir dir;
  Conditions conditions;
  std::vector<std::string> problems;
  EXPECT_FALSE(loadConditions(dir.path("none.csv"), conditions, problems));
  EXPECT_FALSE(conditions.rowsUsable);
  EXPECT_EQ(problems, std::vector<std::string>{dir.path("none.csv") + ": cannot be opened"});

  const Loaded header = load(dir,
                             "profile,framesPerPacket,netsim,sid,jbm,jbm\n"
                             "profile.txt,1,netsim.txt,48,jbm.txt,x\n");
  EXPECT_FALSE(header.conditions.rowsUsable);
  EXPECT_TRUE(header.conditions.conditions.empty());
  EXPECT_EQ(header.problems, std::vector<std::string>{"FILE:1: column \"jbm\" appears twice"});

  const Loaded malformedHeader = load(dir,
                                      "profile,framesPerPacket,netsim,sid,\"jbm\n"
                                      "profile.txt,1,netsim.txt,48,jbm.txt\n");
  EXPECT_FALSE(malformedHeader.conditions.rowsUsable);
  EXPECT_TRUE(malformedHeader.conditions.conditions.empty());
  EXPECT_EQ(malformedHeader.problems,
            std::vector<std::string>{"FILE:1: a quoted field without its closing quote"});

  const Loaded fine = load(dir, "profile,framesPerPacket,netsim,sid,jbm\n");
  EXPECT_TRUE(fine.ok);
  EXPECT_TRUE(fine.conditions.rowsUsable);
  EXPECT_TRUE(fine.conditions.conditions.empty());
}

// A malformed record after the header leaves the rows before it where they
// are: they keep their positions and run under --keep-going, and the record
// is one more row, refused, named by the line of its fault. What follows it
// is not read (an unclosed quote takes the rest of the file).
TEST(LoadConditions, KeepsTheRowsBeforeAMalformedRecordAndRefusesTheRecord) {
  const std::string header = "profile,framesPerPacket,netsim,sid,jbm,name\n";
  const std::string row = "profile.txt,1,netsim.txt,48,jbm.txt,";
  const struct {
    std::string rows;
    std::size_t sound;  // the rows before the malformed record
    std::size_t line;
    const char* problem;
  } cases[] = {
      {row + "one\n" + row + "\"two\n", 1, 3, "a quoted field without its closing quote"},
      {"\"" + row + "one\n", 0, 2, "a quoted field without its closing quote"},
      {row + "one\n\n" + row + "\"t\"wo\n" + row + "three\n", 1, 4, "text after a closing quote"},
      {row + "one\n" + row + "t\"wo\n" + row + "\"three\n", 1, 3,
       "a quote inside an unquoted field"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, header + c.rows);
    EXPECT_FALSE(loaded.ok) << c.rows;
    EXPECT_TRUE(loaded.conditions.rowsUsable) << c.rows;
    const std::vector<Condition>& conditions = loaded.conditions.conditions;
    ASSERT_EQ(conditions.size(), c.sound + 1) << c.rows;
    for (std::size_t k = 0; k < c.sound; ++k) {
      EXPECT_TRUE(conditions[k].problems.empty()) << c.rows;
      EXPECT_EQ(conditions[k].position, k);
    }
    const Condition& malformed = conditions.back();
    EXPECT_EQ(malformed.position, c.sound) << c.rows;
    EXPECT_EQ(malformed.line, c.line) << c.rows;
    EXPECT_EQ(malformed.name, "line " + std::to_string(c.line)) << c.rows;
    const std::string problem = "FILE:" + std::to_string(c.line) + ": " + c.problem;
    EXPECT_EQ(malformed.problems, std::vector<std::string>{problem}) << c.rows;
    EXPECT_EQ(loaded.problems, std::vector<std::string>{problem}) << c.rows;
  }
}

// A name or a label goes into every output and every line of the campaign:
// a field longer than kMaxFieldBytes is refused, the row named by its line
// and the field left out of it; a column name that long refuses the header.
TEST(LoadConditions, RefusesAFieldLongerThanTheMost) {
  const std::string longest(kMaxFieldBytes, 'n');
  const std::string over(kMaxFieldBytes + 1, 'n');
  const std::string most = std::to_string(kMaxFieldBytes);
  const std::string tooLong =
      std::to_string(kMaxFieldBytes + 1) + " bytes; a field holds at most " + most;
  const struct {
    std::string row;
    std::string name;
    std::vector<std::string> labels;
    std::vector<std::string> problems;
  } cases[] = {
      {longest + ",profile.txt,1,netsim.txt,48,jbm.txt,x", longest, {"x"}, {}},
      {over + ",profile.txt,1,netsim.txt,48,jbm.txt,x",
       "line 2",
       {"x"},
       {"FILE:2: column \"name\": " + tooLong}},
      {"a,profile.txt,1,netsim.txt,48,jbm.txt," + over,
       "a",
       {""},
       {"FILE:2: column \"label\": " + tooLong}},
      {",profile.txt,1,netsim.txt,48," + over + ",x",
       "line 2",
       {"x"},
       {"FILE:2: column \"jbm\": " + tooLong}},
      {over + ",profile.txt,1,netsim.txt,48,jbm.txt,x," + over,
       "line 2",
       {"x"},
       {"FILE:2: column \"name\": " + tooLong, "FILE:2: field 8: " + tooLong}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Loaded loaded = load(dir, kHeader + c.row + "\n");
    const std::string shown = c.row.substr(0, 40);
    EXPECT_EQ(loaded.problems, c.problems) << shown;
    ASSERT_EQ(loaded.conditions.conditions.size(), 1u) << shown;
    const Condition& condition = loaded.conditions.conditions[0];
    EXPECT_EQ(condition.name, c.name) << shown;
    EXPECT_EQ(condition.labels, c.labels) << shown;
    EXPECT_EQ(condition.problems, c.problems) << shown;
    EXPECT_TRUE(loaded.conditions.rowsUsable) << shown;
    if (!c.problems.empty()) {
      EXPECT_TRUE(condition.given.jbm.size() <= kMaxFieldBytes) << shown;
    }
  }
  ScratchDir dir;
  const Loaded header = load(dir, "profile,framesPerPacket,netsim,sid,jbm," + over + "\n" +
                                      "profile.txt,1,netsim.txt,48,jbm.txt,x\n");
  EXPECT_FALSE(header.conditions.rowsUsable);
  EXPECT_EQ(header.problems, std::vector<std::string>{"FILE:1: column 6: its name is " + tooLong});
}

}  // namespace
}  // namespace jbmcheck::campaign
