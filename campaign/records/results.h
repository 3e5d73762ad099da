// What a campaign collects: one result per condition, in the order of the
// conditions file, and what the outputs (results.csv, results.json and the
// HTML page) are written from. Plain records; each output is a pure function
// of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/result_format.h"
#include "explain/records.h"

namespace jbmcheck::campaign {

// A condition's one outcome, which every output shows and the exit status
// is made of.
enum class Outcome {
  passed,  // the checker ended with 0: both criteria passed
  failed,  // the checker ended with 1: at least one criterion failed
  error,   // the condition could not be checked: status 255, a signal, a timeout, no start
  // Under --strict: the checker passed it, but it has a note that --strict
  // counts (not allowed by --allow-note). An error for the exit status.
  noted,
};

// "passed", "failed", "error" or "noted".
const char* outcomeWord(Outcome outcome);

// The outcome of a condition whose run gave `checked`, when it has a note
// that --strict counts (`countedNote`) or not: a passed condition with one is
// noted; a failed one stays failed (the checker's verdict is the stronger
// fact), an error stays an error, and noted stays noted.
Outcome outcomeWithNotes(Outcome checked, bool countedNote);

// One row of the checker's plot data file: the percent of the row, the CuT
// delay and the reference delay plus 60 ms at that quantile, in ms.
struct PlotRow {
  double percent = 0.0;
  double cut = 0.0;
  double refPlusMargin = 0.0;
};

// The numbers of the checker's statistics block and result line. Present only
// when the checker printed a result line (status 0 or 1).
struct CheckerNumbers {
  double reserve = 0.0;   // ms, field 4 of the result line
  double jicoRate = 0.0;  // percent, field 5
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  long cutValues = 0;        // "delay values: CuT=..."
  long refValues = 0;        // "... Ref=..."
  double minDelay = 0.0;     // "CuT delay: min=...ms"
  double maxDelay = 0.0;     // "... max=...ms"
  std::string delayVerdict;  // "passed" or "FAILED"
  std::string jicoVerdict;   // "passed" or "FAILED"
};

// The checker's five arguments, as the conditions file gives them (its paths
// as written there, before they are joined onto the file's folder).
struct CheckerArguments {
  std::string profile;
  std::string framesPerPacket;
  std::string netsim;
  std::string sid;
  std::string jbm;
  bool operator==(const CheckerArguments&) const = default;
};

// An input file of a condition as the campaign read it, just before the
// checker's run: what identifies the bytes that were checked.
struct InputFile {
  std::string argument;  // "profile", "netsim", "sid" or "jbm"
  std::string path;      // as the checker was given it, relative to the campaign's folder
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits; empty when the file could not be read
  bool operator==(const InputFile&) const = default;
};

struct ConditionResult {
  std::size_t position = 0;  // 0-based position in the conditions file
  std::string name;
  std::vector<std::string> labels;  // one per CampaignResults::labelNames
  CheckerArguments arguments;
  // The profile, the netSim trace, the SID file where the SID argument names
  // one, and the JBM trace, in that order; empty where they were not hashed
  // (a condition refused by the conditions-file check, a run that did not
  // start).
  std::vector<InputFile> inputs;
  Outcome outcome = Outcome::error;
  // The checker's exit status in decimal ("0", "1", "255"), or how the run
  // ended without one ("signal 9", kTimeoutStatus, kNotStartedStatus), or
  // kRefusedStatus, or kInputChangedStatus.
  std::string status;
  std::optional<CheckerNumbers> numbers;
  std::string message;        // the first line of the error message, where there was one
  std::string resultLine;     // the checker's result line, without its line end
  double seconds = 0.0;       // wall time of the checker's run
  std::vector<PlotRow> plot;  // the checker's plot data; empty when there is none
  // Whether the checker wrote plot data: a campaign frees `plot` (and the
  // diagnostics' timeline) once the condition's page is written, and a merge
  // reads neither, so that it keeps a row per condition only.
  bool hasPlot = false;
  std::vector<Note> notes;
  // Present when the condition finished (passed or failed) and its
  // diagnostics could be made; `diagnosticsError` says why not otherwise, or
  // that they disagree with the checker's result line (an error of the
  // campaign, not of the condition).
  std::optional<Diagnostics> diagnostics;
  std::string diagnosticsError;
  // The SHA-256 (64 lower-case hex digits) of each copy the report holds of
  // the condition, of the bytes written: its page, its plot copy and its
  // diagnostics copy, empty where it has none. A reader of the report checks
  // each copy it reads by them: a page or copy put in another's place, or
  // changed after its heading, is refused.
  std::string pageSha256;
  std::string plotSha256;
  std::string diagnosticsSha256;
  // Whether the report read back recorded them: a report of a version
  // before the record has none, and its copies are checked by their
  // headings only.
  bool copiesRecorded = false;
};

// The statuses of a condition that has no exit status of the checker's: its
// run timed out or could not be started, or the conditions-file check refused
// it (--keep-going runs the others).
inline constexpr const char* kTimeoutStatus = "timeout";
inline constexpr const char* kNotStartedStatus = "not started";
inline constexpr const char* kRefusedStatus = "refused";
// An input file changed while its condition ran (its device, inode, size,
// modification or change time): the verdict may be of other bytes than those
// hashed, and the condition is an error.
inline constexpr const char* kInputChangedStatus = "input changed";

// Whether the conditions-file check refused `condition`: it never ran.
inline bool isRefused(const ConditionResult& condition) {
  return condition.status == kRefusedStatus;
}

// The kinds of note that --strict counts: all but the allowed ones.
class StrictNotes {
 public:
  StrictNotes() = default;
  explicit StrictNotes(std::vector<NoteKind> allowed) : allowed_(std::move(allowed)) {}

