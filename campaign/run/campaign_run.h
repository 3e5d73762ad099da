// A campaign's runs: the checker's run of each condition, then the
// diagnostics process of each condition that finished, each its own process,
// several at once (runner.h), the input files hashed beside them
// (input_hasher.h). Each condition is handed on as soon as all of it is
// known. What becomes of it (its files, the log lines, the progress line) is
// the observer's: the run prints nothing and writes no file, so that a test
// can watch it with an observer of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "campaign/conditions/conditions.h"
#include "campaign/records/results.h"

namespace jbmcheck::campaign {

struct CampaignRunSettings {
  std::string checker;  // the checker's file (checker_file.h)
  // This program's file, which makes the diagnostics (`--diagnose`); unused
  // without them.
  std::string self;
  bool diagnostics = true;      // false: the checker's runs only (--no-diagnostics)
  std::size_t jobs = 0;         // runs at once; 0: the number of cores
  double timeoutSeconds = 0.0;  // a run still going after this long is ended; 0: no limit
  // The notes that --strict counts; none without --strict. A condition's
  // outcome is made noted by them (conditionOutcome) once its notes are
  // known, before conditionDone.
  std::optional<StrictNotes> strictNotes;
};

// What a campaign run tells as it goes. All but conditionDone are called on
// the thread that called runCampaign.
class CampaignObserver {
 public:
  virtual ~CampaignObserver() = default;

  // The limit of open files allows `allowed` runs at once, fewer than the
  // `asked`; that many go.
  virtual void runsLimited(std::size_t asked, std::size_t allowed) = 0;

  // Condition k has its result from the checker's run, or, refused by the
  // conditions-file check, before any run (isRefused). `plotText` is its plot
  // copy (plotCopyText), empty when it has none.
  virtual void runEnded(std::size_t k, const ConditionResult& result,
                        const std::string& plotText) = 0;

  // The checker's runs are over, every one: the diagnostics of `count`
  // conditions follow (none without them).
  virtual void diagnosticsStarting(std::size_t count) = 0;

  // Condition k's diagnostics process ended: `result` has the diagnostics,
  // the notes from `firstNewNote` on being theirs, and `copy` is its
  // diagnostics copy (diagnosticsCopyText); or `result.diagnosticsError` says
  // why not, and `copy` is empty.
  virtual void diagnosticsEnded(std::size_t k, const ConditionResult& result,
                                std::size_t firstNewNote, const std::string& copy) = 0;

  // Condition k is complete: its last callback above has returned, its
  // inputs are hashed and its outcome is final (noted under --strict where
  // its notes make it so). Called on a thread of the run's own, for several
  // conditions at once, once for each condition refused or whose runs all
  // ended, before runCampaign returns (also when it ends early). Once it
  // returns, the result's plot rows and its timeline's buckets are freed;
  // the plot rows are already freed when it waited for its diagnostics
  // (`hasPlot` still says it has some: its plot copy holds them).
  virtual void conditionDone(std::size_t k, ConditionResult& result) = 0;

  // At least every few hundred milliseconds while runs go, and after each
  // runEnded of a run and each diagnosticsEnded.
  virtual void tick() = 0;

  // Every run is over and the campaign was not interrupted: the conditionDone
  // calls still pending follow.
  virtual void finishing() = 0;
};

enum class CampaignEnd {
  finished,          // every condition ran (or could not start), and its diagnostics
  interrupted,       // a signal came (stopOnSignals); the runs going were ended, none reported
  lackingResources,  // no run could be started for a while (RunEnd::lackingResources)
};

// Runs `conditions` into `results` (one per condition, in their order): a
// condition with problems is refused (status kRefusedStatus, its problems as
// its message, joined by "; ") and does not run; each other one is run by
// `settings.checker -v` and read (collectRun), its input files hashed on
// threads beside the runs. Once every checker's run is over, with
// `settings.diagnostics` each condition that finished gets its diagnostics
// process (`settings.self --diagnose -- ...`, collectDiagnostics). Signals stop
// the runs from the first run (stopOnSignals), and after the last the writing
// of the conditions' files, which ends it as interrupted too.
//
// Returns CampaignEnd::finished when all ran; CampaignEnd::interrupted when a
// signal came (then no condition's diagnostics ran, or not all of them, or
// not all of the conditions' files were written); and
// CampaignEnd::lackingResources, with `error` the reason, when runs could not
// be started. `results` holds what was collected before the end.
CampaignEnd runCampaign(const std::vector<Condition>& conditions,
                        const CampaignRunSettings& settings, std::vector<ConditionResult>& results,
                        CampaignObserver& observer, std::string& error);

}  // namespace jbmcheck::campaign
