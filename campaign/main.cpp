// jbmcheck-campaign: runs the checker on every condition of a conditions file
// and writes results.csv, results.json, results.xml and an HTML report. Exit
// status: 0 every condition passed, 1 at least one failed a criterion and none
// had an error, 2 at least one could not be checked (or, with --strict, has a
// note), 3 there was no condition to check, 64 a usage or conditions-file error
// or an output folder refused, before any run, 130 interrupted.
#include <getopt.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "campaign/cli/exit_status.h"
#include "campaign/cli/gate.h"
#include "campaign/cli/help.h"
#include "campaign/cli/options.h"
#include "campaign/compare/compare_outputs.h"
#include "campaign/conditions/conditions.h"
#include "campaign/conditions/sha256.h"
#include "campaign/export/results_json.h"
#include "campaign/merge/merge.h"
#include "campaign/output/output_folder.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/html_report.h"
#include "campaign/records/results.h"
#include "campaign/run/checker_output.h"
#include "campaign/run/input_hasher.h"
#include "campaign/run/own_executable.h"
#include "campaign/run/progress.h"
#include "campaign/run/run_outcome.h"
#include "campaign/run/runner.h"
#include "campaign/run/work_queue.h"
#include "explain/diagnostics.h"
#include "input/control_escapes.h"
#include "input/traces.h"