  // Whether --strict counts `note`.
  bool counts(const Note& note) const;
  // Whether `condition` has a note that --strict counts.
  bool counts(const ConditionResult& condition) const;

 private:
  std::vector<NoteKind> allowed_;
};

// The outcome of `condition` as its run gave it and its notes make it under
// `strict` (none without --strict): outcomeWithNotes. The one place that
// makes a condition noted; a campaign sets each condition's outcome by it once
// its notes are known.
Outcome conditionOutcome(const ConditionResult& condition,
                         const std::optional<StrictNotes>& strict);
// The same of a condition whose run gave `checked`, whatever its stored
// outcome says: what a report read back checks its rows by.
Outcome conditionOutcome(Outcome checked, const ConditionResult& condition,
                         const std::optional<StrictNotes>& strict);

// The notes that make `condition` noted: those `strict` counts, or, where it
// counts none (a report read back without the --strict it was written with),
// all of them. Empty for a condition that is not noted.
std::vector<const Note*> notedNotes(const ConditionResult& condition,
                                    const std::optional<StrictNotes>& strict);

struct Summary {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t errors = 0;
  std::size_t noted = 0;      // under --strict, passed by the checker with a counted note
  std::size_t withNotes = 0;  // conditions with at least one note
  // The smallest reserve and the largest JICO rate among the conditions with
  // numbers, and the names of the conditions that have them (several on a tie).
  std::optional<double> worstReserve;
  std::vector<std::string> worstReserveConditions;
  std::optional<double> worstJicoRate;
  std::vector<std::string> worstJicoRateConditions;
};

struct CampaignResults {
  std::vector<std::string> labelNames;      // the label columns, in the file's order
  std::vector<ConditionResult> conditions;  // in the order of the conditions file
  std::string startTime;                    // UTC, ISO 8601: 2026-12-22T08:02:24Z
  // The report's own id, which every file of it that can hold one holds (its
  // marker, results.json, results.xml, the pages): 32 lower-case hexadecimal
  // digits, new for each report written, a merge's too. A reader tells by it
  // that the files it read are of one report.
  std::string reportId;
  std::string commandLine;  // the campaign's arguments, joined by blanks
  std::string campaignVersion;
  // The campaign's version when the checker's file is the one built with
  // it (the same SHA-256), "unknown" otherwise: the checker has no option
  // that prints its version.
  std::string checkerVersion;
  std::string checkerPath;    // the checker that ran, found on PATH where not given a folder
  std::string checkerSha256;  // of its file; empty when it could not be read
  // What the report covers: --shard K/N (0/1 for a whole campaign), the
  // conditions of the whole conditions file, and the SHA-256 of its bytes.
  std::size_t shardIndex = 0;
  std::size_t shardCount = 1;
  std::size_t conditionsInFile = 0;
  std::string conditionsSha256;
  // The report of one condition, checked and explained by --explain: its
  // pages are titled by that condition.
  bool explain = false;
  // A merge of only some shards (--allow-partial), and which were missing.
  bool partial = false;
  std::vector<std::size_t> missingShards;
  // The notes --strict counts when the report is written with --strict;
  // none without. Where present the outputs show the noted count also when
  // it is 0.
  std::optional<StrictNotes> strictNotes;
};

// The columns of results.csv: "name", then one per label, then these. A label
// may not take one of these names, nor "name": a reader by header would see
// one of the two columns only.
inline constexpr const char* kResultsCsvColumns[] = {
    "outcome",      "status",      "reserve", "jicoRate", "inserted", "removed",         "late",
    "delayVerdict", "jicoVerdict", "notes",   "message",  "profile",  "framesPerPacket", "netsim",
    "sid",          "jbm",         "seconds"};

Summary summarize(const CampaignResults& results);

// The time now, UTC, as the records write it (CampaignResults::startTime, a
// history's record): "2026-12-22T08:02:24Z".
std::string utcNow();

}  // namespace jbmcheck::campaign
