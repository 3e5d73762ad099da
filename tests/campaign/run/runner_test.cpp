// The process runner with real children: how each way a child ends is
// reported, and that output is captured whole and kept apart per run.
#include "campaign/run/runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
  std::string error;
  EXPECT_EQ(runAll(
                commands, settings,
                [&](std::size_t k, RunOutput& output) {
                  outputs[k] = output;
                  ++reports[k];
                },
                [&] { ++tickCount; }, error),
            RunEnd::allRun);
  EXPECT_EQ(error, "");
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
  settings.graceSeconds = 0.5;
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

TEST(RunAll, EndsAChildThatOutlivesItsTimeout) {
  std::size_t ticks = 0;
  const RunOutput run = runOne({"/bin/sleep", "30"}, 0.2, &ticks);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGTERM);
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

TEST(RunAll, EndsWhatATimedOutChildStartedThatHoldsItsOutput) {
  // The shell's own child keeps the pipes open after the shell is killed.
  const RunOutput run = runOne(shell("/bin/sleep 30 & echo $!; wait"), 0.2);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_LT(run.seconds, 30.0) << "waited for the output to close";
  const pid_t started = static_cast<pid_t>(std::atol(run.out.c_str()));
  ASSERT_GT(started, 0) << run.out;
  EXPECT_TRUE(endsSoon(started)) << "the timed-out child's own child still runs";
}

TEST(RunAll, CapturesMuchOutputOnBothStreamsAtOnce) {
  // More than a pipe holds on each stream: neither may block the other.
  RunnerSettings settings;
  settings.keptBytes = 2000000;
  const RunOutput run =
      runEach(
          {shell("head -c 1000000 /dev/zero | tr '\\0' o; head -c 700000 /dev/zero | tr '\\0' e "
                 ">&2; head -c 300000 /dev/zero | tr '\\0' o")},
          settings)
          .front();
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

TEST(RunAll, AsksATimedOutChildToEndSoThatItsCleanUpRuns) {
  // The checker removes the temporaries of its plot files on SIGTERM; a
  // SIGKILL at once left them beside the traces.
  RunnerSettings settings;
  settings.timeoutSeconds = 0.5;  // time for the shell to set its trap
  settings.graceSeconds = 10.0;
  const RunOutput run =
      runEach({shell("trap 'echo cleaned up; exit 7' TERM; /bin/sleep 30 & wait")}, settings)
          .front();
  EXPECT_TRUE(run.timedOut);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 7);
  EXPECT_EQ(run.out, "cleaned up\n");
  EXPECT_LT(run.seconds, 10.0) << "waited for the grace to pass";
}

TEST(RunAll, KillsATimedOutChildThatOutlivesTheGrace) {
  RunnerSettings settings;
  settings.timeoutSeconds = 0.5;  // time for the shell to set its trap
  settings.graceSeconds = 0.3;
  const RunOutput run = runEach({shell("trap '' TERM; /bin/sleep 30")}, settings).front();
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_GE(run.seconds, 0.8) << "killed before the grace passed";
  EXPECT_LT(run.seconds, 30.0) << "the child ran to its end";
}

// Ends process `pid` where endsSoon failed, so that a failing test leaves
// nothing running.
void killLeftOver(pid_t pid) {
  if (pid > 0) kill(pid, SIGKILL);
}

TEST(RunAll, EndsWhatAChildLeftRunningAndKeepsItsStatus) {
  // A wrapper of the checker whose background child kept the output open made
  // a finished run a timeout, its status lost; one whose child let the output
  // go left that child running.
  const struct {
    const char* label;
    const char* script;  // prints the pid of what it leaves running
    int status;
  } cases[] = {
      {"a child that holds the output", "/bin/sleep 30 & echo $!; exit 4", 4},
      {"a child that let the output go", "/bin/sleep 30 >/dev/null 2>&1 & echo $!", 0},
      {"a child that holds the output and ignores SIGTERM",
       "(trap '' TERM; exec /bin/sleep 30) & echo $!; exit 5", 5},
  };
  for (const auto& c : cases) {
    RunnerSettings settings;
    settings.timeoutSeconds = 10.0;
    settings.graceSeconds = 0.3;
    const auto before = std::chrono::steady_clock::now();
    const RunOutput run = runEach({shell(c.script)}, settings).front();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE(run.timedOut) << c.label;
    EXPECT_TRUE(run.exited) << c.label;
    EXPECT_EQ(run.exitStatus, c.status) << c.label;
    EXPECT_LT(run.seconds, 5.0) << c.label;
    EXPECT_LT(took, 5.0) << c.label << ": waited for the output to close";
    const pid_t left = static_cast<pid_t>(std::atol(run.out.c_str()));
    ASSERT_GT(left, 0) << c.label << ": " << run.out;
    EXPECT_TRUE(endsSoon(left)) << c.label << ": what the child left still runs";
    killLeftOver(left);
  }
}

