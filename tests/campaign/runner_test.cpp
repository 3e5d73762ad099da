// The process runner with real children: how each way a child ends is
// reported, and that output is captured whole and kept apart per run.
#include "campaign/runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

using Command = std::vector<std::string>;

// Runs `commands` and returns each one's output, by index. Counts the
// ticks in `ticks` and how often a command was reported in `reports`.
std::vector<RunOutput> runEach(const std::vector<Command>& commands, RunnerSettings settings,
                               std::size_t* ticks = nullptr) {
  std::vector<RunOutput> outputs(commands.size());
  std::vector<int> reports(commands.size(), 0);
  std::size_t tickCount = 0;
  EXPECT_TRUE(runAll(
      commands, settings,
      [&](std::size_t k, RunOutput& output) {
        outputs[k] = output;
        ++reports[k];
      },
      [&] { ++tickCount; }));
  for (std::size_t k = 0; k < commands.size(); ++k) {
    EXPECT_EQ(reports[k], 1) << "command " << k << " reported " << reports[k] << " times";
  }
  if (ticks != nullptr) *ticks = tickCount;
  return outputs;
}

RunOutput runOne(const Command& command, double timeoutSeconds = 0.0,
                 std::size_t* ticks = nullptr) {
  RunnerSettings settings;
  settings.timeoutSeconds = timeoutSeconds;
  return runEach({command}, settings, ticks).front();
}

Command shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(RunAll, CapturesTheOutputsAndTheStatusOfAnExit) {
  const RunOutput run = runOne(shell("printf 'out\\nput'; echo err >&2; exit 3"));
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.startError, "");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, "out\nput");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_GT(run.seconds, 0.0);
}

TEST(RunAll, GivesTheChildNothingOnStandardInput) {
  // With the campaign's own standard input, cat would wait for a terminal.
  const RunOutput run = runOne({"/bin/cat"}, 10.0);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(run.timedOut);
}

TEST(RunAll, ReportsAChildKilledByASignal) {
  // A campaign started with these ignored (nohup) or blocked still has
  // children that an interrupt ends.
  sigset_t blocked;
  sigset_t old;
  sigemptyset(&blocked);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signalNumber, SIG_IGN);
    sigaddset(&blocked, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &blocked, &old);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const RunOutput run =
        runOne(shell("echo before; kill -" + std::to_string(signalNumber) + " $$; echo after"));
    EXPECT_TRUE(run.started) << signalNumber;
    EXPECT_FALSE(run.exited) << signalNumber;
    EXPECT_EQ(run.signal, signalNumber);
    EXPECT_FALSE(run.timedOut) << signalNumber;
    EXPECT_EQ(run.out, "before\n") << signalNumber;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, SIG_DFL);
}

TEST(RunAll, ReportsAProgramThatDoesNotExistAsNotStarted) {
  for (const char* program : {"/nonexistent/jbmcheck", "jbmcheck-no-such-program-on-path"}) {
    const RunOutput run = runOne({program, "-v"});
    EXPECT_FALSE(run.started) << program;
    EXPECT_EQ(run.startError, std::string(program) + ": No such file or directory");
    EXPECT_FALSE(run.exited) << program;
    EXPECT_EQ(run.out, "") << program;
  }
}

TEST(RunAll, KillsAChildThatOutlivesItsTimeout) {
  std::size_t ticks = 0;
  const RunOutput run = runOne({"/bin/sleep", "30"}, 0.2, &ticks);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_GE(run.seconds, 0.2);
  EXPECT_LT(run.seconds, 30.0) << "the child ran to its end";
  EXPECT_GE(ticks, 1u) << "no tick while the child ran";
}

// True when process `pid` has ended (gone, or a zombie waiting for its
// parent), within a few seconds.
bool endsSoon(pid_t pid) {
  for (int k = 0; k < 200; ++k) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    if (!stat || paren == std::string::npos || text.compare(paren, 3, ") Z") == 0) return true;
    usleep(10000);
  }
  return false;
}

TEST(RunAll, KillsWhatATimedOutChildStartedThatHoldsItsOutput) {
  // The shell's own child keeps the pipes open after the shell is killed.
  const RunOutput run = runOne(shell("/bin/sleep 30 & echo $!; wait"), 0.2);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_LT(run.seconds, 30.0) << "waited for the output to close";
  const pid_t started = static_cast<pid_t>(std::atol(run.out.c_str()));
  ASSERT_GT(started, 0) << run.out;
  EXPECT_TRUE(endsSoon(started)) << "the timed-out child's own child still runs";
}

TEST(RunAll, CapturesMuchOutputOnBothStreamsAtOnce) {
  // More than a pipe holds on each stream: neither may block the other.
  const RunOutput run =
      runOne(shell("head -c 1000000 /dev/zero | tr '\\0' o; head -c 700000 /dev/zero | tr '\\0' e "
                   ">&2; head -c 300000 /dev/zero | tr '\\0' o"));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, std::string(1300000, 'o'));
  EXPECT_EQ(run.err, std::string(700000, 'e'));
}

TEST(RunAll, ReportsEveryCommandOnceWithItsOwnOutputWhateverRunsAtOnce) {
  std::vector<Command> commands;
  for (int k = 0; k < 8; ++k) {
    // Later commands end sooner, so that they end out of order.
    commands.push_back(k == 5 ? Command{"/nonexistent/x"}
                              : shell("sleep 0.0" + std::to_string(7 - k) + "; echo " +
                                      std::to_string(k) + "; exit " + std::to_string(k)));
  }
  for (const std::size_t jobs : {1u, 3u, 20u}) {
    RunnerSettings settings;
    settings.jobs = jobs;
    const std::vector<RunOutput> outputs = runEach(commands, settings);
    for (std::size_t k = 0; k < commands.size(); ++k) {
      if (k == 5) {
        EXPECT_FALSE(outputs[k].started) << jobs;
        continue;
      }
      EXPECT_EQ(outputs[k].out, std::to_string(k) + "\n") << jobs << " jobs, command " << k;
      EXPECT_EQ(outputs[k].exitStatus, static_cast<int>(k)) << jobs << " jobs, command " << k;
    }
  }
}

TEST(RunAll, RunsNothingForNoCommands) { EXPECT_TRUE(runEach({}, RunnerSettings{}).empty()); }

}  // namespace
}  // namespace jbmcheck::campaign