namespace {

using namespace jbmcheck::campaign;
using jbmcheck::controlsEscaped;
using jbmcheck::printed;
using jbmcheck::sidArgumentIsNumber;

constexpr std::size_t kDiagnosticsKeptBytes = 1024 * 1024;
constexpr std::size_t kHashThreads = 8;
constexpr std::size_t kPageThreads = 4;

int usageError(const std::string& message) {
  std::fprintf(stderr, "jbmcheck-campaign: %s\n(see jbmcheck-campaign --help)\n",
               controlsEscaped(message).c_str());
  return kStatusUsage;
}

// The checker installed beside this program, where there is one.
std::string defaultChecker() {
  std::string self;
  std::string error;
  if (findOwnExecutable(self, error)) {
    const std::string path = self.substr(0, self.rfind('/') + 1) + "jbmcheck";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "jbmcheck";  // on PATH
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Opens the output folder before anything runs; false, with the message
// printed, when it is refused.
bool openOutputFolder(OutputFolder& folder, const Options& options,
                      const std::vector<std::string>& inputs) {
  std::string error;
  if (folder.open(options.output, options.force, inputs, error)) return true;
  std::fprintf(stderr, "jbmcheck-campaign: %s; nothing run\n", error.c_str());
  return false;
}

// Writes the report into `folder` (named `output`) and prints the log lines
// of the conditions (unless `linesShown`: a terminal showed them as they came)
// and the summary line, with the time since `start` (none for a merge, which
// runs nothing). Returns the campaign's exit status.
int writeReport(OutputFolder& folder, const Options& options, const CampaignResults& results,
                const std::string& conditionFilesError,
                std::optional<std::chrono::steady_clock::time_point> start, bool linesShown,
                const ProgressLine* progress) {
  const std::string& output = options.output;
  std::string error = conditionFilesError;
  const bool written = error.empty() && writeReportIndex(folder.newReport(), results, error) &&
                       folder.putInPlace(error);
  if (progress != nullptr) progress->clear();
  if (!written) {
    std::fprintf(stderr, "jbmcheck-campaign: cannot write the report: %s\n",
                 controlsEscaped(error).c_str());
    return kStatusError;
  }
  if (!linesShown) {
    for (const ConditionResult& condition : results.conditions) {
      for (const std::string& line : logLines(condition))
        std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  const Summary summary = summarize(results);
  const Gate gate = gateOf(results, options.strict, options.allowedNotes);
  const double seconds =
      start ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *start).count()
            : 0.0;
  std::fputs(summaryLine(summary, gate, partialText(results), seconds, output).c_str(), stderr);
  return statusOf(summary, gate);
}

// The condition of --explain: the five arguments as a row of a conditions
// file would give them, named after the JBM trace.
Conditions explainedCondition(const std::vector<std::string>& arguments) {
  Condition condition;
  condition.line = 1;
  condition.name = arguments[4];
  condition.profile = arguments[0];
  condition.framesPerPacket = arguments[1];
  condition.netsim = arguments[2];
  condition.sid = arguments[3];
  condition.jbm = arguments[4];
  condition.given = {arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]};
  Conditions conditions;
  conditions.conditions.push_back(condition);
  return conditions;
}

int diagnoseOne(const std::vector<std::string>& arguments) {
  const ConditionInputs inputs{arguments[0], arguments[1], arguments[2], arguments[3],
                               arguments[4]};
  ConditionData data;
  Diagnostics diagnostics;
  std::vector<Note> notes;
  std::string error;
  if (!readCondition(inputs, data, error) ||
      !explainCondition(std::move(data), diagnostics, notes, error)) {
    std::fprintf(stderr, "jbmcheck-campaign: no diagnostics: %s\n", error.c_str());
    return kStatusError;
  }
  const std::string text = renderDiagnosticsJson(diagnostics, notes);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fputs("jbmcheck-campaign: cannot write the diagnostics\n", stderr);
    return kStatusError;
  }
  return kStatusPassed;
}

// The input files of `c` that are hashed, with the argument each is.
std::vector<InputFile> inputFilesOf(const Condition& c) {
  std::vector<InputFile> files = {{"profile", c.profile, 0, ""}, {"netsim", c.netsim, 0, ""}};
  if (!sidArgumentIsNumber(c.sid)) files.push_back({"sid", c.sid, 0, ""});
  files.push_back({"jbm", c.jbm, 0, ""});
  return files;
}

// The file that runs for `checker`: a name without '/' is looked up on PATH
// as the runner will, so that the record names the very file.
std::string checkerFile(const std::string& checker) {
  if (checker.find('/') != std::string::npos) return checker;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > at ? folders.substr(at, end - at) : ".";
    const std::string candidate = folder + "/" + checker;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = end + 1;
  }
  return checker;
}

// Records the checker: its file, that file's hash, and its version, which is
// this build's where the file is the checker installed beside this program.
void recordChecker(const std::string& checker, const std::string& self, CampaignResults& results) {
  results.checkerPath = checker;
  std::uint64_t size = 0;
  std::string error;
  if (!sha256File(checker, size, results.checkerSha256, error)) results.checkerSha256.clear();
  results.checkerVersion = "unknown";
  if (self.empty() || results.checkerSha256.empty()) return;
  const std::string beside = self.substr(0, self.rfind('/') + 1) + "jbmcheck";
  std::string besideSha256;
  if (sha256File(beside, size, besideSha256, error) && besideSha256 == results.checkerSha256) {
    results.checkerVersion = JBMCHECK_VERSION;
  }
}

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

void printLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

int runCampaign(const Options& options, const std::string& commandLine) {
  Conditions conditions;
  std::vector<std::string> problems;
  if (options.explain) {
    conditions = explainedCondition(options.operands);
  } else if (!loadConditions(options.operands[0], conditions, problems)) {
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    if (!options.keepGoing || !conditions.rowsUsable) {
      std::fprintf(stderr, "jbmcheck-campaign: %zu problem%s in the conditions file, nothing run\n",
                   problems.size(), problems.size() == 1 ? "" : "s");
      return kStatusUsage;
    }
    std::fprintf(stderr,
                 "jbmcheck-campaign: %zu problem%s in the conditions file; --keep-going runs the "
                 "conditions without any and reports the others as errors\n",
                 problems.size(), problems.size() == 1 ? "" : "s");
  }
  std::vector<Condition> chosen;
  for (Condition& condition : conditions.conditions) {
    if (condition.position % options.shardCount == options.shardIndex) {
      chosen.push_back(std::move(condition));
    }
  }

  // The diagnostics are made by this very program; a jbmcheck-campaign on
  // PATH may be another build, which would explain another computation.
  std::string self;
  std::string selfError;
  if (!findOwnExecutable(self, selfError) && !options.noDiagnostics) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: cannot find this program's own file to run the "
                 "diagnostics: %s (--no-diagnostics runs without them), nothing run\n",
                 selfError.c_str());
    return kStatusError;
  }

  const std::string checker =
      checkerFile(options.checker.empty() ? defaultChecker() : options.checker);
  // What the output folder must not hold: the report replaces it whole.
  std::vector<std::string> inputs = {self, checker};
  if (!options.explain && options.operands[0] != "-") inputs.push_back(options.operands[0]);
  for (const Condition& c : chosen) {
    if (c.problems.empty()) inputs.insert(inputs.end(), {c.profile, c.netsim, c.sid, c.jbm});
  }
  OutputFolder folder;
  if (!openOutputFolder(folder, options, inputs)) return kStatusUsage;

  CampaignResults results;
  results.labelNames = conditions.labelNames;
  results.startTime = utcNow();
  results.commandLine = commandLine;
  results.campaignVersion = JBMCHECK_VERSION;
  results.explain = options.explain;
  recordChecker(checker, self, results);
  results.shardIndex = options.shardIndex;
  results.shardCount = options.shardCount;
  results.conditionsInFile = conditions.conditions.size();
  results.conditionsSha256 = conditions.sha256;
  results.conditions.resize(chosen.size());
  std::vector<std::vector<InputFile>> inputFiles(chosen.size());

  std::vector<std::size_t> runs;  // the condition of each command
  std::vector<std::vector<std::string>> commands;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const Condition& c = chosen[k];
    if (!c.problems.empty()) {
      results.conditions[k] = refusedResult(c);
      continue;
    }
    inputFiles[k] = inputFilesOf(c);
    runs.push_back(k);
    commands.push_back({checker, "-v", c.profile, c.framesPerPacket, c.netsim, c.sid, c.jbm});
  }

  RunnerSettings settings;
  settings.jobs = options.jobs;
  if (settings.jobs == 0) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    settings.jobs = cores > 0 ? static_cast<std::size_t>(cores) : 1;
  }
  settings.timeoutSeconds = options.timeoutSeconds;
  raiseOpenFileLimit();
  const std::size_t allowed = runsTheOpenFileLimitAllows();
  if (settings.jobs > allowed) {
    std::fprintf(stderr,
                 "warning: %zu runs at once are more than the limit of open files allows; "
                 "running %zu at once (ulimit -n raises it)\n",
                 settings.jobs, allowed);
    settings.jobs = allowed;
  }
  // The diagnostics are this program's own JSON, bounded by the buckets of
  // their timeline (some 40 KB): kept whole, far beyond a checker's output.
  RunnerSettings diagnoseSettings = settings;
  diagnoseSettings.keptBytes = kDiagnosticsKeptBytes;

  // On a terminal each condition's log lines scroll above the progress line
  // as they come; elsewhere they are written in list order before the summary.
  const bool onTerminal = isatty(STDERR_FILENO) == 1;
  ProgressLine progress(stderr, onTerminal, chosen.size());
  const auto showLive = [&](const std::vector<std::string>& lines) {
    if (!onTerminal || lines.empty()) return;
    progress.clear();
    printLines(lines);
  };
  const auto start = std::chrono::steady_clock::now();
  const auto tick = [&] {
    progress.show(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  for (const ConditionResult& result : results.conditions) {
    if (!isRefused(result)) continue;
    progress.count(Outcome::error);
    showLive(outcomeLogLines(result));
  }
  stopOnSignals();
  // A hash thread keeps pace with some four checker runs of a long condition.
  InputHasher hasher(inputFiles, std::min<std::size_t>((settings.jobs + 3) / 4, kHashThreads));

  // Each condition's copies and page go into the fresh report folder as soon
  // as they are known, and its plot rows, timeline and texts are freed: the
  // campaign keeps a row per condition, however many there are. The first
  // file that cannot be written stops nothing but the report, which is then
  // not put in place.
  const std::string reportDir = folder.newReport();
  std::string writeError;
  pthread_mutex_t writeErrorMutex = PTHREAD_MUTEX_INITIALIZER;
  const auto writeFile = [&](const std::string& name, std::string_view text) {
    std::string error;
    if (writeReportFile(reportDir, name, text, error)) return;
    pthread_mutex_lock(&writeErrorMutex);
    if (writeError.empty()) writeError = error;
    pthread_mutex_unlock(&writeErrorMutex);
  };
  // A condition's page is made and written on a thread of the queue, from
  // the members of its result that the thread running the checker no longer
  // touches: its plot rows, its timeline and its inputs.
  const auto writePage = [&](std::size_t k) {
    ConditionResult& result = results.conditions[k];
    hasher.waitFor(k);
    result.inputs = std::move(inputFiles[k]);
    // The rows of a condition that waited for its diagnostics were freed;
    // its plot copy holds them.
    if (result.hasPlot && result.plot.empty() &&
        !readPlotData(reportDir + "/" + plotCopyName(result.position), result.plot, nullptr)) {
      result.hasPlot = false;
    }
    PageNeighbours neighbours;
    if (k > 0) neighbours.previous = chosen[k - 1].position;
    if (k + 1 < chosen.size()) neighbours.next = chosen[k + 1].position;
    writeFile(conditionPageName(result.position), renderConditionPage(results, result, neighbours));
    result.plot = std::vector<PlotRow>();  // its memory, not only its rows
    if (result.diagnostics) result.diagnostics->timeline.buckets = std::vector<TimelineBucket>();
  };
  WorkQueue pages(writePage, std::clamp<std::size_t>(settings.jobs / 4, 1, kPageThreads));
  const auto finish = [&](std::size_t k) { pages.add(k); };
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    if (!chosen[k].problems.empty()) finish(k);
  }
  std::string startError;
  const RunEnd ran = runAll(
      commands, settings,
      [&](std::size_t r, RunOutput& run) {
        const std::size_t k = runs[r];
        ConditionResult& result = results.conditions[k];
        std::string plotText;
        result = collectRun(chosen[k], run, plotText);
        if (!plotText.empty()) writeFile(plotCopyName(result.position), plotText);
        progress.count(result.outcome);
        showLive(logLines(result));
        if (options.noDiagnostics || !result.numbers) {
          finish(k);
        } else {
          result.plot = std::vector<PlotRow>();  // its memory, not only its rows
        }
        tick();
      },
      tick, startError);
  const bool finished = ran == RunEnd::allRun;
  std::vector<std::vector<std::string>>().swap(commands);
  if (!finished) hasher.stop();
  hasher.wait();
  // Then the diagnostics of every finished condition, each in a process of
  // its own as well: they read the condition again, which for a long one
  // takes as long as the checker's run, and run side by side the same way.
  std::vector<std::vector<std::string>> diagnoseCommands;
  std::vector<std::size_t> diagnosed;
  for (std::size_t k = 0; finished && !options.noDiagnostics && k < chosen.size(); ++k) {
    if (!results.conditions[k].numbers) continue;
    const Condition& c = chosen[k];
    // "--" ends the options: a path that begins with '-' is an argument.
    diagnoseCommands.push_back(
        {self, "--diagnose", "--", c.profile, c.framesPerPacket, c.netsim, c.sid, c.jbm});
    diagnosed.push_back(k);
  }
  progress.startDiagnostics(diagnosed.size());
  const RunEnd diagnosedAll =
      !finished ? ran
                : runAll(
                      diagnoseCommands, diagnoseSettings,
                      [&](std::size_t d, RunOutput& run) {
                        const std::size_t k = diagnosed[d];
                        ConditionResult& result = results.conditions[k];
                        const std::size_t notesBefore = result.notes.size();
                        std::string copy;
                        collectDiagnostics(result, run, copy);
                        if (result.diagnostics) {
                          writeFile(diagnosticsCopyName(result.position), copy);
                        }
                        if (!result.diagnosticsError.empty()) {
                          progress.clear();
                          std::fprintf(stderr, "jbmcheck-campaign: condition %s: %s\n",
                                       controlsEscaped(result.name).c_str(),
                                       controlsEscaped(result.diagnosticsError).c_str());
                        }
                        showLive(noteLogLines(result, notesBefore));
                        finish(k);
                        progress.countDiagnostics();
                        tick();
                      },
                      tick, startError);
  // From here a signal stops the report's writing as it would stop a merge's:
  // the writer removes what it wrote, and the old report stays.
  endOnSignals();
  if (diagnosedAll == RunEnd::lackingResources) {
    progress.clear();
    std::fprintf(stderr, "jbmcheck-campaign: runs cannot be started: %s, no report written\n",
                 startError.c_str());
    return kStatusError;
  }
  if (diagnosedAll == RunEnd::interrupted || interrupted()) {
    progress.clear();
    std::fputs("jbmcheck-campaign: interrupted, no report written\n", stderr);
    return kStatusInterrupted;
  }
  // The conditions whose diagnostics never ran (an interrupted campaign
  // writes no report, so this is none of them) have their pages already.
  std::vector<std::vector<std::string>>().swap(diagnoseCommands);
  progress.showWriting();
  pages.finish();
  return writeReport(folder, options, results, writeError, start, onTerminal, &progress);
}

