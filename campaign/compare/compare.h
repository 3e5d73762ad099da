// The comparison of two campaigns over the same conditions, a baseline and a
// candidate (two builds of the codec, say): their conditions paired by name,
// what changed in each pair, and which pairs regressed or improved. Pure
// functions over two CampaignResults; compare_outputs.h writes what they give.
//
// Pairing: a condition of the candidate is paired with the baseline's of the
// same name (the k-th of a name with the k-th of it, where a campaign names
// several alike); one without a partner is "added" (candidate only) or
// "removed" (baseline only), never left out.
//
// Only the JBM trace is meant to differ between the two sides. A pair whose
// profile, netSim trace or SID file differ in content (their SHA-256 in the
// records), whose SID size or frames per packet differ as written, or of
// which one side names a SID file and the other a size, is "inputs differ":
// its numbers are shown, but it neither regresses nor improves, save that
// under --strict a note not allowed makes it regress, as it would fail the
// campaign alone; an added one likewise. An input that one side did not hash
// (a condition refused or not started, a file that could not be read) is
// taken as the same.
//
// A pair of the same inputs
// - regresses when its outcome goes from passed to failed, error or noted,
//   or the candidate has a kind of note the baseline has not (under --strict:
//   any note at all) that --allow-note does not leave out, or, with a
//   tolerance, when its delay reserve drops or its JICO rate rises by more
//   than that tolerance;
// - improves when it does not regress and its outcome goes from failed or
//   error to passed, or, with a tolerance, its reserve rises or its rate
//   drops by more than that tolerance;
// - is worse when neither, but its reserve dropped or its JICO rate rose at
//   all (within a tolerance, or without one), and better when they moved
//   only the other way: the gate passes both, the reports show them;
// - is unchanged otherwise: its two numbers are the same, and a failed that
//   became an error (or the other way round) is unchanged too, neither
//   having passed.
// The numbers' changes are taken between the numbers as the checker prints
// them (the reserve to 0.1 ms, the rate to 10^-6 points), so that 24.3 to
// 24.2 is a drop of exactly 0.1, which a tolerance of 0.1 admits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "campaign/records/results.h"

