#include "campaign/run/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace jbmcheck::campaign {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gInterrupted = 0;

void noteInterrupt(int) { gInterrupted = 1; }

// The signals that stop a campaign, its runs and then the writing of its
// report.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
bool gIgnoredAtStart[std::size(kStopSignals)] = {};
bool gStopping = false;  // stopOnSignals was called

// The limit of open files the program started with, which its runs get back:
// a program may size tables by it or close every descriptor below it.
rlimit gStartFileLimit{};
bool gFileLimitRaised = false;

// How long poll waits at most: the ticks of the progress line.
constexpr int kTickMilliseconds = 100;
// Where a process cannot be watched by a descriptor (kernels before 5.3), a
// run that closed its output is looked at again after this long.
constexpr int kReapRetryMilliseconds = 1;
// The rest of the group of a run whose first process ended usually ends on
// SIGTERM at once; whether it did is looked at again after this long.
constexpr int kGroupRetryMilliseconds = 10;
// The descriptors a running run holds: its two pipes and the descriptor that
// watches its process.
constexpr std::size_t kDescriptorsPerRun = 3;
// The campaign's own: the standard streams, those of a start (three pipes and
// /dev/null), the plot file being read, and room for the rest.
constexpr std::size_t kDescriptorsOfTheCampaign = 32;

struct Running {
  std::size_t index = 0;
  pid_t pid = -1;  // the first process; also its group's id
  int outFd = -1;
  int errFd = -1;
  int pidFd = -1;  // readable once the process has ended; -1 where not supported
  Clock::time_point start;
  bool mayHaveEnded = false;  // its pidFd was readable
  bool leaderEnded = false;   // the first process has ended: its status is in `output`
  bool groupGone = false;     // nothing of its group runs any more
  std::optional<Clock::time_point> killAt;  // asked to end (SIGTERM): SIGKILL then
  // The temporaries its first process was seen to hold open
  // (heldTemporaryPrefix): where each is, by path and by device and inode.
  struct HeldFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<HeldFile> held;
  Clock::time_point lastLook;
  std::size_t outCut = 0;  // bytes of each stream not kept
  std::size_t errCut = 0;
  RunOutput output;
};

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool lacksResources(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// Moves a descriptor that a child passes on above the standard streams (where
// it lands when the campaign was started with one of them closed), so that
// giving the child its streams cannot overwrite it. False, with errno set,
// when it cannot be moved.
bool aboveStandardStreams(int& fd) {
  if (fd > STDERR_FILENO) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  closeFd(fd);
  fd = moved;
  errno = error;
  return fd >= 0;
}

// What a child needs between its vfork and its exec, all made before: the
// child shares the campaign's memory until then, so it makes system calls
// only and reports a failure through `failure`.
struct ChildSetup {
  pid_t parent = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  int failure = -1;  // closed by the exec
  char* const* argv = nullptr;
};

[[noreturn]] void execChild(const ChildSetup& setup) {
  // A campaign that dies, by SIGKILL even, ends its runs, which would run on
  // without a timeout; and it may have died before this call.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != setup.parent) _exit(127);
  int error = 0;
  if (setpgid(0, 0) != 0 || dup2(setup.in, STDIN_FILENO) < 0 ||
      dup2(setup.out, STDOUT_FILENO) < 0 || dup2(setup.err, STDERR_FILENO) < 0) {
    error = errno;
  } else {
    // The campaign's own handlers and blocked signals are not the run's, and
    // a run the campaign ends must end, even when the campaign was started
    // with these ignored.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int signalNumber : kStopSignals) sigaction(signalNumber, &defaults, nullptr);
    if (gFileLimitRaised) setrlimit(RLIMIT_NOFILE, &gStartFileLimit);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(setup.argv[0], setup.argv);
    error = errno;
  }
  [[maybe_unused]] const ssize_t written = write(setup.failure, &error, sizeof error);
  _exit(127);
}

// vfork, unlike fork, copies no page tables: a campaign that holds the
// results of thousands of conditions starts each run as fast as a small one.
pid_t spawnChild(const ChildSetup& setup) {
  const pid_t pid = vfork();
  if (pid == 0) execChild(setup);
  return pid;
}

enum class Started { yes, no, lackingResources };

// Starts one command in a process group of its own, so that a timeout or an
// interrupt can end whatever it started too.
Started start(const std::vector<std::string>& command, Running& run) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int failurePipe[2] = {-1, -1};
  int in = -1;
  const auto failed = [&](int error, const std::string& context) {
    for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &failurePipe[0],
                    &failurePipe[1], &in}) {
      closeFd(*fd);
    }
    run.output.startError = context + std::strerror(error);
    return lacksResources(error) ? Started::lackingResources : Started::no;
  };
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      pipe2(failurePipe, O_CLOEXEC) != 0 || (in = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0 ||
      !aboveStandardStreams(in) || !aboveStandardStreams(outPipe[1]) ||
      !aboveStandardStreams(errPipe[1]) || !aboveStandardStreams(failurePipe[1])) {
    return failed(errno, "");
  }
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const ChildSetup setup{getpid(), in, outPipe[1], errPipe[1], failurePipe[1], argv.data()};
  // No handler of the campaign's may run in the child while it shares the
  // campaign's memory; the child unblocks the signals just before its exec.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  run.start = Clock::now();
  const pid_t pid = spawnChild(setup);
  const int spawnError = errno;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) return failed(spawnError, command[0] + ": ");
  closeFd(in);
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  closeFd(failurePipe[1]);
  // The child has made its exec, or failed and written why, by now: vfork
  // returns only then.
  int childError = 0;
  ssize_t got = 0;
  do {
    got = read(failurePipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    waitpid(pid, nullptr, 0);
    return failed(childError, command[0] + ": ");
  }
  closeFd(failurePipe[0]);
  run.pid = pid;
  run.outFd = outPipe[0];
  run.errFd = errPipe[0];
  // Waking when the process ends, rather than polling for it, keeps the time
  // between two runs of one job slot to the system's own.
  run.pidFd = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
  run.output.started = true;
  return Started::yes;
}

