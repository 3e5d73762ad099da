// The campaign run with real children: a shell script stands in for the
// checker and for this program's --diagnose, each condition's JBM trace
// naming what the script prints and how it ends, and an observer of the
// test's own records what the run tells it, in order.
#include "campaign/run/campaign_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_json.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

// As the checker (-v PROFILE FPP NETSIM SID JBM) and as --diagnose (--diagnose
// -- PROFILE FPP NETSIM SID JBM): prints JBM.check.out or JBM.diagnose.out,
// writes the checker's plot data from JBM.check.plot, and ends as
// JBM.check.end or JBM.diagnose.end says: a status, "kill" or "sleep".
constexpr const char* kStandIn = R"(#!/bin/sh
if [ "$1" = --diagnose ]; then jbm=$7; what=diagnose; else jbm=$6; what=check; fi
if [ -f "$jbm.$what.plot" ]; then cp "$jbm.$what.plot" "$jbm.delayCdfPlot.gnuplot.csv"; fi
if [ -f "$jbm.$what.out" ]; then cat "$jbm.$what.out"; fi
end=$(cat "$jbm.$what.end")
case $end in
  kill) kill -9 $$ ;;
  sleep) exec sleep 30 ;;
  *) echo "ended with $end" >&2; exit "$end" ;;
esac
)";

const char kPassingOutput[] =
    "statistics:\n"
    "  delay values: CuT=1917  Ref=2000\n"
    "  CuT delay:    min=0.7ms  max=51.7ms  minDiffToReq=24.3ms\n"
    "  CuT JICO:     inserted=56.0 removed=56.0 late=9\n"
    "  CuT JICO:     0.100000%\n"
    "result:\n"
    "  delay criteria: passed\n"
    "  jico  criteria: passed\n"
    "p.txt;1;j.txt;24.3;0.100000;1\n";

// The stand-in, and conditions whose ends the test sets.
class Bench {
 public:
  Bench() {
    settings.checker = dir_.write("checker", kStandIn);
    chmod(settings.checker.c_str(), 0755);
    settings.self = settings.checker;
    settings.jobs = 1;  // one run at a time: the callbacks in the conditions' order
  }

  // A condition whose checker's run and diagnostics end as `checkEnd` and
  // `diagnoseEnd` say; with `passes`, its run prints the passing output and
  // plot data, and its diagnostics agree with them and add a note.
  void add(const std::string& name, const std::string& checkEnd, bool passes = false,
           const std::string& diagnoseEnd = "0") {
    Condition c;
    c.position = conditions.size();
    c.name = name;
    c.profile = dir_.write(name + ".profile", "profile of " + name + "\n");
    c.framesPerPacket = "1";
    c.netsim = dir_.write(name + ".netsim", "netsim\n");
    c.sid = "48";
    c.jbm = dir_.write(name + ".jbm", "jbm\n");
    c.given = {c.profile, "1", c.netsim, "48", c.jbm};
    dir_.write(name + ".jbm.check.end", checkEnd);
    dir_.write(name + ".jbm.diagnose.end", diagnoseEnd);
    if (passes) {
      dir_.write(name + ".jbm.check.out", kPassingOutput);
      dir_.write(name + ".jbm.check.plot", "0.0;5.7;61.0\n50.0;20.5;95.25\n");
      Diagnostics d;
      d.reserveText = "24.3";
      d.jicoRateText = "0.100000";
      d.jico.inserted = d.jico.removed = 56.0;
      d.jico.late = 9.0;
      d.timeline.buckets.resize(3);
      dir_.write(name + ".jbm.diagnose.out",
                 renderDiagnosticsJson(d, {{NoteKind::shortProfile, "holds 10 values"}}));
    }
    conditions.push_back(c);
  }

  // A condition the conditions-file check refused.
  void addRefused(const std::string& name) {
    Condition c;
    c.position = conditions.size();
    c.name = name;
    c.problems = {"c.csv:2: a problem", "c.csv:2: another"};
    conditions.push_back(c);
  }

  std::string path(const std::string& name) const { return dir_.path(name); }

