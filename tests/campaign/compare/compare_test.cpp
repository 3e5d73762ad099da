// The comparison of two campaigns: the pairing by name (checked against the
// straightforward pairing on generated campaigns), what each pair's change
// is, when it regresses or improves, its log line, and the outputs written
// from it.
#include "campaign/compare/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "campaign/compare/compare_outputs.h"
#include "campaign/conditions/csv.h"
#include "campaign/export/results_json.h"
#include "campaign/output/report_files.h"
#include "campaign/pages/page_assets.h"
#include "campaign/records/visible_text.h"
#include "tests/campaign/pages/comparison_drawings.h"
#include "tests/support/golden.h"
#include "tests/support/report_writer.h"
#include "tests/support/temp_files.h"
#include "tests/support/utf8.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::plotOf;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::timelineOf;
using testing_support::writeReportFiles;

// One side of a condition: what the pair's cases vary.
struct Side {
  // The defaults make a passing side: a reserve of 48.5 and a rate of 0.066667 meet both criteria
  // in conditionOf. A case can therefore write {} for a plain pass, and two {} sides give a pair
  // with nothing changed.
  Outcome outcome = Outcome::passed;
  double reserve = 48.5;
  double jicoRate = 0.066667;
  std::vector<std::string> notes;
  std::string profile = "p";  // the profile's SHA-256, "" where not hashed
  std::string sid = "48";     // the SID argument; a file where it is not a number
  std::string framesPerPacket = "1";
};

// Builds one finished condition from a Side. The name matters twice: compareCampaigns pairs by it,
// and the JBM path is made from it, so conditions with different names have different trace paths.
// The position is provisional, since campaignOf numbers the conditions again.
ConditionResult conditionOf(const std::string& name, const Side& side, std::size_t position = 0) {
  ConditionResult c;
  c.position = position;
  c.name = name;
  c.outcome = side.outcome;
  c.arguments = {"p.txt", side.framesPerPacket, "n.txt", side.sid, name + "/jbm.txt"};
  // An empty profile hash leaves the whole list of inputs empty, not just the profile's entry. The
  // condition then has no hashes to compare, which is what the "not hashed is taken as the same"
  // case relies on.
  if (!side.profile.empty()) {
    c.inputs = {{"profile", "p.txt", 10, side.profile}, {"netsim", "n.txt", 10, "n"}};
    // A SID of digits only is a size and has no file to hash, so "48" adds no input. "sid.txt" has
    // a character that is not a digit and adds one, whose made-up hash holds the name, so two file
    // names always count as two contents.
    if (side.sid.find_first_not_of("0123456789") != std::string::npos) {
      c.inputs.push_back({"sid", side.sid, 3, "sid:" + side.sid});
    }
    // The JBM entry stays last and netsim stays second whether or not there is a SID file.
    // NamesTheInputsThatDifferInTheArgumentsOrder reaches them as inputs.back() and inputs[1] to
    // change their hashes, so a new entry must keep this order.
    c.inputs.push_back({"jbm", name + "/jbm.txt", 10, "j"});
  }
  for (const std::string& kind : side.notes) {
    // The note goes in with a placeholder kind, which noteKindOfWord then overwrites in place. The
    // check is EXPECT and not ASSERT because ASSERT returns without a value and cannot be used in
    // a function that returns a ConditionResult. It reports a misspelt kind in a case table.
    c.notes.push_back({NoteKind{}, "about " + kind});
    EXPECT_TRUE(noteKindOfWord(kind, c.notes.back().kind)) << kind;
  }
  // An error has a message and a status but no numbers and no verdicts, so the return comes before
  // they are set. The notes and inputs above are already in place and are kept.
  if (side.outcome == Outcome::error) {
    c.status = "255";
    c.message = "jbmTraceFile not valid";
    return c;
  }
  // Only a failed side gets status 1. A noted side gets 0 here, as a passed one does, so the two
  // differ by outcome and notes and not by status.
  c.status = side.outcome == Outcome::failed ? "1" : "0";
  CheckerNumbers n;
  n.reserve = side.reserve;
  n.jicoRate = side.jicoRate;
  // These counts are the same for each condition that has numbers, so their changes are zero
  // unless a test sets others. The CSV rows expect them, and the diagnostics in
  // ReadsEachPairsCopiesAsItsSectionIsWritten repeat them.
  n.inserted = 2;
  n.removed = 1;
  n.late = 3;
  // The verdicts follow from the numbers and not from the outcome. A failed side must therefore be
  // given a number that fails: -109.4 with 0.066667 fails on delay alone, and 59.5 with 7.133333
  // on JICO alone. The limits themselves pass: a reserve of 0.0 and a rate of 1.0.
  n.delayVerdict = side.reserve >= 0.0 ? "passed" : "FAILED";
  n.jicoVerdict = side.jicoRate <= 1.0 ? "passed" : "FAILED";
  c.numbers = n;
  return c;
}

// Wraps conditions in a campaign with fixed metadata. Any two campaigns made here name the same
// checker version and SHA-256, so compareCampaigns finds no checker difference until a test
// changes one of them.
CampaignResults campaignOf(std::vector<ConditionResult> conditions) {
  CampaignResults results;
  results.campaignVersion = "1.0.0";
  results.checkerVersion = "1.0.0";
  results.checkerPath = "/opt/jbmcheck";
  results.checkerSha256 = std::string(64, 'a');
  results.startTime = "2026-12-22T08:00:00Z";
  results.commandLine = "jbmcheck-campaign c.csv";
  // Each position is the condition's index, set before the vector is moved into the results. The
  // copies of plots and diagnostics are named by position, so writeReport needs the numbering to
  // have no gaps or repeats.
  for (std::size_t k = 0; k < conditions.size(); ++k) conditions[k].position = k;
  results.conditions = std::move(conditions);
  return results;
}

Side sideOf(Outcome outcome, double reserve, double jicoRate) {
  Side side;
  side.outcome = outcome;
  side.reserve = reserve;
  side.jicoRate = jicoRate;
  return side;
}

Side passedWith(double reserve, double jicoRate) {
  return sideOf(Outcome::passed, reserve, jicoRate);
}

Side failedWith(double reserve, double jicoRate) {
  return sideOf(Outcome::failed, reserve, jicoRate);
}

// The zeros are never read: conditionOf returns for an error before it takes the reserve and the
// rate.
Side errorSide() { return sideOf(Outcome::error, 0.0, 0.0); }

// The default arguments equal Side's own defaults, so a call changes only what it spells out.
// withInputs({}, "p", "40") differs from {} in the SID size alone, and withInputs({}, "q") in the
// profile's hash alone.
Side withInputs(Side side, std::string profile, std::string sid = "48",
                std::string framesPerPacket = "1") {
  side.profile = std::move(profile);
  side.sid = std::move(sid);
  side.framesPerPacket = std::move(framesPerPacket);
  return side;
}

// Replaces the notes and adds to none. A kind may be given twice, which gives the condition two
// notes of that kind.
Side withNotes(Side side, std::vector<std::string> notes) {
  side.notes = std::move(notes);
  return side;
}

// The loop has no step of its own: nextCodePoint moves `at` past each code point it decodes and
// returns false at a malformed one. Empty text counts as valid.
bool isUtf8(std::string_view text) {
  char32_t codePoint = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!testing_support::nextCodePoint(text, at, codePoint)) return false;
  }
  return true;
}

const Tolerances kOff{};

struct PairCase {
  const char* label;
  Side before;
  Side after;
  Tolerances tolerances;
  Change change;
  VerdictChange verdict;
  // These two are sets of bits, since a pair can regress for several reasons at once: passed, then
  // noted expects kByVerdict | kByNote. Both are 0 where the pair is only worse or better.
  unsigned regressedBy;
  unsigned improvedBy;
};

