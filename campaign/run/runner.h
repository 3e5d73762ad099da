// Runs the checker once per condition, each run its own process, several at
// once. Standard output and standard error of each run are captured apart, so
// nothing interleaves; a run that crashes, hangs or fails never stops the
// others, and what a run leaves running in its process group is ended with
// it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace jbmcheck::campaign {

// How long the processes of a run have, once asked to end (SIGTERM), before
// they are killed (SIGKILL): time for the checker to remove the temporaries of
// the plot files it was writing.
constexpr double kEndGraceSeconds = 2.0;
// How much of each stream of a run is kept in memory. The checker's -v output
// and its messages are a few hundred bytes; a run that prints more is not the
// checker, and thousands of runs must not hold all it printed.
constexpr std::size_t kKeptBytesPerStream = 64 * 1024;
// How long starts may fail for lack of resources while no run goes before
// the runner gives up.
constexpr double kStartRetrySeconds = 60.0;

struct RunOutput {
  bool started = false;  // false: the process could not be started (see startError)
  std::string startError;
  bool exited = false;  // ended by exit: `exitStatus` holds its status (0 to 255)
  int exitStatus = 0;
  int signal = 0;  // ended by this signal (also after a timeout, which ends the run)
  bool timedOut = false;
  std::string out;       // standard output, as far as kept (see runAll)
  std::string err;       // standard error, likewise
  double seconds = 0.0;  // wall time from start to end
};

struct RunnerSettings {
  std::size_t jobs = 1;         // runs at once, at least 1
  double timeoutSeconds = 0.0;  // a run still going after this long is ended; 0: no limit
  double graceSeconds = kEndGraceSeconds;
  std::size_t keptBytes = kKeptBytesPerStream;  // per stream of a run
  double startRetrySeconds = kStartRetrySeconds;
  // Where set, called with a command's index just before each try to start
  // it: what the run depends on can be looked at then (its input files).
  std::function<void(std::size_t)> beforeStart;
  // Where set, the files whose names begin with this that a run's first
  // process holds open are noted while it runs (from /proc/PID/fd, every
  // tick, and when it is asked to end and killed); when that process ends by
  // SIGKILL, which no handler of its own can clean up after, those still in
  // their place are removed. The checker's plot temporaries (".jbmcheck-plot."
  // and six characters, beside its plot files) are open while it writes and
  // flushes them, which a slow disk can stall past the grace.
  std::string heldTemporaryPrefix;
};

enum class RunEnd {
  allRun,           // every command was run or could not be (RunOutput::started)
  interrupted,      // interrupted() became true
  lackingResources  // no run could be started for `startRetrySeconds` while none went
};

// Runs each command (argv[0] is the program, looked up on PATH without a '/')
// in a process group of its own, with standard input from /dev/null, at most
// `settings.jobs` at once, in the order given, and calls `onDone(i, output)`
// as command i ends and `onTick()` at least every few hundred milliseconds
// while runs are going.
//
// A run is over when its first process ends: the rest of its group (what a
// wrapper left in the background, say) is then asked to end with SIGTERM, and
// whatever of it still runs after `graceSeconds`, or still holds the run's
// output open, is killed with SIGKILL and no longer read; the run keeps the
// first process's status. A run still going after `timeoutSeconds` is ended
// the same way: SIGTERM to its group, SIGKILL after the grace. On Linux each
// run's first process gets SIGTERM when the campaign dies, however it dies.
// Of each stream at most `settings.keptBytes` are kept; when more came, the
// text kept ends after its last whole line with a line "... N more bytes not
// kept", N counting all that was left out.
//
// A start that fails for lack of resources (descriptors, processes, memory)
// is no outcome of its command: it is tried again when a run ends, or every
// tick while none goes. Returns RunEnd::allRun when every command was run;
// RunEnd::interrupted when interrupted() became true: the runs going are then
// ended as above, unreported, and no further one starts; and
// RunEnd::lackingResources, with `error` the reason, when starts failed for
// lack of resources for `settings.startRetrySeconds` while no run went.
RunEnd runAll(const std::vector<std::vector<std::string>>& commands, const RunnerSettings& settings,
              const std::function<void(std::size_t, RunOutput&)>& onDone,
              const std::function<void()>& onTick, std::string& error);

// Makes SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1 and SIGUSR2 stop
// runAll, and then the writing of the report (report_files.h and
// output_folder.h look at interrupted()), so that the fresh report folder is
// removed and the old report stays: called before the output folder is
// opened, they are noted until the program ends. A signal ignored when the
// program started (as nohup ignores SIGHUP) stays ignored. Called again, it
// changes nothing.
void stopOnSignals();
bool interrupted();

// Raises the soft limit of open files to the hard limit, for many runs at
// once; the runs get the limit the program started with.
void raiseOpenFileLimit();

// How many runs at once the limit of open files allows: each holds a few
// descriptors, and the campaign keeps a few of its own. At least 1.
std::size_t runsTheOpenFileLimitAllows();

}  // namespace jbmcheck::campaign
