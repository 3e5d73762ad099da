// Runs the checker once per condition, each run its own process, several at
// once. Standard output and standard error of each run are captured apart, so
// nothing interleaves; a run that crashes, hangs or fails never stops the
// others.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace jbmcheck::campaign {

struct RunOutput {
  bool started = false;  // false: the process could not be started (see startError)
  std::string startError;
  bool exited = false;  // ended by exit: `exitStatus` holds its status (0 to 255)
  int exitStatus = 0;
  int signal = 0;  // ended by this signal (also after a timeout, which kills the run)
  bool timedOut = false;
  std::string out;       // standard output
  std::string err;       // standard error
  double seconds = 0.0;  // wall time from start to end
};

struct RunnerSettings {
  std::size_t jobs = 1;         // runs at once, at least 1
  double timeoutSeconds = 0.0;  // a run still going after this long is killed; 0: no limit
};

// Runs each command (argv[0] is the program's path) with standard input from
// /dev/null, at most `settings.jobs` at once, in the order given. Calls
// `onDone(i, output)` as command i ends, and `onTick()` at least every few
// hundred milliseconds while runs are going. Returns false when `interrupted()`
// became true (SIGINT, SIGTERM or SIGHUP): the runs going are then killed and
// no further one starts.
bool runAll(const std::vector<std::vector<std::string>>& commands, const RunnerSettings& settings,
            const std::function<void(std::size_t, RunOutput&)>& onDone,
            const std::function<void()>& onTick);

// Installs the handlers that make SIGINT, SIGTERM and SIGHUP stop runAll.
void stopOnSignals();
bool interrupted();

}  // namespace jbmcheck::campaign
