#include "campaign/run/campaign_run.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "campaign/run/input_change.h"
#include "campaign/run/input_hasher.h"
#include "campaign/run/run_outcome.h"
#include "campaign/run/runner.h"
#include "campaign/run/work_queue.h"
#include "input/traces.h"

namespace jbmcheck::campaign {

namespace {

// The diagnostics are this program's own JSON, bounded by the buckets of
// their timeline (some 40 KB): kept whole, far beyond a checker's output.
constexpr std::size_t kDiagnosticsKeptBytes = 1024 * 1024;
// A hash thread keeps pace with some four checker runs of a long condition.
constexpr std::size_t kRunsPerHashThread = 4;
constexpr std::size_t kHashThreads = 8;
// The threads that hand the conditions on, a quarter of the runs.
constexpr std::size_t kRunsPerDoneThread = 4;
constexpr std::size_t kDoneThreads = 4;
// The names the checker's temporaries take beside its plot files until they
// are renamed into place (writeDelayCdfPlot, report/plot.cpp): a checker
// killed while it flushes them cannot remove them itself.
constexpr const char* kCheckerTemporaryPrefix = ".jbmcheck-plot.";

// A condition the conditions-file check refused, under --keep-going: an error
// that names its problems.
ConditionResult refusedResult(const Condition& c) {
  ConditionResult result;
  result.position = c.position;
  result.name = c.name;
  result.labels = c.labels;
  result.arguments = c.given;
  result.status = kRefusedStatus;
  for (const std::string& problem : c.problems) {
    result.message += (result.message.empty() ? "" : "; ") + problem;
  }
  return result;
}

// The input files of `c` that are hashed, with the argument each is.
std::vector<InputFile> inputFilesOf(const Condition& c) {
  std::vector<InputFile> files = {{"profile", c.profile, 0, ""}, {"netsim", c.netsim, 0, ""}};
  if (!sidArgumentIsNumber(c.sid)) files.push_back({"sid", c.sid, 0, ""});
  files.push_back({"jbm", c.jbm, 0, ""});
  return files;
}

// Condition k's input files, each as it is now.
std::vector<FileStamp> stampsOf(const std::vector<InputFile>& files) {
  std::vector<FileStamp> stamps;
  stamps.reserve(files.size());
  for (const InputFile& file : files) stamps.push_back(stampOfPath(file.path));
  return stamps;
}

// Makes `result` an error when one of its input files changed while its
// condition ran (input_change.h): the first such file, as it was stamped
// before the run (`before`), by its hash and after the run.
void checkInputsStayed(ConditionResult& result, const std::vector<InputFile>& files,
                       const std::vector<FileStamp>& before,
                       const std::vector<HashStamps>& hashed) {
  for (std::size_t f = 0; f < files.size() && f < before.size(); ++f) {
    InputWatch watch;
    watch.beforeRun = before[f];
    if (f < hashed.size() && !files[f].sha256.empty()) {
      watch.hashed = true;
      watch.hashOpened = hashed[f].opened;
      watch.hashEnded = hashed[f].ended;
    }
    watch.afterRun = stampOfPath(files[f].path);
    const std::string change = inputChange(watch);
    if (change.empty()) continue;
    markInputChanged(result, files[f], change);
    return;
  }
}

std::size_t coresOnline() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<std::size_t>(cores) : 1;
}

}  // namespace