std::string endOf(const std::string& text) {
  return text.substr(text.size() - std::min<std::size_t>(text.size(), 30));
}

TEST(RunAll, KeepsTheStartOfEachStreamUpToWholeLinesAndCountsTheRest) {
  std::string lines;
  for (int k = 1; k <= 100000; ++k) lines += std::to_string(k) + "\n";
  const std::string keptLines = lines.substr(0, lines.rfind('\n', 999) + 1);
  const struct {
    const char* label;
    std::string script;
    std::string out;
  } cases[] = {
      {"no more than is kept", "head -c 1000 /dev/zero | tr '\\0' o", std::string(1000, 'o')},
      {"one byte more, no line end", "head -c 1001 /dev/zero | tr '\\0' o",
       std::string(1000, 'o') + "\n... 1 more byte not kept\n"},
      {"a long line", "head -c 1000000 /dev/zero | tr '\\0' o",
       std::string(1000, 'o') + "\n... 999000 more bytes not kept\n"},
      {"many lines", "seq 1 100000",
       keptLines + "... " + std::to_string(lines.size() - keptLines.size()) +
           " more bytes not kept\n"},
  };
  for (const auto& c : cases) {
    RunnerSettings settings;
    settings.keptBytes = 1000;
    // The same on standard error, and each stream cut on its own.
    const RunOutput run = runEach({shell(c.script + "; (" + c.script + ") >&2")}, settings).front();
    EXPECT_TRUE(run.exited) << c.label;
    EXPECT_EQ(run.out.size(), c.out.size()) << c.label;
    EXPECT_TRUE(run.out == c.out) << c.label << ": ends with " << endOf(run.out);
    EXPECT_TRUE(run.err == c.out) << c.label << ": ends with " << endOf(run.err);
  }
}

// The limit of open files that leaves `free` descriptors to open (those
// inherited may leave gaps).
int limitLeavingFree(int free) {
  for (int fd = 0;; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    if (free-- == 0) return fd;
  }
}

// Lowers the soft limit of open files for the life of the object.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(int descriptors) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(descriptors);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST(RunAll, WaitsForARunToEndWhenTheDescriptorsRunOut) {
  // Room for a start and one run going, not for a second start: with many
  // jobs, every command queued behind them ended as "not started: Too many
  // open files".
  std::vector<Command> commands;
  for (int k = 0; k < 8; ++k) commands.push_back(shell("sleep 0.05; echo " + std::to_string(k)));
  RunnerSettings settings;
  settings.jobs = commands.size();
  std::vector<RunOutput> outputs;
  {
    const OpenFileLimit limit(limitLeavingFree(9));
    outputs = runEach(commands, settings);
  }
  for (std::size_t k = 0; k < commands.size(); ++k) {
    EXPECT_TRUE(outputs[k].started) << k << ": " << outputs[k].startError;
    EXPECT_EQ(outputs[k].out, std::to_string(k) + "\n") << k;
  }
}

TEST(RunAll, GivesUpWhenNoRunCanStartForLackOfDescriptors) {
  RunnerSettings settings;
  settings.startRetrySeconds = 0.3;
  std::size_t reports = 0;
  std::string error;
  RunEnd end = RunEnd::allRun;
  const auto before = std::chrono::steady_clock::now();
  {
    const OpenFileLimit limit(limitLeavingFree(0));
    end = runAll(
        {shell("true")}, settings, [&](std::size_t, RunOutput&) { ++reports; }, [] {}, error);
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_EQ(end, RunEnd::lackingResources);
  EXPECT_EQ(error, std::strerror(EMFILE));
  EXPECT_EQ(reports, 0u) << "a start that lacked resources was reported as the command's";
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 10.0);
}