// Reads what the run wrote, keeping at most `keptBytes` of it and counting
// the rest in `cut`; closes the pipe at its end.
void drain(int& fd, std::string& kept, std::size_t& cut, std::size_t keptBytes) {
  char buffer[65536];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    const std::size_t size = static_cast<std::size_t>(got);
    const std::size_t room = kept.size() < keptBytes ? keptBytes - kept.size() : 0;
    kept.append(buffer, std::min(size, room));
    cut += size - std::min(size, room);
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeFd(fd);
  }
}

// Ends a text that was not kept whole with a line that says so: a line cut
// in two would read as another line (a result line with fewer digits, say).
void markCut(std::string& text, std::size_t cut) {
  if (cut == 0) return;
  const std::size_t lastLineEnd = text.rfind('\n');
  if (lastLineEnd == std::string::npos) {
    text += '\n';
  } else {
    cut += text.size() - (lastLineEnd + 1);
    text.resize(lastLineEnd + 1);
  }
  text += "... " + std::to_string(cut) + (cut == 1 ? " more byte" : " more bytes") + " not kept\n";
}

// True when the run's first process has ended. It stays a zombie: its pid,
// and so its group's id, cannot be taken by another process until reap.
bool leaderHasEnded(const Running& run) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == run.pid;
}