namespace jbmcheck::campaign {

// --reserve-tolerance and --jico-tolerance; without one, that number alone
// never makes a regression or an improvement.
struct Tolerances {
  std::optional<double> reserveMs;
  std::optional<double> jicoRatePoints;
};

// Which notes make a pair regress: --strict and --allow-note, given with
// --compare or --baseline.
struct NoteRules {
  // Every note of the candidate counts, as it fails a campaign with --strict;
  // without, only the kinds its baseline has none of.
  bool strict = false;
  std::vector<NoteKind> allowed;  // never counted
};

// What became of a condition, one class per pair (the summary counts them).
enum class Change { regressed, improved, worse, better, unchanged, inputsDiffer, added, removed };

// "regressed", "improved", "worse", "better", "unchanged", "inputs differ",
// "added", "removed".
const char* changeWord(Change change);

// How the outcome moved across the line between passed and the others.
enum class VerdictChange {
  none,         // the condition is on one side only
  unchanged,    // passed on both sides, or on neither
  newlyFailed,  // passed, now failed or error
  newlyPassed,  // failed or error, now passed
};

// "", "unchanged", "newly failed", "newly passed".
const char* verdictChangeWord(VerdictChange change);

// What made a pair regress or improve, as bits of PairComparison's
// regressedBy and improvedBy.
enum Criterion : unsigned {
  kByVerdict = 1u,   // the outcome crossed the line to or from passed
  kByReserve = 2u,   // the reserve moved beyond its tolerance
  kByJicoRate = 4u,  // the JICO rate moved beyond its tolerance
  kByNote = 8u,      // the candidate has a note that counts (NoteRules)
};

// Candidate minus baseline, where both sides have the checker's numbers: ms,
// percentage points, frames. NaN where a side's number is.
struct NumberChanges {
  double reserve = 0.0;
  double jicoRate = 0.0;
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
};

inline constexpr std::size_t kNoCondition = SIZE_MAX;

struct PairComparison {
  std::string name;
  // The pair's value in each of Comparison::labelNames: the candidate's
  // where it has that column, the baseline's otherwise, else empty.
  std::vector<std::string> labels;
  std::size_t baseline = kNoCondition;   // index into the baseline's conditions
  std::size_t candidate = kNoCondition;  // index into the candidate's conditions
  Change change = Change::unchanged;
  VerdictChange verdict = VerdictChange::none;
  std::optional<NumberChanges> numbers;
  // The kinds of note the candidate has and the baseline has not, and the
  // other way round, each once, in the order their side lists them.
  std::vector<std::string> notesAdded;
  std::vector<std::string> notesRemoved;
  // The kinds of the candidate's notes that made the pair regress (kByNote),
  // each once, in its order; empty unless change is regressed.
  std::vector<std::string> notesCounted;
  // The arguments whose content differs: "profile", "framesPerPacket",
  // "netsim", "sid", in that order.
  std::vector<std::string> inputsDiffer;
  unsigned regressedBy = 0;  // Criterion bits; 0 unless change is regressed
  unsigned improvedBy = 0;   // Criterion bits; 0 unless change is improved
};

struct ComparisonSummary {
  std::size_t total = 0;  // the pairs, the added and the removed ones
  std::size_t regressed = 0;
  std::size_t improved = 0;
  std::size_t worse = 0;
  std::size_t better = 0;
  std::size_t unchanged = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t inputsDiffer = 0;
  // The regressed pairs that a note made regress (among others, maybe).
  std::size_t counted = 0;
};

struct Comparison {
  Tolerances tolerances;
  NoteRules notes;
  // The label columns: the candidate's, then those of the baseline the
  // candidate has not.
  std::vector<std::string> labelNames;
  // The candidate's conditions in its order, then the removed ones in the
  // baseline's.
  std::vector<PairComparison> pairs;
  ComparisonSummary summary;
  // Why the two sides' verdicts may differ by more than the codec: the
  // checker's version or file differ ("" when both are the same). Its
  // versions are as the records give them, control characters and all.
  std::string checkerDifference;
  // What a side that is a partial merge (--merge --allow-partial) leaves
  // out, "" when neither is: its missing shards, whose conditions show as
  // added (the baseline's) or removed (the candidate's), not as the changes
  // they may be.
  std::string partialSides;
};

// Pairs and compares, in O(n log n) of the conditions.
Comparison compareCampaigns(const CampaignResults& baseline, const CampaignResults& candidate,
                            const Tolerances& tolerances, const NoteRules& notes = {});

// The change of a number the checker prints to 1/`scale` (10 for the
// reserve, 10^6 for the rate): the difference of the two printed numbers,
// exact in that unit, where both are within the range a double counts in
// such units exactly; else the plain difference.
double printedChange(double before, double after, double scale);

// What changed in the pair in one line, for a log: the outcomes when they
// differ ("passed -> failed", "passed -> error (STATUS: MESSAGE)"), then the
// reserve when it regressed, improved or its verdict changed ("delay reserve
// 24.3 -> -109.4 ms", with "(-4.2 ms, beyond the tolerance of 2 ms)" when the
// tolerance decided), then likewise the JICO rate ("JICO rate 0.066667 ->
// 7.133333 %"), then the notes that counted ("new note jbm-coverage", under
// --strict "note sid-size (--strict)" for a kind the baseline had too),
// joined by ", "; the status and message as they are (each output escapes
// them its own way). Of a worse or better pair, the numbers that moved,
// "(-0.2 ms, within the tolerance of 1 ms)" or "(-0.2 ms)" without one.
// Empty for a pair of one side or where none of these changed.
std::string changeText(const Comparison& comparison, const PairComparison& pair,
                       const CampaignResults& baseline, const CampaignResults& candidate);

// Why the pair is what its change says, in a few words for the page's table
// (HTML-escaped there): the outcomes when they differ ("passed", U+2192,
// "failed"), the numbers that made it regress or improve, that moved in a
// worse or better pair or whose criterion's verdict changed ("reserve -25.0
// ms", "JICO +4.82 pp", the rate's change without trailing zeros), the notes that counted ("new
// note jbm-coverage", "note sid-size (--strict)"), and for inputs that differ "inputs differ:
// profile, netsim"; joined by ", ". Empty for a pair of one side and an unchanged pair of the same
// outcome.
std::string reasonText(const PairComparison& pair, const CampaignResults& baseline,
                       const CampaignResults& candidate);

// The log line of each regressed pair, in the order of the pairs:
// "regressed NAME: " and its changeText, both as logText writes them.
std::vector<std::string> regressionLines(const Comparison& comparison,
                                         const CampaignResults& baseline,
                                         const CampaignResults& candidate);

// A change as a number's text: `text` of it, with "+" before it when it is
// above 0 ("+10.0", "-0.5", "0.0").
std::string signedNumberText(double change, NumberText text);

// "9 conditions compared: 2 regressed (1 by a note), 1 improved, 1 worse,
// 1 better, 1 unchanged, 1 added, 1 removed, 1 inputs differ", the count in
// parentheses only where a note made a pair regress.
std::string summaryText(const ComparisonSummary& summary);

}  // namespace jbmcheck::campaign