// Each case compares two campaigns of one condition. The cases show the order of precedence:
// inputs that differ come before any verdict or number, a regression on one count outweighs an
// improvement on another, and only then are smaller movements called worse or better.
TEST(CompareCampaigns, JudgesEachPairByItsVerdictAndTheTolerances) {
  const Side failedDelay = failedWith(-109.4, 0.066667);
  // Fails on the rate while its reserve of 59.5 is above the default 48.5. From a passing side
  // this regresses by the verdict, although one of its numbers improved.
  const Side failedJico = failedWith(59.5, 7.133333);
  const Side error = errorSide();
  // The numbers are those of the default side, so a pair of this and {} differs only in its
  // outcome and its note, and nothing else can explain the result.
  const Side noted = withNotes(sideOf(Outcome::noted, 48.5, 0.066667), {"jbm-coverage"});
  // The cases at the edge depend on differences taken between the printed numbers. From 24.3 to
  // 24.2 is -0.10000000000000142 as doubles, which would be beyond a tolerance of 0.1; taken as
  // -0.1 it is exactly the tolerance, and that still counts as within. For the rate, 0.333333 -
  // 0.066667 = 0.266666 is tested against the same edge.
  const PairCase cases[] = {
      {"the same", {}, {}, kOff, Change::unchanged, VerdictChange::unchanged, 0, 0},
      {"a deeper buffer", passedWith(24.3, 0.1), failedDelay, kOff, Change::regressed,
       VerdictChange::newlyFailed, kByVerdict, 0},
      {"a nervous buffer",
       {},
       failedJico,
       kOff,
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict,
       0},
      {"passed, then an error",
       {},
       error,
       kOff,
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict,
       0},
      {"failed, then passed",
       failedDelay,
       {},
       kOff,
       Change::improved,
       VerdictChange::newlyPassed,
       0,
       kByVerdict},
      {"an error, then passed",
       error,
       {},
       kOff,
       Change::improved,
       VerdictChange::newlyPassed,
       0,
       kByVerdict},
      {"failed, then an error: neither passed", failedDelay, error, kOff, Change::unchanged,
       VerdictChange::unchanged, 0, 0},
      {"failed on the other criterion", failedDelay, failedJico, kOff, Change::worse,
       VerdictChange::unchanged, 0, 0},
      // Noted (--strict) is not passed: a new note that fails the gate regresses.
      {"passed, then noted",
       {},
       noted,
       kOff,
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict | kByNote,
       0},
      {"noted, then passed",
       noted,
       {},
       kOff,
       Change::improved,
       VerdictChange::newlyPassed,
       0,
       kByVerdict},
      // Numbers that moved within the tolerances, or without one: worse or
      // better, never unchanged, and never a regression.
      {"a rise of 2 ms within 4",
       passedWith(48.5, 0.1),
       passedWith(50.5, 0.1),
       {4.0, {}},
       Change::better,
       VerdictChange::unchanged,
       0,
       0},
      {"a lower rate, no tolerance", passedWith(48.5, 0.333333), passedWith(48.5, 0.066667), kOff,
       Change::better, VerdictChange::unchanged, 0, 0},
      {"a better reserve and a worse rate within both",
       passedWith(48.5, 0.066667),
       passedWith(50.5, 0.133333),
       {4.0, 0.2},
       Change::worse,
       VerdictChange::unchanged,
       0,
       0},
      {"an error, then failed: no numbers to move", error, failedDelay, kOff, Change::unchanged,
       VerdictChange::unchanged, 0, 0},
      {"noted, then failed: neither passed", noted, failedDelay, kOff, Change::worse,
       VerdictChange::unchanged, 0, 0},
      // The reserve's tolerance moves a small drop in and out of "regressed".
      {"a drop of 5 ms, no tolerance", passedWith(48.5, 0.1), passedWith(43.5, 0.1), kOff,
       Change::worse, VerdictChange::unchanged, 0, 0},
      {"a drop of 5 ms beyond 4",
       passedWith(48.5, 0.1),
       passedWith(43.5, 0.1),
       {4.0, {}},
       Change::regressed,
       VerdictChange::unchanged,
       kByReserve,
       0},
      {"a drop of 5 ms within 6",
       passedWith(48.5, 0.1),
       passedWith(43.5, 0.1),
       {6.0, {}},
       Change::worse,
       VerdictChange::unchanged,
       0,
       0},
      {"a drop of exactly the tolerance",
       passedWith(24.3, 0.1),
       passedWith(24.2, 0.1),
       {0.1, {}},
       Change::worse,
       VerdictChange::unchanged,
       0,
       0},
      {"a drop of a tenth beyond 0.05",
       passedWith(24.3, 0.1),
       passedWith(24.2, 0.1),
       {0.05, {}},
       Change::regressed,
       VerdictChange::unchanged,
       kByReserve,
       0},
      {"any drop beyond 0",
       passedWith(24.3, 0.1),
       passedWith(24.2, 0.1),
       {0.0, {}},
       Change::regressed,
       VerdictChange::unchanged,
       kByReserve,
       0},
      {"a rise of 10 ms beyond 4",
       passedWith(48.5, 0.1),
       passedWith(58.5, 0.1),
       {4.0, {}},
       Change::improved,
       VerdictChange::unchanged,
       0,
       kByReserve},
      // The JICO rate's, in percentage points.
      {"a rise of 0.27 points beyond 0.2",
       passedWith(48.5, 0.066667),
       passedWith(48.5, 0.333333),
       {{}, 0.2},
       Change::regressed,
       VerdictChange::unchanged,
       kByJicoRate,
       0},
      {"a rise of 0.27 points within 0.3",
       passedWith(48.5, 0.066667),
       passedWith(48.5, 0.333333),
       {{}, 0.3},
       Change::worse,
       VerdictChange::unchanged,
       0,
       0},
      {"a rise of exactly the tolerance",
       passedWith(48.5, 0.066667),
       passedWith(48.5, 0.333333),
       {{}, 0.266666},
       Change::worse,
       VerdictChange::unchanged,
       0,
       0},
      {"a drop of 0.27 points beyond 0.2",
       passedWith(48.5, 0.333333),
       passedWith(48.5, 0.066667),
       {{}, 0.2},
       Change::improved,
       VerdictChange::unchanged,
       0,
       kByJicoRate},
      // Worse on one count, better on another: regressed.
      {"a better reserve and a worse rate",
       passedWith(48.5, 0.066667),
       passedWith(58.5, 0.333333),
       {4.0, 0.2},
       Change::regressed,
       VerdictChange::unchanged,
       kByJicoRate,
       0},
      {"newly failed and a better reserve",
       passedWith(24.3, 0.1),
       failedJico,
       {4.0, {}},
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict,
       0},
      {"an error has no numbers to judge",
       {},
       error,
       {0.0, 0.0},
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict,
       0},
      // Inputs that differ: neither regressed nor improved.
      {"another profile",
       {},
       withInputs(failedWith(-109.4, 0.1), "q"),
       {0.0, 0.0},
       Change::inputsDiffer,
       VerdictChange::newlyFailed,
       0,
       0},
      {"another SID size",
       {},
       withInputs({}, "p", "40"),
       kOff,
       Change::inputsDiffer,
       VerdictChange::unchanged,
       0,
       0},
      {"a SID file for a size",
       {},
       withInputs({}, "p", "sid.txt"),
       kOff,
       Change::inputsDiffer,
       VerdictChange::unchanged,
       0,
       0},
      {"another frames per packet",
       {},
       withInputs({}, "p", "48", "2"),
       kOff,
       Change::inputsDiffer,
       VerdictChange::unchanged,
       0,
       0},
      {"a profile not hashed is taken as the same",
       {},
       withInputs(errorSide(), ""),
       kOff,
       Change::regressed,
       VerdictChange::newlyFailed,
       kByVerdict,
       0},
  };
  for (const PairCase& c : cases) {
    // Both sides use the name "x", as a shared name is what makes them one pair. Two names would
    // give an added and a removed condition, and the size check below would stop the test.
    const CampaignResults before = campaignOf({conditionOf("x", c.before)});
    const CampaignResults after = campaignOf({conditionOf("x", c.after)});
    const Comparison comparison = compareCampaigns(before, after, c.tolerances);
    // This has to be an ASSERT, because pairs[0] is read straight after it and does not exist in
    // an empty comparison.
    ASSERT_EQ(comparison.pairs.size(), 1u) << c.label;
    const PairComparison& pair = comparison.pairs[0];
    // The words are compared and not the enumerators, so a failing case prints "worse" against
    // "regressed" and not two bare values. The std::string on one side makes it a comparison of
    // text.
    EXPECT_EQ(changeWord(pair.change), std::string(changeWord(c.change))) << c.label;
    EXPECT_EQ(verdictChangeWord(pair.verdict), std::string(verdictChangeWord(c.verdict)))
        << c.label;
    EXPECT_EQ(pair.regressedBy, c.regressedBy) << c.label;
    EXPECT_EQ(pair.improvedBy, c.improvedBy) << c.label;
    EXPECT_EQ(pair.baseline, 0u) << c.label;
    EXPECT_EQ(pair.candidate, 0u) << c.label;
    // The changes between the numbers need numbers on both sides, so one error is enough to leave
    // them out. That is also why tolerances of 0.0 add no reason to a pair that ends in an error.
    EXPECT_EQ(pair.numbers.has_value(),
              c.before.outcome != Outcome::error && c.after.outcome != Outcome::error)
        << c.label;
  }
}

struct NoteCase {
  const char* label;
  Side before;
  Side after;
  NoteRules rules;
  Change change;
  // The kinds that make the pair regress, each once and in the order in which they are expected.
  // An empty list also means that kByNote is not set and that the summary counts no pair by a
  // note.
  std::vector<std::string> counted;
  const char* reason;  // changeText
};

// Without --strict, only a kind of note that the baseline's condition lacks counts, and only where
// the inputs are the same. With --strict, each kind not allowed counts, whatever the baseline has
// and whatever its inputs. The verdict is the same on both sides in each case, so the notes alone
// decide.
TEST(CompareCampaigns, RegressesByTheNotesTheCampaignAloneWouldFailOn) {
  const NoteRules strict{true, {}};
  const NoteRules allowCoverage{false, {NoteKind::jbmCoverage}};
  // The same kind twice, so that each case using it also checks that a kind is counted and named
  // once.
  const Side coverage = withNotes({}, {"jbm-coverage", "jbm-coverage"});
  // "(--strict)" in the reason marks a note that counts through --strict alone. A kind the
  // baseline's condition lacks is called "new note" even under --strict. Where 48.5 falls to 48.4
  // beside a new note, changeText gives the note alone, because without a tolerance the drop is no
  // reason to regress.
  const NoteCase cases[] = {
      {"a new note regresses",
       {},
       coverage,
       {},
       Change::regressed,
       {"jbm-coverage"},
       "new note jbm-coverage"},
      {"an allowed kind does not", {}, coverage, allowCoverage, Change::unchanged, {}, ""},
      {"a kind both sides have is unchanged", coverage, coverage, {}, Change::unchanged, {}, ""},
      {"a note removed is no regression", coverage, {}, {}, Change::unchanged, {}, ""},
      {"new kinds only, each once",
       withNotes({}, {"sid-size"}),
       withNotes({}, {"jbm-coverage", "sid-size", "profile-fit", "jbm-coverage"}),
       {},
       Change::regressed,
       {"jbm-coverage", "profile-fit"},
       "new note jbm-coverage, new note profile-fit"},
      {"--strict counts a kind both sides have",
       coverage,
       coverage,
       strict,
       Change::regressed,
       {"jbm-coverage"},
       "note jbm-coverage (--strict)"},
      {"--strict counts any kind not allowed",
       withNotes({}, {"sid-size"}),
       withNotes({}, {"sid-size", "jbm-coverage"}),
       NoteRules{true, {NoteKind::sidSize}},
       Change::regressed,
       {"jbm-coverage"},
       "new note jbm-coverage"},
      {"--strict counts a failed condition's note",
       withNotes(failedWith(-1.0, 0.1), {"sid-size"}),
       withNotes(failedWith(-1.0, 0.1), {"sid-size"}),
       strict,
       Change::regressed,
       {"sid-size"},
       "note sid-size (--strict)"},
      {"--strict, none left to count",
       coverage,
       coverage,
       NoteRules{true, {NoteKind::jbmCoverage}},
       Change::unchanged,
       {},
       ""},
      {"a note beside a worse number",
       passedWith(48.5, 0.1),
       withNotes(passedWith(48.4, 0.1), {"jbm-coverage"}),
       {},
       Change::regressed,
       {"jbm-coverage"},
       "new note jbm-coverage"},
      {"a new note where the inputs differ decides nothing",
       {},
       withInputs(coverage, "q"),
       {},
       Change::inputsDiffer,
       {},
       ""},
      // As in the campaign alone, whatever the baseline's inputs.
      {"--strict counts a note where the inputs differ",
       {},
       withInputs(coverage, "q"),
       strict,
       Change::regressed,
       {"jbm-coverage"},
       "new note jbm-coverage"},
      {"--strict, an allowed note where the inputs differ",
       {},
       withInputs(coverage, "q"),
       NoteRules{true, {NoteKind::jbmCoverage}},
       Change::inputsDiffer,
       {},
       ""},
  };
  for (const NoteCase& c : cases) {
    const CampaignResults before = campaignOf({conditionOf("x", c.before)});
    const CampaignResults after = campaignOf({conditionOf("x", c.after)});
    const Comparison comparison = compareCampaigns(before, after, kOff, c.rules);
    const PairComparison& pair = comparison.pairs[0];
    EXPECT_EQ(changeWord(pair.change), std::string(changeWord(c.change))) << c.label;
    EXPECT_EQ(pair.notesCounted, c.counted) << c.label;
    // Masked, so that the check is about the note's bit only and would hold beside other reasons.
    EXPECT_EQ(pair.regressedBy & kByNote, c.counted.empty() ? 0u : kByNote) << c.label;
    // The summary counts pairs and not notes: the case with both jbm-coverage and profile-fit
    // still gives 1.
    EXPECT_EQ(comparison.summary.counted, c.counted.empty() ? 0u : 1u) << c.label;
    EXPECT_EQ(changeText(comparison, pair, before, after), c.reason) << c.label;
  }
  // A condition the baseline has not: its notes count under --strict alone.
  const CampaignResults none = campaignOf({});
  // The first condition has notes and the second none. The second must stay "added" under each of
  // the rules, which shows that --strict alone does not turn an added condition into a regression.
  const CampaignResults added = campaignOf({conditionOf("x", coverage), conditionOf("y", {})});
  for (const NoteRules& rules : {NoteRules{}, strict, NoteRules{true, {NoteKind::jbmCoverage}}}) {
    const Comparison comparison = compareCampaigns(none, added, kOff, rules);
    // Of the three sets of rules only the plain strict one counts the note: the first is not
    // strict, and the last allows jbm-coverage, the one kind the condition has.
    const bool counts = rules.strict && rules.allowed.empty();
    EXPECT_EQ(comparison.pairs[0].change, counts ? Change::regressed : Change::added);
    EXPECT_EQ(comparison.pairs[0].regressedBy, counts ? kByNote : 0u);
    EXPECT_EQ(changeText(comparison, comparison.pairs[0], none, added),
              counts ? "note jbm-coverage (--strict)" : "");
    // With no baseline condition there are no numbers or verdict to describe, so the short reason
    // and the full one come to the same text, empty where no note counts.
    EXPECT_EQ(reasonText(comparison.pairs[0], none, added),
              counts ? "note jbm-coverage (--strict)" : "");
    EXPECT_EQ(comparison.pairs[1].change, Change::added) << "no note";
    EXPECT_EQ(comparison.summary.counted, counts ? 1u : 0u);
  }
}

