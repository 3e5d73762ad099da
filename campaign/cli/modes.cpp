#include "campaign/cli/modes.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "campaign/cli/gate.h"
#include "campaign/cli/report_observer.h"
#include "campaign/compare/compare_outputs.h"
#include "campaign/conditions/conditions.h"
#include "campaign/conditions/regular_file.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_json.h"
#include "campaign/history/history_commands.h"
#include "campaign/history/history_store.h"
#include "campaign/merge/merge.h"
#include "campaign/output/output_folder.h"
#include "campaign/output/report_files.h"
#include "campaign/records/exit_status.h"
#include "campaign/records/visible_text.h"
#include "campaign/run/campaign_run.h"
#include "campaign/run/checker_file.h"
#include "campaign/run/own_executable.h"
#include "campaign/run/runner.h"
#include "explain/diagnostics.h"
#include "input/traces.h"

namespace jbmcheck::campaign {

namespace {

// The default of -o with --compare.
constexpr const char* kDefaultComparisonOutput = "jbmcheck-compare";
// The default of -o with --trend.
constexpr const char* kDefaultTrendOutput = "jbmcheck-trend";

// Opens the output folder before anything runs; false, with the message
// printed, when it is refused. From here to the end a signal is noted and
// stops the campaign or merge (stopOnSignals), so that the fresh folder is
// removed.
bool openOutputFolder(OutputFolder& folder, const Options& options,
                      const std::vector<std::string>& inputs) {
  stopOnSignals();
  std::string error;
  if (folder.open(options.output, options.force, inputs, error)) {
    const std::string restored = folder.restoredWarning();
    if (!restored.empty()) std::fprintf(stderr, "warning: %s\n", logText(restored).c_str());
    return true;
  }
  std::fprintf(stderr, "jbmcheck-campaign: %s; nothing run\n", error.c_str());
  return false;
}

// Writes the report into `folder` and prints the log lines of the conditions
// (unless `linesShown`: a terminal showed them as they came) and the summary
// line, with the time since `start` (none for a merge, which runs nothing).
// `conditionFilesError` is the first of the conditions' files that could not
// be written, which leaves the report unwritten. Returns the gate's status;
// `placed`, where given, says whether the report was put in place.
int writeReport(OutputFolder& folder, const Options& options, const CampaignResults& results,
                const std::string& conditionFilesError,
                std::optional<std::chrono::steady_clock::time_point> start, bool linesShown,
                const ProgressLine* progress, bool* placed = nullptr) {
  std::string error = conditionFilesError;
  const bool written =
      error.empty() &&
      writeReportIndex(folder.newReport(), results, options.junitProperties, error) &&
      folder.putInPlace(error);
  if (placed != nullptr) *placed = written;
  if (progress != nullptr) progress->clear();
  if (!written && interrupted()) {
    std::fputs("jbmcheck-campaign: interrupted, no report written\n", stderr);
    return kStatusInterrupted;
  }
  if (!written) {
    std::fprintf(stderr, "jbmcheck-campaign: cannot write the report: %s\n",
                 logText(error).c_str());
    return kStatusError;
  }
  if (!linesShown) {
    for (const ConditionResult& condition : results.conditions) {
      for (const std::string& line : logLines(condition)) {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
  }
  const Summary summary = summarize(results);
  const Gate gate = gateOf(results, options.strict, options.allowedNotes);
  const double seconds =
      start ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *start).count()
            : 0.0;
  std::fputs(summaryLine(summary, gate, partialText(results), seconds, options.output).c_str(),
             stderr);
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
  // No conditions file is checked here, so its check of the files is made
  // here: a FIFO or a device as an input would hold the checker and the hash
  // of the input for ever. A missing file is the checker's to report.
  const std::pair<const char*, const std::string*> inputs[] = {
      {"profile", &condition.profile},
      {"netsim", &condition.netsim},
      {"sid", sidArgumentIsNumber(condition.sid) ? nullptr : &condition.sid},
      {"jbm", &condition.jbm}};
  for (const auto& [column, path] : inputs) {
    if (path == nullptr) continue;
    std::string error;
    const int fd = openRegularFile(*path, error);
    if (fd >= 0) {
      close(fd);
    } else if (stampOfPath(*path).exists) {
      condition.problems.push_back(std::string(column) + " file " + *path + ": " + error);
    }
  }
  Conditions conditions;
  conditions.conditions.push_back(condition);
  return conditions;
}

// Reads the conditions of the campaign, printing the conditions file's
// problems. False when nothing may run.
bool readConditions(const Options& options, Conditions& conditions) {
  if (options.explain) {
    conditions = explainedCondition(options.operands);
    return true;
  }
  std::vector<std::string> problems;
  if (loadConditions(options.operands[0], conditions, problems)) return true;
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  const char* plural = problems.size() == 1 ? "" : "s";
  if (!options.keepGoing || !conditions.rowsUsable) {
    std::fprintf(stderr, "jbmcheck-campaign: %zu problem%s in the conditions file, nothing run\n",
                 problems.size(), plural);
    return false;
  }
  std::fprintf(stderr,
               "jbmcheck-campaign: %zu problem%s in the conditions file; --keep-going runs the "
               "conditions without any and reports the others as errors\n",
               problems.size(), plural);
  return true;
}

// The build label a campaign's record takes (--build, else buildLabel's).
std::string buildOf(const Options& options) {
  return options.builds.empty() ? std::string() : options.builds.front();
}

int runCampaignMode(const Options& options, std::string& reportId, bool& placed);

// What the output folder must not hold besides the inputs: the history's
// file, which replacing the folder would remove.
void appendHistoryFiles(const Options& options, std::vector<std::string>& inputs) {
  if (options.history.empty() || isPostgresStore(options.history)) return;
  inputs.insert(inputs.end(), {options.history, options.history + "-wal"});
}

CompareSettings compareSettingsOf(const Options& options) {
  CompareSettings settings;
  settings.baseline = options.compare ? options.operands[0] : options.baseline;
  settings.candidate = options.compare ? options.operands[1] : options.output;
  settings.output = !options.compare      ? baselineComparisonFolder(options.output)
                    : options.outputGiven ? options.output
                                          : kDefaultComparisonOutput;
  settings.force = options.force;
  settings.allowPartial = options.allowPartial;
  settings.tolerances = options.tolerances;
  settings.notes.strict = options.strict;
  settings.notes.allowed = options.allowedNotes;
  settings.commandLine = options.commandLine;
  settings.junitProperties = options.junitProperties;
  return settings;
}

}  // namespace

int usageError(const std::string& message) {
  std::fprintf(stderr, "jbmcheck-campaign: %s\n(see jbmcheck-campaign --help)\n",
               logText(message).c_str());
  return kStatusUsage;
}

// A campaign, then with --history the record of its report.
int campaignMode(const Options& options, std::string* reportId) {
  std::string written;
  bool placed = false;
  const int status = runCampaignMode(options, written, placed);
  if (reportId != nullptr) *reportId = written;
  if (options.history.empty() || !placed) return status;
  return recordAfterCampaign(options.history, options.output, written, buildOf(options), status);
}

namespace {

int runCampaignMode(const Options& options, std::string& reportId, bool& placed) {
  Conditions conditions;
  if (!readConditions(options, conditions)) return kStatusUsage;
  std::vector<Condition> chosen;
  for (Condition& condition : conditions.conditions) {
    if (condition.position % options.shardCount == options.shardIndex) {
      chosen.push_back(std::move(condition));
    }
  }

  // The diagnostics are made by this very program; a jbmcheck-campaign on
  // PATH may be another build, which would explain another computation.
  CampaignRunSettings settings;
  std::string selfError;
  if (!findOwnExecutable(settings.self, selfError) && !options.noDiagnostics) {
    std::fprintf(stderr,
                 "jbmcheck-campaign: cannot find this program's own file to run the "
                 "diagnostics: %s (--no-diagnostics runs without them), nothing run\n",
                 selfError.c_str());
    return kStatusError;
  }
  settings.checker = checkerFile(options.checker.empty() ? defaultChecker() : options.checker);
  settings.diagnostics = !options.noDiagnostics;
  settings.jobs = options.jobs;
  settings.timeoutSeconds = options.timeoutSeconds;
  if (options.strict) settings.strictNotes = StrictNotes(options.allowedNotes);

  // What the output folder must not hold: the report replaces it whole.
  std::vector<std::string> inputs = {settings.self, settings.checker};
  if (!options.explain && options.operands[0] != "-") inputs.push_back(options.operands[0]);
  appendHistoryFiles(options, inputs);
  for (const Condition& c : chosen) {
    if (c.problems.empty()) inputs.insert(inputs.end(), {c.profile, c.netsim, c.sid, c.jbm});
  }
  OutputFolder folder;
  if (!openOutputFolder(folder, options, inputs)) return kStatusUsage;

  CampaignResults results;
  results.labelNames = conditions.labelNames;
  results.startTime = utcNow();
  results.reportId = folder.reportId();
  reportId = results.reportId;
  results.commandLine = options.commandLine;
  results.campaignVersion = JBMCHECK_VERSION;
  results.explain = options.explain;
  recordChecker(settings.checker, settings.self, results);
  results.shardIndex = options.shardIndex;
  results.shardCount = options.shardCount;
  results.conditionsInFile = conditions.conditions.size();
  results.conditionsSha256 = conditions.sha256;
  results.strictNotes = settings.strictNotes;

  ReportObserver observer(results, chosen, folder.newReport());
  std::string error;
  switch (runCampaign(chosen, settings, results.conditions, observer, error)) {
    case CampaignEnd::lackingResources:
      observer.progress().clear();
      std::fprintf(stderr, "jbmcheck-campaign: runs cannot be started: %s, no report written\n",
                   error.c_str());
      return kStatusError;
    case CampaignEnd::interrupted:
      observer.progress().clear();
      std::fputs("jbmcheck-campaign: interrupted, no report written\n", stderr);
      return kStatusInterrupted;
    case CampaignEnd::finished:
      break;
  }
  return writeReport(folder, options, results, observer.writeError(), observer.start(),
                     observer.linesShown(), &observer.progress(), &placed);
}

}  // namespace

int diagnoseMode(const Options& options) {
  const std::vector<std::string>& a = options.operands;
  const ConditionInputs inputs{a[0], a[1], a[2], a[3], a[4]};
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

namespace {

int runMergeMode(const Options& options, std::string& reportId, bool& placed) {
  CampaignResults merged;
  std::string error;
  OutputFolder folder;
  std::vector<std::string> inputs = options.operands;
  appendHistoryFiles(options, inputs);
  if (!openOutputFolder(folder, options, inputs)) return kStatusUsage;
  switch (mergeShards(options.operands, options.commandLine, folder.reportId(),
                      options.allowPartial, folder.newReport(), merged, error)) {
    case MergeEnd::refused:
      return usageError(error);
    case MergeEnd::notWritten:
      break;
    case MergeEnd::merged:
      error.clear();
      break;
  }
  // The outcomes stay as the shards recorded them (noted where a shard ran
  // with --strict), as do the pages copied from them.
  if (options.strict) merged.strictNotes = StrictNotes(options.allowedNotes);
  reportId = folder.reportId();
  return writeReport(folder, options, merged, error, std::nullopt, false, nullptr, &placed);
}

}  // namespace

// A merge, then with --history the record of its report (its folder's lock
// let go first).
int mergeMode(const Options& options) {
  std::string reportId;
  bool placed = false;
  const int status = runMergeMode(options, reportId, placed);
  if (options.history.empty() || !placed) return status;
  return recordAfterCampaign(options.history, options.output, reportId, buildOf(options), status);
}

int compareMode(const Options& options) { return compareReports(compareSettingsOf(options)); }

int baselineMode(const Options& options) {
  BaselineComparison comparison;
  int refused = kStatusUsage;
  if (!comparison.prepare(compareSettingsOf(options), options.output, refused)) return refused;
  std::string reportId;
  const int status = campaignMode(options, &reportId);
  const int compared = comparison.finish(status, reportId);
  return status == kStatusHistoryError ? kStatusHistoryError : compared;
}

int importMode(const Options& options) {
  return importReports(options.history, options.operands, options.builds);
}

int trendMode(const Options& options) {
  TrendCommand command;
  command.store = options.trend;
  command.output = options.outputGiven ? options.output : kDefaultTrendOutput;
  command.force = options.force;
  command.settings.last = options.last;
  command.settings.labels = options.labelFilters;
  command.settings.driftMs = options.driftMs;
  command.settings.jicoDriftPoints = options.jicoDriftPoints;
  command.settings.over = options.over;
  return trendCommand(command);
}

}  // namespace jbmcheck::campaign