// The shards' reports as one: their conditions in the order of the
// conditions file, the summary made anew.
int writeMergedReport(const Options& options, const std::string& commandLine) {
  CampaignResults merged;
  std::string error;
  OutputFolder folder;
  if (!openOutputFolder(folder, options, options.operands)) return kStatusUsage;
  switch (mergeShards(options.operands, commandLine, options.allowPartial, folder.newReport(),
                      merged, error)) {
    case MergeEnd::refused:
      return usageError(error);
    case MergeEnd::notWritten:
      break;
    case MergeEnd::merged:
      error.clear();
      break;
  }
  return writeReport(folder, options, merged, error, std::nullopt, false, nullptr);
}

// --compare, and a campaign run with --baseline: the exit status is then the
// comparison's (a campaign that wrote no report keeps its own).
int compareOrRunAgainstBaseline(const Options& options) {
  CompareSettings settings;
  settings.baseline = options.compare ? options.operands[0] : options.baseline;
  settings.candidate = options.compare ? options.operands[1] : options.output;
  settings.output = options.compare ? (options.outputGiven ? options.output : "jbmcheck-compare")
                                    : baselineComparisonFolder(options.output);
  settings.force = options.force;
  settings.tolerances = options.tolerances;
  settings.commandLine = options.commandLine;
  if (options.compare) return compareReports(settings);
  BaselineComparison comparison;
  const int refused = comparison.prepare(settings, options.output);
  if (refused >= 0) return refused;
  return comparison.finish(runCampaign(options, settings.commandLine));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) return usageError(error);
  if (options.help || options.version) {
    std::fputs((options.help ? helpText() : versionText()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? kStatusPassed : kStatusError;
  }
  if (options.diagnose) return diagnoseOne(options.operands);
  if (options.compare || !options.baseline.empty()) return compareOrRunAgainstBaseline(options);
  return options.merge ? writeMergedReport(options, options.commandLine)
                       : runCampaign(options, options.commandLine);
}