TEST(CompareCampaigns, NamesTheInputsThatDifferInTheArgumentsOrder) {
  const Side before = withInputs({}, "p", "sid-a.txt", "1");
  const Side after = withInputs({}, "q", "sid-b.txt", "2");
  ConditionResult candidate = conditionOf("x", after);
  // The netsim path stays the same and only its hash changes, so the difference must be found by
  // content. The index depends on conditionOf placing netsim right after the profile.
  candidate.inputs[1].sha256 = "another netsim";
  const Comparison comparison =
      compareCampaigns(campaignOf({conditionOf("x", before)}), campaignOf({candidate}), kOff);
  // framesPerPacket has no file and so no entry among the inputs, yet it is listed second. The
  // order is that of the checker's arguments: profile, frames per packet, netsim, SID.
  EXPECT_EQ(comparison.pairs[0].inputsDiffer,
            (std::vector<std::string>{"profile", "framesPerPacket", "netsim", "sid"}));
  EXPECT_EQ(comparison.summary.inputsDiffer, 1u);
  // A JBM trace of other bytes is what a new build gives: not a difference.
  ConditionResult other = conditionOf("x", before);
  other.inputs.back().sha256 = "another jbm";
  EXPECT_TRUE(compareCampaigns(campaignOf({conditionOf("x", before)}), campaignOf({other}), kOff)
                  .pairs[0]
                  .inputsDiffer.empty());
}

TEST(CompareCampaigns, TakesTheChangesBetweenTheNumbersAsPrinted) {
  const Comparison comparison =
      compareCampaigns(campaignOf({conditionOf("x", passedWith(24.3, 0.066667))}),
                       campaignOf({conditionOf("x", passedWith(24.2, 0.333333))}), kOff);
  ASSERT_TRUE(comparison.pairs[0].numbers);
  const NumberChanges& n = *comparison.pairs[0].numbers;
  // 24.2 - 24.3 is -0.10000000000000142 as doubles.
  EXPECT_EQ(n.reserve, -0.1);
  // Equality of doubles is meant here: the change has to be the double nearest to the decimal
  // 0.266666, with no remainder from the subtraction left in it.
  EXPECT_EQ(n.jicoRate, 0.266666);
  EXPECT_EQ(n.inserted, 0.0);
  // The difference is taken in whole units of the printed precision. With 10 units to 1, 24.3 is
  // 243 and -109.4 is -1094, so the change is 1337 units, or 133.7. At 1.0e300 whole units are no
  // longer exact, and the plain difference is given.
  EXPECT_EQ(printedChange(-109.4, 24.3, 10.0), 133.7);
  EXPECT_EQ(printedChange(1.0e300, 2.0e300, 10.0), 1.0e300) << "beyond exact units";
  // NaN is not equal to itself, so EXPECT_EQ could not check this result.
  EXPECT_TRUE(std::isnan(printedChange(std::numeric_limits<double>::quiet_NaN(), 1.0, 10.0)));
  // Zero is printed without a sign, whichever zero it is. A rise has an explicit plus, so that a
  // change cannot be mistaken for a value.
  EXPECT_EQ(signedNumberText(-0.0, reserveText), "0.0");
  EXPECT_EQ(signedNumberText(133.7, reserveText), "+133.7");
  EXPECT_EQ(signedNumberText(-0.266666, jicoRateText), "-0.266666");
}

// The lists hold kinds and not single notes. profile-fit twice before gives one removed kind,
// jbm-coverage twice after gives one added, and sid-size on both sides is in neither list. Only
// the added kind makes the pair regress.
TEST(CompareCampaigns, ListsTheKindsOfNoteAddedAndRemoved) {
  const Side before = withNotes({}, {"profile-fit", "sid-size", "profile-fit"});
  const Side after = withNotes({}, {"jbm-coverage", "sid-size", "jbm-coverage"});
  const Comparison comparison = compareCampaigns(campaignOf({conditionOf("x", before)}),
                                                 campaignOf({conditionOf("x", after)}), kOff);
  EXPECT_EQ(comparison.pairs[0].notesAdded, (std::vector<std::string>{"jbm-coverage"}));
  EXPECT_EQ(comparison.pairs[0].notesRemoved, (std::vector<std::string>{"profile-fit"}));
  EXPECT_EQ(comparison.pairs[0].change, Change::regressed) << "a new kind of note";
  EXPECT_EQ(comparison.pairs[0].notesCounted, (std::vector<std::string>{"jbm-coverage"}));
}

TEST(CompareCampaigns, KeepsTheAddedAndRemovedAfterTheCandidatesOrder) {
  // The second baseline "dup" has the same numbers as the candidate's only "dup", and the first
  // has not. Pairing must ignore that and take the first, so the pair goes from 48.5 to 10.0 and
  // is worse, where a match by content would call it unchanged.
  CampaignResults before =
      campaignOf({conditionOf("gone", {}), conditionOf("b", {}), conditionOf("dup", {}),
                  conditionOf("a", {}), conditionOf("dup", passedWith(10.0, 0.1))});
  before.labelNames = {"mode", "rate"};
  // The labels are set after campaignOf and follow labelNames in order, one value for each name.
  // The two sides write different prefixes, so the expected texts show which campaign a label came
  // from.
  for (ConditionResult& c : before.conditions) c.labels = {"m-" + c.name, "r-" + c.name};
  CampaignResults after =
      campaignOf({conditionOf("a", {}), conditionOf("new", {}),
                  conditionOf("dup", passedWith(10.0, 0.1)), conditionOf("b", {})});
  after.labelNames = {"build", "mode"};
  for (ConditionResult& c : after.conditions) c.labels = {"b-" + c.name, "M-" + c.name};
  const Comparison comparison = compareCampaigns(before, after, kOff);

  // The k-th of a name meets the k-th: the second "dup" is removed (the
  // first, of a lower reserve, is worse).
  std::vector<std::string> seen;
  // Each pair becomes one string of name, change and the two indexes, with "-" for a missing side.
  // One comparison then checks order, pairing and change together, and a failure prints the whole
  // list.
  for (const PairComparison& pair : comparison.pairs) {
    seen.push_back(pair.name + ":" + changeWord(pair.change) + ":" +
                   (pair.baseline == kNoCondition ? "-" : std::to_string(pair.baseline)) + ":" +
                   (pair.candidate == kNoCondition ? "-" : std::to_string(pair.candidate)));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a:unchanged:3:0", "new:added:-:1", "dup:worse:2:2",
                                      "b:unchanged:1:3", "gone:removed:0:-", "dup:removed:4:-"}));
  // The candidate's label names come first in their own order, then the ones that only the
  // baseline has. "mode" is in both and appears once.
  EXPECT_EQ(comparison.labelNames, (std::vector<std::string>{"build", "mode", "rate"}));
  // Where both sides have a label, the candidate's value is taken: "M-a" and not "m-a". "rate"
  // exists only in the baseline and is filled from there.
  EXPECT_EQ(comparison.pairs[0].labels, (std::vector<std::string>{"b-a", "M-a", "r-a"}));
  // A removed condition has no candidate, so "mode" falls back to the baseline's value, and
  // "build", which the baseline does not know, is empty.
  EXPECT_EQ(comparison.pairs[4].labels, (std::vector<std::string>{"", "m-gone", "r-gone"}));
  const ComparisonSummary& s = comparison.summary;
  // Each pair is counted under exactly one change: 2 unchanged, 1 worse, 1 added and 2 removed
  // make the 6.
  EXPECT_EQ(s.total, 6u);
  EXPECT_EQ(s.unchanged, 2u);
  EXPECT_EQ(s.worse, 1u);
  EXPECT_EQ(s.added, 1u);
  EXPECT_EQ(s.removed, 2u);
  EXPECT_EQ(summaryText(s),
            "6 conditions compared: 0 regressed, 0 improved, 1 worse, 0 better, 2 unchanged, 1 "
            "added, 2 removed, 0 inputs differ");
  // Only the text is under test here, so the counts are changed without keeping their sum equal to
  // the total. The part in brackets appears once a pair is counted by a note; with none, as above,
  // it is left out.
  ComparisonSummary mixed = s;
  mixed.regressed = 2;
  mixed.counted = 1;
  mixed.better = 3;
  EXPECT_EQ(summaryText(mixed),
            "6 conditions compared: 2 regressed (1 by a note), 0 improved, 1 worse, 3 better, 2 "
            "unchanged, 1 added, 2 removed, 0 inputs differ");
}