// Waits for the run's first process and records how it ended.
void reap(Running& run) {
  int status = 0;
  pid_t done = -1;
  do {
    done = waitpid(run.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done == run.pid && WIFEXITED(status)) {
    run.output.exited = true;
    run.output.exitStatus = WEXITSTATUS(status);
  } else if (done == run.pid && WIFSIGNALED(status)) {
    run.output.signal = WTERMSIG(status);
  }
  run.output.seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
  run.leaderEnded = true;
  closeFd(run.pidFd);
}

// Notes the files named `prefix`... that the run's first process holds open,
// as /proc/PID/fd shows them (nothing where it cannot be read).
void noteHeldTemporaries(Running& run, const std::string& prefix, Clock::time_point now) {
  run.lastLook = now;
  const std::string fds = "/proc/" + std::to_string(run.pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = fds + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/') {
      continue;
    }
    const std::string_view path(target, static_cast<std::size_t>(length));
    const std::string_view name = path.substr(path.rfind('/') + 1);
    // A temporary already removed reads "... (deleted)": nothing is left of it.
    if (name.rfind(prefix, 0) != 0 || name.find(' ') != std::string_view::npos) continue;
    struct stat info {};
    if (stat(link.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool known = std::any_of(run.held.begin(), run.held.end(), [&](const auto& file) {
      return file.device == info.st_dev && file.inode == info.st_ino;
    });
    if (!known) run.held.push_back({std::string(path), info.st_dev, info.st_ino});
  }
  closedir(dir);
}

// After the run's first process was killed by SIGKILL: removes the
// temporaries it held that are still where they were, the very files (a name
// since taken by another file is left alone).
void removeHeldTemporaries(const Running& run) {
  if (run.output.exited || run.output.signal != SIGKILL) return;
  for (const Running::HeldFile& file : run.held) {
    struct stat info {};
    if (lstat(file.path.c_str(), &info) == 0 && info.st_dev == file.device &&
        info.st_ino == file.inode) {
      unlink(file.path.c_str());
    }
  }
}

// Asks the run's whole group to end, and sets when it is killed.
void askToEnd(Running& run, Clock::time_point now, double graceSeconds) {
  if (run.killAt) return;
  kill(-run.pid, SIGTERM);
  run.killAt = now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(graceSeconds));
}

// Looks at one run after a poll; true when it is over.
bool isOver(Running& run, const RunnerSettings& settings, Clock::time_point now) {
  if (!run.leaderEnded && (run.pidFd < 0 || run.mayHaveEnded) && leaderHasEnded(run)) {
    // Whatever it left in its group would keep the run going for as long as
    // it held the output open, and outlive the campaign when it did not.
    askToEnd(run, now, settings.graceSeconds);
    reap(run);
  }
  if (run.leaderEnded && !run.groupGone) {
    run.groupGone = kill(-run.pid, 0) != 0 && errno == ESRCH;
  }
  const double elapsed = std::chrono::duration<double>(now - run.start).count();
  if (!run.leaderEnded && settings.timeoutSeconds > 0 && elapsed > settings.timeoutSeconds &&
      !run.killAt) {
    run.output.timedOut = true;
    askToEnd(run, now, settings.graceSeconds);
  }
  if (run.killAt && now >= *run.killAt) {
    if (!settings.heldTemporaryPrefix.empty() && !run.leaderEnded) {
      noteHeldTemporaries(run, settings.heldTemporaryPrefix, now);
    }
    // A group known to be gone is not signalled: its id may be another's by
    // now.
    if (!(run.leaderEnded && run.groupGone)) kill(-run.pid, SIGKILL);
    // What still holds the output (a process that left the group) is not
    // waited for.
    closeFd(run.outFd);
    closeFd(run.errFd);
    if (!run.leaderEnded) reap(run);
    run.groupGone = true;
  }
  const bool over = run.leaderEnded && run.groupGone && run.outFd < 0 && run.errFd < 0;
  if (over) removeHeldTemporaries(run);
  return over;
}

int millisecondsUntil(Clock::time_point then, Clock::time_point now) {
  if (then <= now) return 0;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(then - now).count() + 1);
}

}  // namespace

void stopOnSignals() {
  if (gStopping) return;
  gStopping = true;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction old {};
    sigaction(kStopSignals[i], nullptr, &old);
    gIgnoredAtStart[i] = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
    if (!gIgnoredAtStart[i]) sigaction(kStopSignals[i], &action, nullptr);
  }
}

bool interrupted() { return gInterrupted != 0; }

void raiseOpenFileLimit() {
  rlimit limit{};
  if (gFileLimitRaised || getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == limit.rlim_max) {
    return;
  }
  const rlimit started = limit;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  gStartFileLimit = started;
  gFileLimitRaised = true;
}

std::size_t runsTheOpenFileLimitAllows() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<std::size_t>(-1);
  }
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  if (descriptors <= kDescriptorsOfTheCampaign + kDescriptorsPerRun) return 1;
  return (descriptors - kDescriptorsOfTheCampaign) / kDescriptorsPerRun;
}

