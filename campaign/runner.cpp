#include "campaign/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace jbmcheck::campaign {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gInterrupted = 0;

void noteInterrupt(int) { gInterrupted = 1; }

// How long poll waits at most: the ticks of the progress line.
constexpr int kTickMilliseconds = 100;
// Where a process cannot be watched by a descriptor (kernels before 5.3), a
// run that closed its output is looked at again after this long.
constexpr int kReapRetryMilliseconds = 1;

struct Running {
  std::size_t index = 0;
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  int pidFd = -1;  // readable once the process has ended; -1 where not supported
  Clock::time_point start;
  RunOutput output;
};

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Starts one command in a process group of its own, so that a timeout or an
// interrupt can kill whatever it started too.
bool start(const std::vector<std::string>& command, Running& run) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    run.output.startError = std::strerror(errno);
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    run.output.startError = std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The campaign's own handlers and blocked signals are not the run's.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    sigaddset(&defaults, signalNumber);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  run.start = Clock::now();
  const int error = posix_spawnp(&run.pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(outPipe[1]);
  close(errPipe[1]);
  if (error != 0) {
    run.output.startError = std::string(command[0]) + ": " + std::strerror(error);
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  run.outFd = outPipe[0];
  run.errFd = errPipe[0];
  // Waking when the process ends, rather than polling for it, keeps the time
  // between two runs of one job slot to the system's own.
  run.pidFd = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
  run.output.started = true;
  return true;
}

// Reads what the run wrote; closes the pipe at its end.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeFd(fd);
  }
}

// True when the run has ended; its status is then in the output.
bool reap(Running& run, bool wait) {
  int status = 0;
  const pid_t done = waitpid(run.pid, &status, wait ? 0 : WNOHANG);
  if (done != run.pid) return false;
  if (WIFEXITED(status)) {
    run.output.exited = true;
    run.output.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.output.signal = WTERMSIG(status);
  }
  run.output.seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
  closeFd(run.pidFd);
  return true;
}

}  // namespace

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signalNumber, &action, nullptr);
}

bool interrupted() { return gInterrupted != 0; }

bool runAll(const std::vector<std::vector<std::string>>& commands, const RunnerSettings& settings,
            const std::function<void(std::size_t, RunOutput&)>& onDone,
            const std::function<void()>& onTick) {
  const std::size_t jobs = settings.jobs == 0 ? 1 : settings.jobs;
  std::vector<Running> running;
  std::size_t next = 0;
  auto lastTick = Clock::now();
  while (next < commands.size() || !running.empty()) {
    if (interrupted()) {
      for (Running& run : running) {
        kill(-run.pid, SIGKILL);
        closeFd(run.outFd);
        closeFd(run.errFd);
        reap(run, true);
        closeFd(run.pidFd);
      }
      return false;
    }
    while (next < commands.size() && running.size() < jobs) {
      Running run;
      run.index = next++;
      if (!start(commands[run.index], run)) {
        onDone(run.index, run.output);
        continue;
      }
      running.push_back(std::move(run));
    }
    if (running.empty()) continue;

    std::vector<pollfd> fds;
    int timeout = kTickMilliseconds;
    for (const Running& run : running) {
      if (run.outFd >= 0) fds.push_back({run.outFd, POLLIN, 0});
      if (run.errFd >= 0) fds.push_back({run.errFd, POLLIN, 0});
      if (run.outFd < 0 && run.errFd < 0) {
        // Its output is closed: it is ending.
        if (run.pidFd >= 0) {
          fds.push_back({run.pidFd, POLLIN, 0});
        } else {
          timeout = kReapRetryMilliseconds;
        }
      }
    }
    if (!fds.empty()) {
      poll(fds.data(), fds.size(), timeout);
    } else {
      poll(nullptr, 0, timeout);
    }
    for (Running& run : running) {
      for (const pollfd& fd : fds) {
        if (fd.revents == 0) continue;
        if (fd.fd == run.outFd) drain(run.outFd, run.output.out);
        if (fd.fd == run.errFd) drain(run.errFd, run.output.err);
      }
    }

    const auto now = Clock::now();
    for (std::size_t k = 0; k < running.size();) {
      Running& run = running[k];
      const double elapsed = std::chrono::duration<double>(now - run.start).count();
      if (settings.timeoutSeconds > 0 && elapsed > settings.timeoutSeconds &&
          !run.output.timedOut) {
        run.output.timedOut = true;
        kill(-run.pid, SIGKILL);
      }
      bool ended = false;
      if (run.outFd < 0 && run.errFd < 0) {
        ended = reap(run, false);
      } else if (run.output.timedOut) {
        // A killed run's output may be held open by what it started; its
        // group was killed as a whole, so nothing more comes.
        closeFd(run.outFd);
        closeFd(run.errFd);
        ended = reap(run, true);
      }
      if (!ended) {
        ++k;
        continue;
      }
      onDone(run.index, run.output);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (now - lastTick >= std::chrono::milliseconds(kTickMilliseconds)) {
      onTick();
      lastTick = now;
    }
  }
  return true;
}

}  // namespace jbmcheck::campaign