// The pairing as one would write it first: each candidate condition, in its
// order, takes the first baseline condition of its name not taken yet.
std::vector<std::size_t> straightforwardPartners(const CampaignResults& before,
                                                 const CampaignResults& after) {
  // Marks baseline conditions already given away. Without it, each repeat of a name in the
  // candidate would be paired with the same first baseline condition.
  std::vector<bool> taken(before.conditions.size(), false);
  std::vector<std::size_t> partners;
  for (const ConditionResult& c : after.conditions) {
    std::size_t partner = kNoCondition;
    // The loop ends at the first match, since `partner` then no longer equals kNoCondition. A full
    // scan for each candidate is slow for large campaigns but easy to check by eye, which is the
    // point of a reference to test against.
    for (std::size_t b = 0; b < before.conditions.size() && partner == kNoCondition; ++b) {
      if (!taken[b] && before.conditions[b].name == c.name) partner = b;
    }
    if (partner != kNoCondition) taken[partner] = true;
    partners.push_back(partner);
  }
  return partners;
}

TEST(CompareCampaigns, PairsAsTheStraightforwardPairingOnGeneratedCampaigns) {
  // A fixed seed, so a failing round comes up again on the next run with the same standard
  // library. The round in the failure message tells which one it was.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Few names, so that many repeat and many are on one side only.
    const auto campaign = [&](std::size_t size) {
      std::vector<ConditionResult> conditions;
      // Both ends are included, so a campaign of 10 conditions draws from the 11 names "0" to
      // "10". For a size of 0 the range is the single name "0", which is valid, and nothing is
      // drawn.
      std::uniform_int_distribution<int> name(0, static_cast<int>(size));
      for (std::size_t k = 0; k < size; ++k) {
        conditions.push_back(conditionOf(std::to_string(name(random)), {}));
      }
      return campaignOf(std::move(conditions));
    };
    // Sizes run from 0 to 29, so empty campaigns occur too. Both campaigns draw from the one
    // generator, so swapping these two lines would change the data of every round.
    const CampaignResults before = campaign(random() % 30);
    const CampaignResults after = campaign(random() % 30);
    const Comparison comparison = compareCampaigns(before, after, kOff);
    const std::vector<std::size_t> partners = straightforwardPartners(before, after);
    // Checked before the loop below indexes the pairs by the candidate's conditions. The exact
    // size is known only after the removed ones have been collected.
    ASSERT_GE(comparison.pairs.size(), after.conditions.size());
    std::vector<bool> used(before.conditions.size(), false);
    for (std::size_t c = 0; c < after.conditions.size(); ++c) {
      ASSERT_EQ(comparison.pairs[c].candidate, c) << round;
      ASSERT_EQ(comparison.pairs[c].baseline, partners[c]) << round << " " << c;
      // What no candidate took is expected at the end as removed. Collecting it from `used` in
      // ascending order also fixes the order in which the removed pairs must follow.
      if (partners[c] != kNoCondition) used[partners[c]] = true;
    }
    std::vector<std::size_t> removed;
    for (std::size_t b = 0; b < before.conditions.size(); ++b) {
      if (!used[b]) removed.push_back(b);
    }
    // An exact count rules out extra pairs, such as a baseline condition that is listed both in a
    // pair and as removed.
    ASSERT_EQ(comparison.pairs.size(), after.conditions.size() + removed.size()) << round;
    for (std::size_t k = 0; k < removed.size(); ++k) {
      const PairComparison& pair = comparison.pairs[after.conditions.size() + k];
      EXPECT_EQ(pair.baseline, removed[k]) << round;
      EXPECT_EQ(pair.change, Change::removed) << round;
    }
  }
}

// Seven pairs give six lines: "fine" rises by 1.5 ms, within the tolerance of 4, and is left out.
// The rest cover a failed delay, a failed rate, an error, a drop in reserve, a rise in rate and a
// name with a line break, in the candidate's order.
TEST(RegressionLines, SayWhatRegressedAsTheCheckerPrintsItsNumbers) {
  CampaignResults before = campaignOf(
      {conditionOf("deep", passedWith(24.3, 0.1)), conditionOf("nervous", passedWith(59.5, 0.4)),
       conditionOf("broken", {}), conditionOf("small", passedWith(48.5, 0.066667)),
       conditionOf("rate", passedWith(48.5, 0.066667)), conditionOf("fine", {}),
       conditionOf("line\nbreak", {})});
  CampaignResults after = campaignOf(
      {conditionOf("deep", failedWith(-109.4, 0.1)), conditionOf("nervous", failedWith(59.5, 6.05)),
       conditionOf("broken", errorSide()), conditionOf("small", passedWith(43.5, 0.066667)),
       conditionOf("rate", passedWith(48.5, 0.333333)),
       conditionOf("fine", passedWith(50.0, 0.066667)),
       conditionOf("line\nbreak", failedWith(-1.0, 0.1))});
  const Comparison comparison = compareCampaigns(before, after, {4.0, 0.2});
  // A line names what decided. "nervous" gives only its rate, as its reserve stayed at 59.5, and
  // "broken" gives the checker's status and message because it has no numbers. The line break in
  // the name is written as \n, so each regression stays on one line of the log.
  EXPECT_EQ(regressionLines(comparison, before, after),
            (std::vector<std::string>{
                "regressed deep: passed -> failed, delay reserve 24.3 -> -109.4 ms (-133.7 ms, "
                "beyond the tolerance of 4 ms)",
                "regressed nervous: passed -> failed, JICO rate 0.400000 -> 6.050000 % "
                "(+5.650000 points, beyond the tolerance of 0.2 points)",
                "regressed broken: passed -> error (255: jbmTraceFile not valid)",
                "regressed small: delay reserve 48.5 -> 43.5 ms (-5.0 ms, beyond the tolerance "
                "of 4 ms)",
                "regressed rate: JICO rate 0.066667 -> 0.333333 % (+0.266666 points, beyond the "
                "tolerance of 0.2 points)",
                "regressed line\\nbreak: passed -> failed, delay reserve 48.5 -> -1.0 ms (-49.5 "
                "ms, beyond the tolerance of 4 ms)",
            }));
  // Without tolerances a change of verdict alone, with the criterion's numbers.
  const Comparison plain = compareCampaigns(before, after, kOff);
  EXPECT_EQ(regressionLines(plain, before, after)[0],
            "regressed deep: passed -> failed, delay reserve 24.3 -> -109.4 ms");
  // Without tolerances only the verdicts regress: deep, nervous, broken and the name with the line
  // break. "small" and "rate" still pass and become merely worse.
  EXPECT_EQ(plain.summary.regressed, 4u);
}

TEST(ReasonText, SaysWhyInAFewWordsForTheTable) {
  const Side coverage = withNotes(passedWith(48.5, 0.066667), {"jbm-coverage"});
  // reasonText is shorter than changeText: it gives changes and not the two values, and it also
  // describes pairs that did not regress. The rate's change drops its trailing zeros: 5.22 - 0.4
  // is "+4.82 pp", while 0.266666 keeps its six digits. The escaped bytes are the UTF-8 of the
  // arrow U+2192.
  const struct {
    const char* label;
    Side before;
    Side after;
    Tolerances tolerances;
    const char* reason;
  } cases[] = {
      {"a delay failure", passedWith(24.3, 0.1), failedWith(-109.4, 0.1), kOff,
       "passed \xE2\x86\x92 failed, reserve -133.7 ms"},
      // The reason of a JICO failure is the rate, not the reserve that grew.
      {"a JICO failure", passedWith(32.4, 0.4), failedWith(59.4, 5.22), kOff,
       "passed \xE2\x86\x92 failed, JICO +4.82 pp"},
      {"beyond a tolerance",
       passedWith(48.5, 0.066667),
       passedWith(43.5, 0.066667),
       {4.0, {}},
       "reserve -5.0 ms"},
      {"worse and better numbers", passedWith(48.5, 0.066667), passedWith(58.5, 0.333333), kOff,
       "reserve +10.0 ms, JICO +0.266666 pp"},
      {"a new note", passedWith(48.5, 0.066667), coverage, kOff, "new note jbm-coverage"},
      {"an error", {}, errorSide(), kOff, "passed \xE2\x86\x92 error"},
      {"the inputs differ",
       {},
       withInputs(failedWith(-1.0, 0.1), "q"),
       kOff,
       "inputs differ: profile, passed \xE2\x86\x92 failed"},
      {"unchanged", {}, {}, kOff, ""},
  };
  for (const auto& c : cases) {
    const CampaignResults before = campaignOf({conditionOf("x", c.before)});
    const CampaignResults after = campaignOf({conditionOf("x", c.after)});
    const Comparison comparison = compareCampaigns(before, after, c.tolerances);
    EXPECT_EQ(reasonText(comparison.pairs[0], before, after), c.reason) << c.label;
  }
  // A condition on one side only has none: its change says it all.
  const CampaignResults one = campaignOf({conditionOf("x", {})});
  const CampaignResults none = campaignOf({});
  EXPECT_EQ(reasonText(compareCampaigns(one, none, kOff).pairs[0], one, none), "");
}

TEST(CompareCampaigns, SaysWhenTheCheckersDiffer) {
  // Campaigns without conditions are enough, since the checker's version and SHA-256 belong to the
  // campaign and not to a condition.
  CampaignResults before = campaignOf({});
  CampaignResults after = campaignOf({});
  EXPECT_EQ(compareCampaigns(before, after, kOff).checkerDifference, "");
  after.checkerVersion = "unknown";
  EXPECT_EQ(compareCampaigns(before, after, kOff).checkerDifference,
            "the campaigns were checked by different checkers: version 1.0.0, SHA-256 " +
                std::string(64, 'a') + " (baseline) and version unknown, SHA-256 " +
                std::string(64, 'a') + " (candidate)");
  // The version is set back first, so that the next comparison differs in the SHA-256 alone.
  // Either one is enough to report a different checker.
  after.checkerVersion = before.checkerVersion;
  after.checkerSha256 = std::string(64, 'b');
  EXPECT_NE(compareCampaigns(before, after, kOff).checkerDifference, "");
  after.checkerSha256.clear();
  EXPECT_EQ(compareCampaigns(before, after, kOff).checkerDifference, "")
      << "a checker not read is not another";
}