CampaignEnd runCampaign(const std::vector<Condition>& conditions,
                        const CampaignRunSettings& settings, std::vector<ConditionResult>& results,
                        CampaignObserver& observer, std::string& error) {
  results.assign(conditions.size(), ConditionResult());
  std::vector<std::vector<InputFile>> inputFiles(conditions.size());
  std::vector<std::size_t> runs;  // the condition of each command
  std::vector<std::vector<std::string>> commands;
  for (std::size_t k = 0; k < conditions.size(); ++k) {
    const Condition& c = conditions[k];
    if (!c.problems.empty()) {
      results[k] = refusedResult(c);
      continue;
    }
    inputFiles[k] = inputFilesOf(c);
    runs.push_back(k);
    commands.push_back(
        {settings.checker, "-v", c.profile, c.framesPerPacket, c.netsim, c.sid, c.jbm});
  }

  RunnerSettings runner;
  runner.jobs = settings.jobs > 0 ? settings.jobs : coresOnline();
  runner.timeoutSeconds = settings.timeoutSeconds;
  raiseOpenFileLimit();
  const std::size_t allowed = runsTheOpenFileLimitAllows();
  if (runner.jobs > allowed) {
    observer.runsLimited(runner.jobs, allowed);
    runner.jobs = allowed;
  }
  RunnerSettings diagnoseRunner = runner;
  diagnoseRunner.keptBytes = kDiagnosticsKeptBytes;
  // Each input as it is just before its checker starts, to be compared with
  // its hash and with what it is once the checker has ended.
  std::vector<std::vector<FileStamp>> stampsBeforeRun(conditions.size());
  runner.heldTemporaryPrefix = kCheckerTemporaryPrefix;
  runner.beforeStart = [&](std::size_t r) {
    stampsBeforeRun[runs[r]] = stampsOf(inputFiles[runs[r]]);
  };

  for (std::size_t k = 0; k < conditions.size(); ++k) {
    if (isRefused(results[k])) observer.runEnded(k, results[k], "");
  }
  stopOnSignals();
  InputHasher hasher(
      inputFiles,
      std::min((runner.jobs + kRunsPerHashThread - 1) / kRunsPerHashThread, kHashThreads));
  // On a thread of the queue: the members of the result that the thread
  // running the checker no longer touches.
  const auto handOn = [&](std::size_t k) {
    ConditionResult& result = results[k];
    hasher.waitFor(k);
    result.inputs = std::move(inputFiles[k]);
    result.outcome = conditionOutcome(result, settings.strictNotes);
    observer.conditionDone(k, result);
    // Its memory, not only its rows: the campaign keeps a row per condition,
    // however many there are.
    result.plot = std::vector<PlotRow>();
    if (result.diagnostics) result.diagnostics->timeline.buckets = std::vector<TimelineBucket>();
  };
  WorkQueue done(handOn,
                 std::clamp<std::size_t>(runner.jobs / kRunsPerDoneThread, 1, kDoneThreads));
  for (std::size_t k = 0; k < conditions.size(); ++k) {
    if (isRefused(results[k])) done.add(k);
  }
  const auto tick = [&observer] { observer.tick(); };
  const RunEnd ran = runAll(
      commands, runner,
      [&](std::size_t r, RunOutput& run) {
        const std::size_t k = runs[r];
        std::string plotText;
        results[k] = collectRun(conditions[k], run, settings.timeoutSeconds, plotText);
        if (run.started) {
          // Its hash is usually long done: the hash threads keep ahead of
          // the runs. Until it is, this run's result waits.
          hasher.waitFor(k);
          checkInputsStayed(results[k], inputFiles[k], stampsBeforeRun[k], hasher.takeStamps(k));
          if (!results[k].hasPlot) plotText.clear();
          std::vector<FileStamp>().swap(stampsBeforeRun[k]);
        }
        observer.runEnded(k, results[k], plotText);
        if (!settings.diagnostics || !results[k].numbers) {
          done.add(k);
        } else {
          // Until its diagnostics, far off in a large campaign: its plot
          // copy holds the rows.
          results[k].plot = std::vector<PlotRow>();
        }
        observer.tick();
      },
      tick, error);
  const bool allRan = ran == RunEnd::allRun;
  std::vector<std::vector<std::string>>().swap(commands);
  if (!allRan) hasher.stop();
  hasher.wait();

  // Then the diagnostics of every finished condition, each in a process of
  // its own as well: they read the condition again, which for a long one
  // takes as long as the checker's run, and run side by side the same way.
  std::vector<std::vector<std::string>> diagnoseCommands;
  std::vector<std::size_t> diagnosed;
  for (std::size_t k = 0; allRan && settings.diagnostics && k < conditions.size(); ++k) {
    if (!results[k].numbers) continue;
    const Condition& c = conditions[k];
    // "--" ends the options: a path that begins with '-' is an argument.
    diagnoseCommands.push_back(
        {settings.self, "--diagnose", "--", c.profile, c.framesPerPacket, c.netsim, c.sid, c.jbm});
    diagnosed.push_back(k);
  }
  RunEnd diagnosedAll = ran;
  if (allRan) {
    observer.diagnosticsStarting(diagnosed.size());
    diagnosedAll = runAll(
        diagnoseCommands, diagnoseRunner,
        [&](std::size_t d, RunOutput& run) {
          const std::size_t k = diagnosed[d];
          const std::size_t notesBefore = results[k].notes.size();
          std::string copy;
          collectDiagnostics(results[k], run, copy);
          observer.diagnosticsEnded(k, results[k], notesBefore, copy);
          done.add(k);
          observer.tick();
        },
        tick, error);
  }
  // From here a signal stops the writing of the conditions' files
  // (report_files.h): the old report stays, and the fresh folder is removed.
  if (diagnosedAll == RunEnd::lackingResources) return CampaignEnd::lackingResources;
  if (diagnosedAll == RunEnd::interrupted || interrupted()) return CampaignEnd::interrupted;
  std::vector<std::vector<std::string>>().swap(diagnoseCommands);
  observer.finishing();
  done.finish();
  return interrupted() ? CampaignEnd::interrupted : CampaignEnd::finished;
}

}  // namespace jbmcheck::campaign