  CampaignRunSettings settings;
  std::vector<Condition> conditions;

 private:
  ScratchDir dir_;
};

// Records each callback as a line, conditionDone's apart with the number of
// lines before it: they come from other threads.
class Recorder final : public CampaignObserver {
 public:
  void runsLimited(std::size_t, std::size_t) override { note(kNone, "limited"); }
  void runEnded(std::size_t k, const ConditionResult& r, const std::string& plotText) override {
    note(k, "ran " + std::to_string(k) + " " + outcomeWord(r.outcome) + " " + r.status +
                (plotText.empty() ? "" : " plot"));
  }
  void diagnosticsStarting(std::size_t count) override {
    note(kNone, "diagnostics " + std::to_string(count));
  }
  void diagnosticsEnded(std::size_t k, const ConditionResult& r, std::size_t firstNewNote,
                        const std::string& copy) override {
    note(k, "diagnosed " + std::to_string(k) + (r.diagnostics ? " notes from " : " error ") +
                (r.diagnostics ? std::to_string(firstNewNote) : r.diagnosticsError) +
                (copy.empty() ? "" : " copy"));
  }
  void conditionDone(std::size_t k, ConditionResult& r) override {
    std::string inputs;
    for (const InputFile& input : r.inputs) {
      inputs += " " + input.argument + (input.sha256.size() == 64 ? "" : " unhashed");
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    done[k].push_back({linesAbout[k], inputs,
                       r.hasPlot && r.plot.empty() ? "plot freed"
                       : r.hasPlot                 ? "plot rows"
                                                   : "no plot"});
  }
  void tick() override {
    ++ticks;
    if (onTick) onTick();
  }
  void finishing() override { note(kNone, "finishing"); }

  struct Done {
    std::size_t linesBefore;  // the lines about its condition before it
    std::string inputs;
    std::string plot;
  };
  std::vector<std::string> lines;
  std::map<std::size_t, std::size_t> linesAbout;  // per condition
  std::map<std::size_t, std::vector<Done>> done;
  std::size_t ticks = 0;
  std::function<void()> onTick;

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};

  // Notes `line`, about condition `k` unless that is kNone.
  void note(std::size_t k, const std::string& line) {
    const std::lock_guard<std::mutex> hold(mutex_);
    lines.push_back(line);
    if (k != kNone) ++linesAbout[k];
  }

  std::mutex mutex_;
};

TEST(RunCampaign, TellsTheObserverEachRunThenEachDiagnosticsThenHandsEachConditionOn) {
  Bench bench;
  bench.addRefused("refused");
  bench.add("passes", "0", true);
  bench.add("fails-to-explain", "0", true, "3");
  bench.add("crashes", "kill");
  Recorder recorder;
  std::vector<ConditionResult> results;
  std::string error;
  EXPECT_EQ(runCampaign(bench.conditions, bench.settings, results, recorder, error),
            CampaignEnd::finished)
      << error;
  const std::vector<std::string> expected = {
      "ran 0 error refused",
      "ran 1 passed 0 plot",
      "ran 2 passed 0 plot",
      "ran 3 error signal 9",
      "diagnostics 2",
      "diagnosed 1 notes from 0 copy",
      "diagnosed 2 error the diagnostics could not be made: ended with 3",
      "finishing",
  };
  EXPECT_EQ(recorder.lines, expected);
  EXPECT_GE(recorder.ticks, 3u) << "a tick after each run and each diagnostics";
  // Each condition once, after all else about it, its inputs hashed; the
  // plot rows of one that waited for its diagnostics were freed meanwhile.
  const std::map<std::size_t, std::string> plots = {
      {0, "no plot"}, {1, "plot freed"}, {2, "plot freed"}, {3, "no plot"}};
  for (std::size_t k = 0; k < bench.conditions.size(); ++k) {
    ASSERT_EQ(recorder.done[k].size(), 1u) << k;
    const Recorder::Done& done = recorder.done[k].front();
    EXPECT_EQ(done.linesBefore, recorder.linesAbout[k]) << k << ": handed on before its last line";
    EXPECT_EQ(done.inputs, k == 0 ? "" : " profile netsim jbm") << k;
    EXPECT_EQ(done.plot, plots.at(k)) << k;
  }
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].message, "c.csv:2: a problem; c.csv:2: another");
  EXPECT_TRUE(isRefused(results[0]));
  ASSERT_TRUE(results[1].diagnostics);
  EXPECT_TRUE(results[1].diagnostics->timeline.buckets.empty()) << "freed once handed on";
  ASSERT_EQ(results[1].notes.size(), 1u);
  EXPECT_EQ(results[1].notes[0].kind, NoteKind::shortProfile);
  EXPECT_FALSE(results[2].diagnostics);
  for (const ConditionResult& result : results) EXPECT_TRUE(result.plot.empty()) << result.name;
}