// ---- the outputs

ComparedCampaigns comparedOf(CampaignResults before, CampaignResults after,
                             const Tolerances& tolerances = kOff) {
  // Builds in memory what readComparedReport would read from two folders. The folder names are
  // only texts for the outputs, and no file of a plot or of diagnostics is behind them.
  ComparedCampaigns compared;
  compared.baseline.folder = "base";
  compared.candidate.folder = "cand";
  // The flags need one entry for each condition and take their number from `before` and `after`,
  // so they must be set before these are moved from below.
  compared.baseline.hasPlot.assign(before.conditions.size(), false);
  compared.baseline.hasDiagnostics.assign(before.conditions.size(), false);
  compared.candidate.hasPlot.assign(after.conditions.size(), false);
  compared.candidate.hasDiagnostics.assign(after.conditions.size(), false);
  compared.baseline.results = std::move(before);
  compared.candidate.results = std::move(after);
  // Compares the stored results and not the parameters, which were emptied by the moves just
  // above.
  compared.comparison =
      compareCampaigns(compared.baseline.results, compared.candidate.results, tolerances);
  compared.commandLine = "jbmcheck-campaign --compare base cand";
  return compared;
}

// Three conditions on each side give four pairs, in the candidate's order: an improved one at 0,
// the regressed "deep" at 1, an added one at 2 and the removed "gone" at 3. The tests below use
// these indexes for rows, sections and JSON entries.
ComparedCampaigns threePairs() {
  // The byte \xe9 on its own is not valid UTF-8, so this name shows how each output handles bytes
  // it cannot write as text. "new <b>" does the same for markup.
  CampaignResults before =
      campaignOf({conditionOf("deep", passedWith(24.3, 0.1)), conditionOf("gone", {}),
                  conditionOf("caf\xe9", failedWith(-3.0, 0.1))});
  CampaignResults after =
      campaignOf({conditionOf("caf\xe9", passedWith(12.0, 0.1)),
                  conditionOf("deep", withNotes(failedWith(-109.4, 0.1), {"jbm-coverage"})),
                  conditionOf("new <b>", {})});
  before.labelNames = after.labelNames = {"mode"};
  for (CampaignResults* side : {&before, &after}) {
    // The label has a dot in it, which the XML test needs: in a JUnit class name a dot separates
    // levels, so it must come out as an underscore.
    for (ConditionResult& c : side->conditions) c.labels = {"m." + c.name};
  }
  return comparedOf(std::move(before), std::move(after));
}

// threePairs and a pair of each other change: unchanged, worse and with
// inputs that differ.
ComparedCampaigns everyChange() {
  // "same ]]>" holds the sequence that ends a CDATA section and must not appear as it is in XML
  // text. "worse" drops from 40.0 to 30.0 without a tolerance, so it is not a regression, and
  // "moved" differs only in its profile's hash.
  CampaignResults before =
      campaignOf({conditionOf("deep", passedWith(24.3, 0.1)), conditionOf("gone", {}),
                  conditionOf("caf\xe9", failedWith(-3.0, 0.1)), conditionOf("same ]]>", {}),
                  conditionOf("worse", passedWith(40.0, 0.1)), conditionOf("moved", {})});
  CampaignResults after = campaignOf(
      {conditionOf("caf\xe9", passedWith(12.0, 0.1)),
       conditionOf("deep", withNotes(failedWith(-109.4, 0.1), {"jbm-coverage"})),
       conditionOf("new <b>", {}), conditionOf("same ]]>", {}),
       conditionOf("worse", passedWith(30.0, 0.1)), conditionOf("moved", withInputs({}, "q"))});
  before.labelNames = after.labelNames = {"mode"};
  for (CampaignResults* side : {&before, &after}) {
    for (ConditionResult& c : side->conditions) c.labels = {"m." + c.name};
  }
  return comparedOf(std::move(before), std::move(after));
}

TEST(RenderComparisonXml, MatchesItsGoldenFiles) {
  ComparedCampaigns compared = everyChange();
  // matchGolden returns "OK" or a text, so comparing with "OK" puts that text into the failure
  // message.
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/compare/golden/comparison.xml",
                                         renderComparisonXml(compared)),
            "OK");
  // Only the place of the properties changes between the two golden files; the comparison is the
  // same object, so any other difference between them comes from the layout.
  compared.junitProperties = JunitProperties::testcase;
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/compare/golden/comparison-testcase.xml",
                                         renderComparisonXml(compared)),
            "OK");
}

TEST(RenderComparisonCsv, WritesARowPerPairInTheComparisonsOrder) {
  const std::string csv = renderComparisonCsv(threePairs());
  std::vector<CsvRow> rows;
  std::string error;
  // The output is read back with the campaign's own parser, so the checks below see fields as a
  // reader gets them. A reason with commas counts as one field only if it was quoted properly.
  ASSERT_TRUE(parseCsv(csv, rows, error)) << error;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(csvRecord(rows[0].fields),
            "name,mode,change,verdict,baselineOutcome,candidateOutcome,baselineStatus,"
            "candidateStatus,baselineReserve,candidateReserve,reserveChange,baselineJicoRate,"
            "candidateJicoRate,jicoRateChange,baselineInserted,candidateInserted,insertedChange,"
            "baselineRemoved,candidateRemoved,removedChange,baselineLate,candidateLate,"
            "lateChange,notesAdded,notesRemoved,notesCounted,inputsDiffer,regressedBy,improvedBy,"
            "reason,baselinePosition,candidatePosition\r\n");
  // CSV keeps the name's bytes as they are, \xe9 included, unlike the JSON and the XML. The
  // changes have a sign: -3.0 to 12.0 is +15.0, and an unchanged number gives a plain zero.
  EXPECT_EQ(csvRecord(rows[1].fields),
            "caf\xe9,m.caf\xe9,improved,newly passed,failed,passed,1,0,-3.0,12.0,+15.0,0.100000,"
            "0.100000,0.000000,2.0,2.0,0.0,1.0,1.0,0.0,3,3,0,,,,,,verdict,\"failed -> passed, "
            "delay reserve -3.0 -> 12.0 ms\",2,0\r\n");
  // The new note is counted and named in the reason, as on standard error.
  EXPECT_EQ(csvRecord(rows[2].fields),
            "deep,m.deep,regressed,newly failed,passed,failed,0,1,24.3,-109.4,-133.7,0.100000,"
            "0.100000,0.000000,2.0,2.0,0.0,1.0,1.0,0.0,3,3,0,jbm-coverage,,jbm-coverage,,"
            "verdict note,,\"passed -> failed, delay reserve 24.3 -> -109.4 ms, new note "
            "jbm-coverage\",0,1\r\n");
  // An added pair fills the candidate's columns and leaves empty the baseline's, the changes and
  // the verdict. An empty baselinePosition tells it apart from a pair with position 0. The removed
  // row below is the mirror of it.
  EXPECT_EQ(csvRecord(rows[3].fields),
            "new <b>,m.new <b>,added,,,passed,,0,,48.5,,,0.066667,,,2.0,,,1.0,,,3,,,,,,,,,,2\r\n");
  EXPECT_EQ(csvRecord(rows[4].fields),
            "gone,m.gone,removed,,passed,,0,,48.5,,,0.066667,,,2.0,,,1.0,,,3,,,,,,,,,,1,\r\n");
}

TEST(RenderComparisonJson, KeepsEveryPairAndTheBytesOfTextsThatAreNotUtf8) {
  const ComparedCampaigns compared = threePairs();
  // The parser throws on text that is not UTF-8, so the byte in the name would end the test here
  // if it were written as it is.
  const nlohmann::json doc = nlohmann::json::parse(renderComparisonJson(compared));
  EXPECT_EQ(doc["summary"]["regressed"], 1);
  EXPECT_EQ(doc["summary"]["improved"], 1);
  EXPECT_EQ(doc["summary"]["added"], 1);
  EXPECT_EQ(doc["summary"]["removed"], 1);
  EXPECT_EQ(doc["summary"]["total"], 4);
  EXPECT_EQ(doc["summary"]["worse"], 0);
  EXPECT_EQ(doc["summary"]["better"], 0);
  EXPECT_EQ(doc["summary"]["regressedByNote"], 1);
  EXPECT_EQ(doc["comparison"]["strict"], false);
  EXPECT_EQ(doc["comparison"]["allowedNotes"], nlohmann::json::array());
  // A tolerance that is off is null and not 0, as 0 would mean that any drop regresses.
  EXPECT_TRUE(doc["comparison"]["tolerances"]["reserve"].is_null());
  EXPECT_EQ(doc["baseline"]["folder"], "base");
  EXPECT_EQ(doc["candidate"]["checkerVersion"], "1.0.0");
  // The document is const, and operator[] on a const array does not check its index, so the size
  // has to be certain before the entries are read.
  ASSERT_EQ(doc["pairs"].size(), 4u);
  const nlohmann::json& cafe = doc["pairs"][0];
  // The byte that is not UTF-8 becomes U+FFFD here, which loses it. nameBytes keeps it as the text
  // \xe9, and labelsBytes does the same for the labels, so the name can still be recovered.
  EXPECT_EQ(cafe["name"], "caf\xef\xbf\xbd");
  EXPECT_EQ(cafe["nameBytes"], "caf\\xe9");
  EXPECT_EQ(cafe["labelsBytes"][0], "m.caf\\xe9");
  EXPECT_EQ(cafe["change"], "improved");
  EXPECT_EQ(cafe["improvedBy"], nlohmann::json::array({"verdict"}));
  // The JSON holds the change as a number, without the plus sign that the CSV has.
  EXPECT_EQ(cafe["changes"]["reserve"], 15.0);
  EXPECT_EQ(cafe["baseline"]["outcome"], "failed");
  const nlohmann::json& deep = doc["pairs"][1];
  EXPECT_EQ(deep["verdict"], "newly failed");
  EXPECT_EQ(deep["notesAdded"], nlohmann::json::array({"jbm-coverage"}));
  EXPECT_EQ(deep["notesCounted"], nlohmann::json::array({"jbm-coverage"}));
  EXPECT_EQ(deep["regressedBy"], nlohmann::json::array({"verdict", "note"}));
  EXPECT_EQ(deep["reason"],
            "passed -> failed, delay reserve 24.3 -> -109.4 ms, new note jbm-coverage");
  EXPECT_EQ(deep["candidate"]["reserve"], -109.4);
  // A missing side is null as a whole, and so are the changes, rather than an object of empty
  // values.
  EXPECT_TRUE(doc["pairs"][2]["baseline"].is_null());
  EXPECT_TRUE(doc["pairs"][2]["changes"].is_null());
  EXPECT_TRUE(doc["pairs"][3]["candidate"].is_null());
}