RunEnd runAll(const std::vector<std::vector<std::string>>& commands, const RunnerSettings& settings,
              const std::function<void(std::size_t, RunOutput&)>& onDone,
              const std::function<void()>& onTick, std::string& error) {
  // With SIGCHLD ignored, as whoever started the program may have left it,
  // the system would reap the runs before their status is read.
  std::signal(SIGCHLD, SIG_DFL);
  const std::size_t jobs = settings.jobs == 0 ? 1 : settings.jobs;
  const auto startRetry = std::chrono::duration<double>(settings.startRetrySeconds);
  std::vector<Running> running;
  std::size_t next = 0;
  bool stopping = false;
  // A start lacked resources while runs went: the next waits for one to end.
  bool waitForAnEnd = false;
  // Starts lack resources while no run goes, since `lackingSince`.
  bool lacking = false;
  Clock::time_point lackingSince;
  auto lastTick = Clock::now();
  while (next < commands.size() || !running.empty()) {
    if (interrupted() && !stopping) {
      stopping = true;
      const auto now = Clock::now();
      for (Running& run : running) askToEnd(run, now, settings.graceSeconds);
    }
    while (!stopping && !waitForAnEnd && next < commands.size() && running.size() < jobs) {
      Running run;
      run.index = next;
      if (settings.beforeStart) settings.beforeStart(next);
      const Started started = start(commands[next], run);
      if (started == Started::lackingResources) {
        if (!running.empty()) {
          waitForAnEnd = true;
          break;
        }
        const auto now = Clock::now();
        if (!lacking) lackingSince = now;
        lacking = true;
        if (now - lackingSince >= startRetry) {
          error = run.output.startError;
          return RunEnd::lackingResources;
        }
        break;
      }
      lacking = false;
      ++next;
      if (started == Started::no) {
        onDone(run.index, run.output);
        continue;
      }
      running.push_back(std::move(run));
    }
    if (running.empty()) {
      if (stopping) break;
      if (lacking) {
        poll(nullptr, 0, kTickMilliseconds);
        onTick();
      }
      continue;
    }

    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;  // the run of each descriptor polled
    int timeout = kTickMilliseconds;
    const auto before = Clock::now();
    for (std::size_t k = 0; k < running.size(); ++k) {
      const Running& run = running[k];
      for (const int fd : {run.outFd, run.errFd, run.leaderEnded ? -1 : run.pidFd}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(k);
      }
      if (!run.leaderEnded && run.pidFd < 0 && run.outFd < 0 && run.errFd < 0) {
        // Its output is closed: it is ending.
        timeout = std::min(timeout, kReapRetryMilliseconds);
      }
      if (run.leaderEnded && !run.groupGone) timeout = std::min(timeout, kGroupRetryMilliseconds);
      if (run.killAt) timeout = std::min(timeout, millisecondsUntil(*run.killAt, before));
    }
    poll(fds.empty() ? nullptr : fds.data(), fds.size(), timeout);
    for (std::size_t f = 0; f < fds.size(); ++f) {
      if (fds[f].revents == 0) continue;
      Running& run = running[owners[f]];
      if (fds[f].fd == run.outFd) {
        drain(run.outFd, run.output.out, run.outCut, settings.keptBytes);
      } else if (fds[f].fd == run.errFd) {
        drain(run.errFd, run.output.err, run.errCut, settings.keptBytes);
      } else {
        run.mayHaveEnded = true;
      }
    }

    const auto now = Clock::now();
    for (std::size_t k = 0; k < running.size();) {
      Running& run = running[k];
      if (!settings.heldTemporaryPrefix.empty() && !run.leaderEnded &&
          (run.killAt || now - run.lastLook >= std::chrono::milliseconds(kTickMilliseconds))) {
        noteHeldTemporaries(run, settings.heldTemporaryPrefix, now);
      }
      if (!isOver(run, settings, now)) {
        ++k;
        continue;
      }
      markCut(run.output.out, run.outCut);
      markCut(run.output.err, run.errCut);
      if (!stopping) onDone(run.index, run.output);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      waitForAnEnd = false;
    }
    if (now - lastTick >= std::chrono::milliseconds(kTickMilliseconds)) {
      onTick();
      lastTick = now;
    }
  }
  return stopping ? RunEnd::interrupted : RunEnd::allRun;
}

}  // namespace jbmcheck::campaign