TEST(RaiseOpenFileLimit, FitsTheRunsToTheLimit) {
  const OpenFileLimit limit(1024);
  EXPECT_EQ(runsTheOpenFileLimitAllows(), (1024u - 32u) / 3u);
  raiseOpenFileLimit();
  rlimit raised{};
  getrlimit(RLIMIT_NOFILE, &raised);
  EXPECT_EQ(raised.rlim_cur, raised.rlim_max);
  // The runs get the limit the program started with.
  const RunOutput run = runOne(shell("ulimit -n"));
  EXPECT_EQ(run.out, "1024\n");
}

// Runs `body` in a process of its own and returns how that process ended
// (as waitpid gives it): what signals do to a program cannot be undone in
// the test's own process.
int statusInAProcessOfItsOwn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(StopOnSignals, StopsTheRunsOnEachSignalThatEndsACampaign) {
  // SIGPIPE (a closed standard error), SIGALRM and SIGUSR1 ended the campaign
  // and left its runs going with no timeout.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
    const int status = statusInAProcessOfItsOwn([signalNumber] {
      stopOnSignals();
      RunnerSettings settings;
      settings.graceSeconds = 0.3;
      std::size_t reports = 0;
      std::string error;
      const RunEnd end = runAll(
          {{"/bin/sleep", "30"}}, settings, [&](std::size_t, RunOutput&) { ++reports; },
          [signalNumber] { raise(signalNumber); }, error);
      return end == RunEnd::interrupted && reports == 0 && interrupted() ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signalNumber) << ": status " << status;
  }
}

TEST(StopOnSignals, LeavesASignalIgnoredAtTheStartIgnored) {
  // nohup ignores SIGHUP so that a hang-up does not stop the campaign.
  const int status = statusInAProcessOfItsOwn([] {
    std::signal(SIGHUP, SIG_IGN);
    stopOnSignals();
    raise(SIGHUP);
    stopOnSignals();
    raise(SIGHUP);
    return interrupted() ? 1 : 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(StopOnSignals, NotesEachSignalUntilTheProgramEndsOnceTheRunsAreOver) {
  // While the report is written a signal that ended the program left the
  // fresh report folder beside the output folder; noted, it stops the
  // writing, and the writer removes the folder.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
    const int status = statusInAProcessOfItsOwn([signalNumber] {
      stopOnSignals();
      RunnerSettings settings;
      std::string error;
      const RunEnd end = runAll(
          {{"/bin/true"}}, settings, [](std::size_t, RunOutput&) {}, [] {}, error);
      // Called again by the next stage: the signal stays noted.
      stopOnSignals();
      raise(signalNumber);
      return end == RunEnd::allRun && interrupted() ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signalNumber) << ": status " << status;
  }
}

TEST(RunAll, EndsItsRunsWhenItDies) {
  // A campaign killed by SIGKILL (out of memory, a cancelled CI job) left
  // its runs going with parent 1 and no timeout.
  char path[] = "/tmp/jbmcheck-runner-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const pid_t campaign = fork();
  if (campaign == 0) {
    RunnerSettings settings;
    std::string error;
    runAll(
        {shell(std::string("echo $$ >") + path + "; exec /bin/sleep 30")}, settings,
        [](std::size_t, RunOutput&) {}, [] {}, error);
    _exit(0);
  }
  pid_t run = 0;
  for (int k = 0; k < 500 && run <= 0; ++k) {
    usleep(10000);
    std::ifstream file(path);
    file >> run;
  }
  kill(campaign, SIGKILL);
  waitpid(campaign, nullptr, 0);
  unlink(path);
  ASSERT_GT(run, 0) << "the run never started";
  EXPECT_TRUE(endsSoon(run)) << "the run outlived the campaign";
  killLeftOver(run);
}

}  // namespace
}  // namespace jbmcheck::campaign