// Runs the same checks on both layouts. Of the four pairs one is a failure and two are skipped,
// the added and the removed one, as there is nothing to compare them with. The improved pair is a
// plain test case.
TEST(RenderComparisonXml, MakesEachRegressionAFailureAndSkipsWhatIsNotJudged) {
  ComparedCampaigns compared = threePairs();
  for (const JunitProperties where : {JunitProperties::systemOut, JunitProperties::testcase}) {
    compared.junitProperties = where;
    const bool lines = where == JunitProperties::systemOut;
    const std::string xml = renderComparisonXml(compared);
    // The schema takes `skipped` on a suite, not on <testsuites>.
    EXPECT_NE(xml.find(std::string("<testsuites name=\"jbmcheck-compare\" tests=\"4\" "
                                   "failures=\"1\" errors=\"0\"") +
                       (lines ? ">" : " skipped=\"2\">")),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testsuite name=\"jbmcheck-compare\" tests=\"4\" failures=\"1\" "
                       "errors=\"0\" skipped=\"2\" timestamp="),
              std::string::npos);
    // The label "m.deep" has become "m_deep", which leaves the one dot after the suite's name as
    // the only separator.
    EXPECT_NE(xml.find("<testcase classname=\"jbmcheck-compare.m_deep\" name=\"deep\" "
                       "time=\"0.000\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<failure message=\"passed -&gt; failed, delay reserve 24.3 -&gt; -109.4 "
                       "ms, new note jbm-coverage\" type=\"regression\">"),
              std::string::npos);
    EXPECT_NE(xml.find(lines ? "<system-out>passed -&gt; failed, delay reserve 24.3 -&gt; "
                               "-109.4 ms, new note jbm-coverage\nchange=regressed\n"
                               "verdict=newly failed\nnotesCounted=jbm-coverage</system-out>"
                             : "<property name=\"notesCounted\" value=\"jbm-coverage\"/>"),
              std::string::npos)
        << xml;
    // An equality of two conditions: the property must be absent when the lines go to system-out
    // and present when they are properties of the test case.
    EXPECT_EQ(xml.find("<property name=\"change\"") == std::string::npos, lines);
    EXPECT_NE(xml.find("<property name=\"notes.strict\" value=\"false\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<skipped message=\"added: only in the candidate\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<skipped message=\"removed: only in the baseline\"/>"), std::string::npos);
    // The byte is written as the four characters \xe9, which keeps the document valid UTF-8, as
    // the last check of the loop requires.
    EXPECT_NE(xml.find("name=\"caf\\xe9\""), std::string::npos) << "a byte that is not UTF-8";
    EXPECT_NE(xml.find("name=\"new &lt;b&gt;\""), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"tolerance.reserve\" value=\"off\"/>"), std::string::npos);
    EXPECT_TRUE(isUtf8(xml));
  }
}

// The page of the pair at `position` of the page's order.
std::string pairPage(const ComparedCampaigns& compared, const std::vector<ConditionDrawing>& before,
                     const std::vector<ConditionDrawing>& after, std::size_t position) {
  // `position` counts in the page's order, with regressions first, so it has to go through `order`
  // to find the pair. The two are easily confused: in threePairs position 0 is pair 1.
  const std::vector<std::size_t> order = comparisonPageOrder(compared.comparison);
  const PairComparison& pair = compared.comparison.pairs[order[position]];
  // The drawings are indexed by each side's condition and not by the pair, so both vectors need an
  // entry for every condition of their campaign. A missing side is passed as a null pointer, which
  // keeps kNoCondition from being used as an index.
  return renderPairPage(compared, order, position,
                        pair.baseline == kNoCondition ? nullptr : &before[pair.baseline],
                        pair.candidate == kNoCondition ? nullptr : &after[pair.candidate]);
}

// The index, then each pair's page in the page's order.
std::string wholePage(const ComparedCampaigns& compared,
                      const std::vector<ConditionDrawing>& before,
                      const std::vector<ConditionDrawing>& after) {
  std::string page = renderComparisonPageHead(compared) + renderComparisonPageEnd();
  for (std::size_t n = 0; n < compared.comparison.pairs.size(); ++n) {
    page += pairPage(compared, before, after, n);
  }
  return page;
}