TEST(RunCampaign, WithoutDiagnosticsHandsEachConditionOnAsItsRunEnds) {
  Bench bench;
  bench.add("passes", "0", true);
  bench.add("ends-with-255", "255");
  bench.settings.diagnostics = false;
  Recorder recorder;
  std::vector<ConditionResult> results;
  std::string error;
  EXPECT_EQ(runCampaign(bench.conditions, bench.settings, results, recorder, error),
            CampaignEnd::finished);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"ran 0 passed 0 plot", "ran 1 error 255",
                                                      "diagnostics 0", "finishing"}));
  ASSERT_EQ(recorder.done[0].size(), 1u);
  EXPECT_EQ(recorder.done[0].front().plot, "plot rows");
  EXPECT_EQ(recorder.done[1].size(), 1u);
}

TEST(RunCampaign, MakesAConditionWhoseRunCannotStartAnError) {
  Bench bench;
  bench.add("a", "0", true);
  bench.add("b", "0", true);
  bench.settings.checker = bench.path("no-such-checker");
  Recorder recorder;
  std::vector<ConditionResult> results;
  std::string error;
  EXPECT_EQ(runCampaign(bench.conditions, bench.settings, results, recorder, error),
            CampaignEnd::finished);
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"ran 0 error not started", "ran 1 error not started",
                                      "diagnostics 0", "finishing"}));
  EXPECT_EQ(results[0].message, bench.path("no-such-checker") + ": No such file or directory");
  // Nor can this program's own file start for the diagnostics.
  bench.settings.checker = bench.path("checker");
  bench.settings.self = bench.path("no-such-self");
  Recorder second;
  EXPECT_EQ(runCampaign(bench.conditions, bench.settings, results, second, error),
            CampaignEnd::finished);
  EXPECT_EQ(second.lines[3], "diagnosed 0 error the diagnostics could not be made: " +
                                 bench.path("no-such-self") + ": No such file or directory");
  EXPECT_EQ(second.done.size(), 2u);
}

// Runs `body` in a process of its own and returns its exit status: an
// interrupt is for good in the process that gets it.
int statusInAProcessOfItsOwn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RunCampaign, AnInterruptEndsTheRunsGoingAndReportsNone) {
  Bench bench;
  bench.addRefused("refused");
  bench.add("hangs", "sleep");
  bench.add("never-starts", "0", true);
  const std::string log = bench.path("log");
  const int status = statusInAProcessOfItsOwn([&] {
    Recorder recorder;
    recorder.onTick = [] { raise(SIGINT); };
    std::vector<ConditionResult> results;
    std::string error;
    const CampaignEnd end = runCampaign(bench.conditions, bench.settings, results, recorder, error);
    std::string text;
    for (const std::string& line : recorder.lines) text += line + "\n";
    for (const auto& [k, done] : recorder.done) {
      text += "done " + std::to_string(k) + " x" + std::to_string(done.size()) + "\n";
    }
    FILE* out = std::fopen(log.c_str(), "w");
    if (out == nullptr) return 2;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return end == CampaignEnd::interrupted ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "not ended as interrupted";
  EXPECT_EQ(testing_support::readFile(log), "ran 0 error refused\ndone 0 x1\n");
}

}  // namespace
}  // namespace jbmcheck::campaign