// The opening tag of the cell of row `rowId` in the table#pairs column
// whose heading has data-key `key`: the script knows a column by its heading.
std::string cellOf(const std::string& page, const std::string& rowId, const std::string& key) {
  // The columns are counted in the heading and the same number of cells is skipped in the row, so
  // a test names a column by its key and still works after the columns are rearranged.
  const std::size_t table = page.find("<table id=\"pairs\"");
  const std::size_t headEnd = page.find("</thead>", table);
  std::size_t column = 0;
  for (std::size_t at = page.find("<th data-key=\"", table); at < headEnd;
       at = page.find("<th data-key=\"", at + 1)) {
    // 14 is the length of the text searched for, up to the opening quote. The closing quote
    // belongs to the comparison, so a key that is only the start of another, such as "reserve" for
    // "reserveChange", does not match.
    if (page.compare(at + 14, key.size() + 1, key + "\"") == 0) break;
    ++column;
  }
  // The closing quote keeps "row-1" from matching "row-10".
  const std::size_t row = page.find("<tr id=\"" + rowId + "\"");
  if (table == std::string::npos || row == std::string::npos) return "(no row " + rowId + ")";
  const std::size_t rowEnd = page.find("</tr>", row);
  // "<t" finds both th and td, which is needed because the cell with the name is a th. Starting
  // one character after the row's beginning keeps the row's own tag from being taken as a cell.
  std::size_t cell = page.find("<t", row + 1);
  for (std::size_t k = 0; k < column && cell < rowEnd; ++k)
    cell = page.find("<t", page.find("</t", cell) + 1);
  // After the last cell the search runs on into the next row or to npos, both beyond the end of
  // this row. An unknown key gets here as well, since `column` then equals the number of headings.
  if (cell >= rowEnd) return "(no column " + key + ")";
  return page.substr(cell, page.find('>', cell) + 1 - cell);
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RenderComparisonPage, ListsRegressionsFirstAndDrawsBothSidesOfEachPair) {
  const ComparedCampaigns compared = threePairs();
  std::vector<ConditionDrawing> before(3);
  std::vector<ConditionDrawing> after(3);
  // The drawings follow each campaign's own order and not that of the pairs: "deep" is condition 0
  // of the baseline but 1 of the candidate. Entries not set stay empty, which gives the added and
  // the removed pair no plot.
  before[0] = {plotOf(30.0, 80.0), timelineOf(0.0, 60.0, 40.0)};   // deep
  after[1] = {plotOf(190.0, 80.0), timelineOf(0.0, 60.0, 200.0)};  // deep
  after[0].plot = plotOf(20.0, 70.0);                              // café, no diagnostics
  before[2].plot = plotOf(20.0, 75.0);                             // café, another reference
  const std::string page = wholePage(compared, before, after);

  EXPECT_TRUE(isUtf8(page));
  EXPECT_EQ(page.find("http"), std::string::npos) << "the page loads nothing";
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_NE(page.find("<li id=\"count-regressed\" data-count=\"1\">"), std::string::npos);
  EXPECT_NE(page.find("<li id=\"count-inputs-differ\" data-count=\"0\">"), std::string::npos);
  // Regressed, improved, added, removed.
  const std::size_t rows[] = {page.find("<tr id=\"row-1\""), page.find("<tr id=\"row-0\""),
                              page.find("<tr id=\"row-2\""), page.find("<tr id=\"row-3\"")};
  // The ids use the pair's index in the comparison, while the place on the page follows the page's
  // order. The regressed pair 1 therefore comes before pair 0.
  const std::size_t sections[] = {page.find("<section id=\"p1\""), page.find("<section id=\"p0\""),
                                  page.find("<section id=\"p2\""), page.find("<section id=\"p3\"")};
  for (std::size_t k = 0; k < 4; ++k) {
    // npos is the largest value of its type, so a missing last row would pass the comparison of
    // positions below. These checks have to come first and have to stop the test.
    ASSERT_NE(rows[k], std::string::npos) << k;
    ASSERT_NE(sections[k], std::string::npos) << k;
    if (k > 0) {
      EXPECT_LT(rows[k - 1], rows[k]) << k;
      EXPECT_LT(sections[k - 1], sections[k]) << k;
    }
  }
  EXPECT_NE(page.find("<tr id=\"row-1\" data-change=\"regressed\">"), std::string::npos);
  EXPECT_EQ(cellOf(page, "row-1", "reserveChange"), "<td data-value=\"-133.7\">");
  EXPECT_EQ(cellOf(page, "row-1", "change"), "<td class=\"change\">");
  EXPECT_NE(page.find("-133.7</td>"), std::string::npos);
  EXPECT_NE(page.find("new &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("new <b>"), std::string::npos);

  // Takes `k` in the page's order, so 0 is "deep", 1 the improved pair and 2 the added one.
  // Cutting out one section keeps the counts below free of the other pairs' drawings.
  const auto section = [&](std::size_t k) {
    const std::size_t end = page.find("</section>", sections[k]);
    return page.substr(sections[k], end - sections[k]);
  };
  const std::string deep = section(0);
  EXPECT_EQ(countOf(deep, "<polyline class=\"cut-baseline\""), 1u);
  EXPECT_EQ(countOf(deep, "<polyline class=\"cut-candidate\""), 1u);
  EXPECT_EQ(countOf(deep, "<polyline class=\"ref\""), 1u);
  // Both sides of "deep" have the same reference of 80, so one line is enough. In the improved
  // pair they are 70 and 75, and the baseline's gets a line of its own.
  EXPECT_EQ(countOf(deep, "<polyline class=\"ref-baseline\""), 0u) << "one reference";
  EXPECT_EQ(countOf(deep, "<g class=\"panel\" data-side=\"baseline\">"), 1u);
  EXPECT_EQ(countOf(deep, "<g class=\"panel\" data-side=\"candidate\">"), 1u);
  EXPECT_LT(deep.find("data-side=\"baseline\""), deep.find("data-side=\"candidate\""));
  // One path for each side's timeline, as both sides of this pair have one. The improved pair has
  // plots but no timelines and shows a paragraph in their place.
  EXPECT_EQ(countOf(deep, "<path class=\"cut\""), 2u);
  EXPECT_NE(deep.find("24.3 \xE2\x86\x92 -109.4 ms (-133.7)"), std::string::npos);
  const std::string cafe = section(1);
  EXPECT_EQ(countOf(cafe, "<polyline class=\"ref-baseline\""), 1u) << "another reference";
  EXPECT_NE(cafe.find("<p class=\"no-timeline\">"), std::string::npos);
  const std::string added = section(2);
  EXPECT_NE(added.find("<p class=\"no-plot\">"), std::string::npos);
  EXPECT_NE(added.find("not in this campaign"), std::string::npos);
}

// A name of exactly 60 characters was cut to 59 and an ellipsis in the
// drawings' titles, where the rest of the campaign keeps a text of exactly
// its limit whole.
TEST(RenderComparisonPage, CutsADrawingsTitleOnlyBeyondSixtyCharacters) {
  const std::string sixty = std::string(58, 'a') + "\xC3\xA9\xC3\xA9";  // 60 code points
  // One code point beyond the limit. The expected cut keeps 59 code points and adds the ellipsis,
  // 60 in all: the 58 letters, one é and U+2026. A limit in bytes would already cut the first
  // name, which is 62 bytes long.
  const std::string longer = sixty + "b";
  for (const std::string& name : {sixty, longer}) {
    const ComparedCampaigns compared =
        comparedOf(campaignOf({conditionOf(name, {})}), campaignOf({conditionOf(name, {})}));
    const ConditionDrawing drawing{plotOf(20.0, 80.0), timelineOf(0.0, 30.0, 40.0)};
    const std::string section = renderPairSection(compared, 0, &drawing, &drawing);
    const std::string shown =
        name == sixty ? sixty : std::string(58, 'a') + "\xC3\xA9\xE2\x80\xA6";  // U+2026
    // Checks the expectation itself against cutToCodePoints, so that the titles and the rest of
    // the campaign cannot drift apart without this test failing.
    EXPECT_EQ(shown, cutToCodePoints(name, 60)) << "as the rest of the campaign cuts it";
    // The closing tag follows the name directly in the search text, so a title with an ellipsis,
    // or one with more of the name, does not match.
    EXPECT_NE(section.find("<text class=\"title\" x=\"56\" y=\"18\">" + shown + "</text>"),
              std::string::npos)
        << name.size();
    EXPECT_NE(section.find("<text class=\"title\" x=\"56\" y=\"18\">" + shown +
                           ": delay over media time</text>"),
              std::string::npos)
        << name.size();
    EXPECT_NE(section.find("<h3>" + name + " <span"), std::string::npos)
        << "the heading has it all";
  }
}

// The table's data-value of an infinite number was left out, so that the
// script sorted it with the missing numbers; it is "Infinity" or
// "-Infinity", as the campaign's index writes it, and NaN has none.
TEST(RenderComparisonPage, GivesInfiniteNumbersTheirValueForTheScript) {
  const double inf = std::numeric_limits<double>::infinity();
  // passedWith sets the outcome regardless of the numbers, so the pair keeps its numbers and
  // counts as passed on both sides even with a reserve of minus infinity and a rate of NaN.
  const Side before = passedWith(-inf, std::numeric_limits<double>::quiet_NaN());
  const Side after = passedWith(inf, 0.1);
  const ComparedCampaigns compared = comparedOf(campaignOf({conditionOf("x", before)}),
                                                campaignOf({conditionOf("x", after)}), {inf, {}});
  const std::string page = renderComparisonPageHead(compared);
  EXPECT_EQ(cellOf(page, "row-0", "baselineReserve"), "<td data-value=\"-Infinity\">");
  EXPECT_EQ(cellOf(page, "row-0", "candidateReserve"), "<td data-value=\"Infinity\">");
  EXPECT_EQ(cellOf(page, "row-0", "reserveChange"), "<td data-value=\"Infinity\">");
  EXPECT_EQ(cellOf(page, "row-0", "baselineJicoRate"), "<td>") << "NaN: none";
  EXPECT_NE(page.find("<dd id=\"tolerance-reserve\" data-value=\"Infinity\">"), std::string::npos);
  // JSON has no infinity: null, as for NaN.
  const nlohmann::json doc = nlohmann::json::parse(renderComparisonJson(compared));
  EXPECT_TRUE(doc["pairs"][0]["baseline"]["reserve"].is_null());
  EXPECT_TRUE(doc["pairs"][0]["changes"]["reserve"].is_null());
  EXPECT_TRUE(doc["comparison"]["tolerances"]["reserve"].is_null());
}

// Small drawings: 21 rows of a plot, 8 buckets of a timeline.
ConditionDrawing smallDrawing(double cut, double ref, bool timeline) {
  ConditionDrawing drawing;
  for (int k = 0; k <= 20; ++k) {
    // The percentages go 0, 5, 10 and so on up to 95, and the last is 99.9 instead of 100.
    const double p = k * 5.0 - (k == 20 ? 0.1 : 0.0);
    // The cut grows with the square of `k`, by 50 over the plot, and the reference evenly, by 10.
    // The two curves thus have different shapes and can be told apart in the golden page.
    drawing.plot.push_back({p, cut + k * k / 8.0, ref + k / 2.0});
  }
  if (timeline) {
    Timeline t;
    t.start = 0.0;
    t.end = 8.0;
    for (int k = 0; k < 8; ++k) {
      // Bucket 5 is the only one whose first flag is false, so the golden page has one bucket that
      // differs in the middle of a run. In each bucket the second value of a pair is not below the
      // first.
      t.buckets.push_back({k != 5, cut + k, cut + 3.0 * k, true, ref - 2.0, ref + k % 3, 0, 0, 0});
    }
    drawing.timeline = t;
  }
  return drawing;
}

// The whole page of a comparison of hand-made campaigns, one pair of each
// kind: regressed with both sides drawn, improved with another reference,
// inputs that differ, added, removed, unchanged without drawings (its
// reserve infinite on both sides); a label, tolerances, checkers that
// differ, a name of 60 characters, one that is not UTF-8 and one with markup.
TEST(RenderComparisonPage, MatchesItsGoldenPage) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string sixty = std::string(57, 'n') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  CampaignResults before =
      campaignOf({conditionOf("deep", passedWith(24.3, 0.1)),
                  conditionOf(sixty, failedWith(-3.0, 0.1)), conditionOf("other profile", {}),
                  conditionOf("gone", {}), conditionOf("caf\xe9", passedWith(inf, 0.2))});
  CampaignResults after = campaignOf(
      {conditionOf("deep", withNotes(failedWith(-109.4, 0.1), {"jbm-coverage"})),
       conditionOf(sixty, passedWith(12.0, 0.1)), conditionOf("other profile", withInputs({}, "q")),
       conditionOf("new <b>", {}), conditionOf("caf\xe9", passedWith(inf, 0.2))});
  before.labelNames = after.labelNames = {"mode"};
  for (CampaignResults* side : {&before, &after}) {
    // Four bytes of the name are enough for a label. For the long name they are "nnnn", which ends
    // well before its first two-byte é, so no code point is cut in half.
    for (ConditionResult& c : side->conditions) c.labels = {"m." + c.name.substr(0, 4)};
  }
  // Only the version differs, which is enough for the page to say that the checkers do.
  after.checkerVersion = "1.0.1";
  after.shardCount = 2;
  const ComparedCampaigns compared = comparedOf(std::move(before), std::move(after), {4.0, 0.2});
  // Five conditions on each side, indexed as in their campaigns. Index 3 is "gone" in the baseline
  // and "new <b>" in the candidate, two different pairs, and index 4 stays empty on both sides for
  // the pair without drawings.
  std::vector<ConditionDrawing> baseline(5);
  std::vector<ConditionDrawing> candidate(5);
  baseline[0] = smallDrawing(20.0, 70.0, true);
  candidate[0] = smallDrawing(150.0, 70.0, true);
  baseline[1] = smallDrawing(80.0, 75.0, false);
  candidate[1] = smallDrawing(30.0, 70.0, false);
  baseline[2] = smallDrawing(20.0, 70.0, true);
  candidate[2] = smallDrawing(25.0, 90.0, false);
  candidate[3] = smallDrawing(10.0, 60.0, true);
  // The style and the script are files of the tree (campaign/pages/assets/)
  // embedded as they are: the golden page names them, so that it shows the
  // page's own markup.
  const std::string page = testing_support::withEmbeddedNamed(
      renderComparisonPageHead(compared) + renderComparisonPageEnd(),
      {{assets::kCompareCss, "/* compare.css */\n"},
       {assets::kTableCss, "/* table.css */\n"},
       {assets::kTableJs, "/* table.js */\n"}});
  // Only the embedded style and scripts are replaced by names before the comparison. A change to
  // those assets therefore leaves the golden file valid, and a change to the markup does not.
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/compare/golden/index.html", page), "OK");
  EXPECT_EQ(page.find("<svg"), std::string::npos) << "no chart on the index";
  // The first pair's page: the regression, both sides drawn, no previous.
  const std::string first = testing_support::withEmbeddedNamed(
      pairPage(compared, baseline, candidate, 0), {{assets::kCompareCss, "/* compare.css */\n"}});
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/compare/golden/pair.html", first), "OK");
}

// Each row's name leads to its pair's page, which leads back to the row and
// to the pages before and after it in the page's order.
TEST(RenderComparisonPage, LinksTheIndexAndEachPairsPage) {
  const ComparedCampaigns compared = threePairs();
  const std::vector<ConditionDrawing> before(3);
  const std::vector<ConditionDrawing> after(3);
  const std::string index = renderComparisonPageHead(compared) + renderComparisonPageEnd();
  const std::vector<std::size_t> order = comparisonPageOrder(compared.comparison);
  // Pairs 1 and 0 change places, which the links below need: a page's file is numbered by position
  // and its row by the pair's index, and in an unchanged order a mix-up of the two would go
  // unseen.
  ASSERT_EQ(order, (std::vector<std::size_t>{1, 0, 2, 3}));
  struct Case {
    std::size_t position;
    const char* prev;  // nullptr: none
    const char* next;
  };
  const Case cases[] = {{0, nullptr, "000001.html"},
                        {1, "000000.html", "000002.html"},
                        {2, "000001.html", "000003.html"},
                        {3, "000002.html", nullptr}};
  for (const Case& c : cases) {
    const std::string k = std::to_string(order[c.position]);
    char name[32];
    // The position is padded to six digits, so position 1 gives pairs/000001.html, and the names
    // sort in the page's order.
    std::snprintf(name, sizeof name, "pairs/%06zu.html", c.position);
    EXPECT_EQ(pairPageName(c.position), name);
    EXPECT_NE(index.find("<tr id=\"row-" + k + "\""), std::string::npos);
    EXPECT_NE(index.find("<th scope=\"row\"><a href=\"" + std::string(name) + "\">"),
              std::string::npos)
        << c.position;
    const std::string page = pairPage(compared, before, after, c.position);
    // The pages are in the folder pairs, so they reach the index through "../", while the links to
    // the previous and next page are bare file names in the same folder.
    EXPECT_NE(page.find("<a id=\"to-index\" href=\"../index.html#row-" + k + "\">"),
              std::string::npos)
        << c.position;
    EXPECT_NE(page.find("<a class=\"to-table\" href=\"../index.html#row-" + k + "\">"),
              std::string::npos)
        << c.position;
    EXPECT_NE(page.find("<section id=\"p" + k + "\" class=\"pair\""), std::string::npos);
    // Compares "the link is there" with "a link is expected". Without a previous page the search
    // is for a link with an empty href, which must not be found either. The next link below works
    // the same way.
    EXPECT_EQ(page.find("<a rel=\"prev\" href=\"" + std::string(c.prev ? c.prev : "") + "\">") !=
                  std::string::npos,
              c.prev != nullptr)
        << c.position;
    EXPECT_EQ(page.find("<a rel=\"next\" href=\"" + std::string(c.next ? c.next : "") + "\">") !=
                  std::string::npos,
              c.next != nullptr)
        << c.position;
    EXPECT_EQ(page.find("<script"), std::string::npos) << "the pair's page needs no script";
  }
  EXPECT_EQ(index.find("<svg"), std::string::npos);
  EXPECT_EQ(index.find("<section id=\"p"), std::string::npos);
}

// A report as the campaign writes it, with its copies, each finished row
// given the result line its numbers and verdicts make, which a report read
// back is checked against.
void writeReport(const std::string& dir, CampaignResults results) {
  // `results` is a copy, so the lines added here do not reach the caller's campaign. An error has
  // no numbers and gets no line, and a line that a test set itself is kept.
  for (ConditionResult& c : results.conditions) {
    if (!c.numbers || !c.resultLine.empty()) continue;
    const CheckerNumbers& n = *c.numbers;
    const bool passed = n.delayVerdict == "passed" && n.jicoVerdict == "passed";
    // For the default side of "a" this makes "p.txt;1;a/jbm.txt;48.5;0.066667;1". The last field
    // is 1 only if both criteria passed.
    c.resultLine = c.arguments.profile + ";" + c.arguments.framesPerPacket + ";" + c.arguments.jbm +
                   ";" + reserveText(n.reserve) + ";" + jicoRateText(n.jicoRate) +
                   (passed ? ";1" : ";0");
  }
  std::vector<std::string> plotTexts;
  for (const ConditionResult& c : results.conditions) {
    std::string text;
    for (const PlotRow& row : c.plot) {
      text += printed("%.1f;%.2f;%.2f\n", row.percent, row.cut, row.refPlusMargin);
    }
    // A condition without a plot still adds an empty text, so the list keeps one entry for each
    // condition and its indexes match the positions.
    plotTexts.push_back(c.plot.empty() ? "" : plotCopyText(c.position, c.name, text));
  }
  std::string error;
  // An ASSERT in a helper returns from the helper only. After a failed write the calling test goes
  // on, so a later failure there may just follow from this one.
  ASSERT_TRUE(writeReportFiles(dir, results, plotTexts, {}, error)) << error;
}

// --baseline compares the report its campaign wrote, and no other that a
// second campaign put at the path once the first let go of it.
TEST(BaselineComparison, ComparesOnlyTheReportItsCampaignWrote) {
  ScratchDir dir;
  // The baseline is written once, outside the loop, as both rounds only read it.
  writeReport(dir.path("base"), campaignOf({conditionOf("a", {})}));
  for (const char* written : {"id-of-the-campaign", "id-of-another"}) {
    // The second round must start without the report and the comparison of the first. Otherwise
    // the comparison.csv left from the first would make the final check fail.
    std::filesystem::remove_all(dir.path("report"));
    std::filesystem::remove_all(dir.path("report-compare"));
    CompareSettings settings;
    settings.baseline = dir.path("base");
    settings.output = baselineComparisonFolder(dir.path("report"));
    BaselineComparison comparison;
    int status = -1;
    // The order of the calls is that of a campaign with --baseline: prepare comes before the
    // report exists, then the report is written, then finish compares it.
    ASSERT_TRUE(comparison.prepare(settings, dir.path("report"), status)) << status;
    CampaignResults report = campaignOf({conditionOf("a", {})});
    // The report on disk has this id in both rounds; only the id given to finish changes. In the
    // second round it does not match, so finish returns kStatusNotCompared and writes no
    // comparison.csv.
    report.reportId = "id-of-the-campaign";
    writeReport(dir.path("report"), report);
    const bool same = std::string(written) == report.reportId;
    EXPECT_EQ(comparison.finish(0, written), same ? 0 : kStatusNotCompared) << written;
    EXPECT_EQ(std::filesystem::exists(dir.path("report-compare/comparison.csv")), same) << written;
  }
}

TEST(WriteComparisonFiles, ReadsEachPairsCopiesAsItsSectionIsWritten) {
  ScratchDir dir;
  CampaignResults before = campaignOf({conditionOf("a", {}), conditionOf("b", {})});
  // The candidate has the conditions in the opposite order, so each pair joins position 0 of one
  // side with position 1 of the other. Reading both copies by the same position would pair the
  // wrong plots.
  CampaignResults after = campaignOf({conditionOf("b", {}), conditionOf("a", {})});
  for (CampaignResults* side : {&before, &after}) {
    for (ConditionResult& c : side->conditions) {
      c.plot = plotOf(c.name == "a" ? 20.0 : 30.0, 80.0);
      Diagnostics d;
      // The diagnostics repeat the reserve, the rate and the counts of the condition they belong
      // to. These texts are the printed forms of Side's defaults, so changing those defaults means
      // changing them here too.
      d.reserveText = "48.5";
      d.jicoRateText = "0.066667";
      d.jico.inserted = 2;  // conditionOf's counts
      d.jico.removed = 1;
      d.jico.late = 3;
      d.timeline = timelineOf(0.0, 30.0, 40.0);
      c.diagnostics = d;
    }
  }
  writeReport(dir.path("base"), before);
  writeReport(dir.path("cand"), after);
  ComparedCampaigns compared;
  std::string error;
  ASSERT_TRUE(readComparedReport(dir.path("base"), compared.baseline, error)) << error;
  ASSERT_TRUE(readComparedReport(dir.path("cand"), compared.candidate, error)) << error;
  compared.comparison =
      compareCampaigns(compared.baseline.results, compared.candidate.results, kOff);
  // Each time into a fresh folder, as the comparison's output folder gives.
  const std::string out = dir.path("out");
  ASSERT_TRUE(writeComparisonFiles(out, compared, error)) << error;
  const std::string index = readFile(out + "/index.html");
  // The file must equal what the render functions give in memory, so the tests of those functions
  // also hold for the written files.
  EXPECT_EQ(index, renderComparisonPageHead(compared) + renderComparisonPageEnd());
  EXPECT_EQ(index.find("<svg"), std::string::npos) << "the charts are on the pairs' pages";
  const std::string page =
      readFile(out + "/" + pairPageName(0)) + readFile(out + "/" + pairPageName(1));
  // Two pairs give the pages 0 and 1 and no third.
  EXPECT_FALSE(std::filesystem::exists(out + "/" + pairPageName(2)));
  EXPECT_EQ(countOf(page, "<polyline class=\"cut-baseline\""), 2u);
  EXPECT_EQ(countOf(page, "<polyline class=\"cut-candidate\""), 2u);
  // Two pairs with two sides each make four timelines, so all four diagnostics copies were read
  // from the folders.
  EXPECT_EQ(countOf(page, "<path class=\"cut\""), 4u);
  EXPECT_EQ(readFile(out + "/comparison.csv"), renderComparisonCsv(compared));
  EXPECT_EQ(readFile(out + "/comparison.json"), renderComparisonJson(compared));
  EXPECT_EQ(readFile(out + "/comparison.xml"), renderComparisonXml(compared));

  // A copy in another's place is refused, naming it.
  std::filesystem::copy_file(dir.path("cand/") + plotCopyName(0),
                             dir.path("cand/") + plotCopyName(1),
                             std::filesystem::copy_options::overwrite_existing);
  // The reports were read before the copy was overwritten, so this failure shows that the plots
  // are read again at the time of writing. Position 1 of the candidate is "a", but its file now
  // names position 0, "b".
  EXPECT_FALSE(writeComparisonFiles(dir.path("out2"), compared, error));
  EXPECT_EQ(error,
            dir.path("cand/") + plotCopyName(1) + " names position 0: b instead of position 1: a");
  // The candidate's wrong copy is still in place, but the error is about this file. Baseline 1 is
  // "b", half of the first pair, so its missing diagnostics are met before the second pair needs
  // the wrong plot.
  std::filesystem::remove(dir.path("base/") + diagnosticsCopyName(1));
  EXPECT_FALSE(writeComparisonFiles(dir.path("out3"), compared, error));
  EXPECT_EQ(error, "cannot read " + dir.path("base/") + diagnosticsCopyName(1));
  // A folder that does not exist is reported by the results.json expected in it, and the error is
  // a returned text and not an exception.
  EXPECT_FALSE(readComparedReport(dir.path("nothing"), compared.baseline, error));
  EXPECT_EQ(error, "cannot read " + dir.path("nothing") + "/results.json");
}

}  // namespace
}  // namespace jbmcheck::campaign
