/*
 * Checks how the results of a campaign's conditions become what the command line reports: log
 * lines, a Gate, an exit status and a closing summary line. Two builders make the conditions, one
 * with the checker's numbers and one with an error, and the tests hang notes and diagnostics
 * errors on them. gateOf reduces these to counts, which statusOf and summaryLine read beside a
 * Summary. The tests of those two write Gate and Summary by hand, so they do not depend on the
 * counting. Texts are compared whole, which fixes wording, rounding and escaping.
 */
#include "campaign/cli/gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "campaign/records/exit_status.h"

namespace jbmcheck::campaign {
namespace {

// The verdicts, outcome and status all follow from the two numbers, so a case cannot contradict
// itself. For example, a reserve of -109.4 with a rate of 0.0 gives a FAILED delay verdict, a
// passed JICO verdict, Outcome::failed and status "1".
ConditionResult finished(const char* name, double reserve, double rate) {
  ConditionResult c;
  c.name = name;
  CheckerNumbers n;
  n.reserve = reserve;
  n.jicoRate = rate;
  // Both limits belong to the passing side: a reserve of exactly 0 and a rate of exactly 1 pass.
  // The sign decides before any rounding, so -0.04 fails although its log line shows -0.0.
  const bool delayPassed = reserve >= 0;
  const bool jicoPassed = rate <= 1;
  n.delayVerdict = std::string(delayPassed ? "passed" : "FAILED");
  n.jicoVerdict = std::string(jicoPassed ? "passed" : "FAILED");
  c.numbers = n;
  c.outcome = delayPassed && jicoPassed ? Outcome::passed : Outcome::failed;
  // The status is text because it also has to hold values such as "signal 9" or "refused", as the
  // error cases below do.
  c.status = std::to_string(c.outcome == Outcome::passed ? 0 : 1);
  return c;
}

// Sets neither outcome nor numbers. The "error ..." lines expected below therefore rest on a fresh
// ConditionResult counting as an error.
ConditionResult withError(const char* name, const char* status, const char* message) {
  ConditionResult c;
  c.name = name;
  c.status = status;
  c.message = message;
  return c;
}

TEST(LogLines, NameEachConditionThatFailedHadAnErrorOrHasANote) {
  ConditionResult noted = finished("noted", 24.3, 0.1);
  // The order matters to the noteLogLines check at the end, which picks by index. The line break
  // in the second note must come out as a written \n, so that one note stays one log line.
  noted.notes = {{NoteKind::jbmCoverage, "the JBM trace covers 40.0 % of the netSim trace"},
                 {NoteKind::framesPerPacket, "two frames\nper packet"}};
  // A failed condition names just the limits it missed, the reserve with one decimal and the rate
  // with six, joined by a comma when both are missed. A backslash in a name is doubled, which
  // keeps a real control character (\x01) apart from the same four characters typed out (\\x01).
  // Arabic letters pass unchanged while the direction marks between them are escaped.
  const struct {
    ConditionResult condition;
    std::vector<std::string> lines;
  } cases[] = {
      {finished("passes", 24.3, 0.1), {}},
      {finished("deep", -109.4, 0.0), {"failed deep: delay reserve -109.4 ms"}},
      {finished("nervous", 59.3, 6.05), {"failed nervous: JICO rate 6.050000 %"}},
      {finished("both", -0.04, 1.5), {"failed both: delay reserve -0.0 ms, JICO rate 1.500000 %"}},
      {withError("broken", "255", "jbmTraceFile not valid, contains too few entries"),
       {"error broken: 255: jbmTraceFile not valid, contains too few entries"}},
      {withError("red\033[31m", "signal 9", "killed by signal 9 (Killed)"),
       {"error red\\x1b[31m: signal 9: killed by signal 9 (Killed)"}},
      // Names that read alike were they not escaped one to one: a control
      // character and its escape written out, a bidirectional override that
      // reorders the line, a byte that is not UTF-8.
      {withError("a\x01", "refused", "x"), {"error a\\x01: refused: x"}},
      {withError("a\\x01", "refused", "x"), {"error a\\\\x01: refused: x"}},
      {withError("right\xE2\x80\xAEtfel", "refused", "left\xE2\x81\xA6"),
       {"error right\\u{202E}tfel: refused: left\\u{2066}"}},
      {withError("\xD8\xA7\xE2\x80\x8F\xD8\xA8\xD8\x9C", "refused", "\xff"),
       {"error \xD8\xA7\\u{200F}\xD8\xA8\\u{061C}: refused: \\xff"}},
      {noted,
       {"note noted: jbm-coverage: the JBM trace covers 40.0 % of the netSim trace",
        "note noted: frames-per-packet: two frames\\nper packet"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logLines(c.condition), c.lines) << c.condition.name;
  }
  // With 1 as the second argument the note at index 1 is logged and the coverage note at index 0
  // is not.
  EXPECT_EQ(noteLogLines(noted, 1),
            (std::vector<std::string>{"note noted: frames-per-packet: two frames\\nper packet"}));
  // This condition passed, so it has no outcome line; what logLines gives for it comes from its
  // notes alone.
  EXPECT_TRUE(outcomeLogLines(noted).empty());
}

TEST(StrictNotes, CountEveryNoteButTheAllowedKinds) {
  ConditionResult coverage = finished("cut", 24.3, 0.1);
  coverage.notes = {{NoteKind::jbmCoverage, "40 %"}};
  // A copy, so that the next line leaves `coverage` with its single note.
  ConditionResult both = coverage;
  both.notes.push_back({NoteKind::framesPerPacket, "2"});
  const ConditionResult none = finished("clean", 24.3, 0.1);
  // Without arguments no kind is allowed, so one note of whatever kind is enough to count.
  EXPECT_TRUE(StrictNotes().counts(coverage));
  EXPECT_FALSE(StrictNotes().counts(none));
  const StrictNotes allowCoverage({NoteKind::jbmCoverage});
  EXPECT_FALSE(allowCoverage.counts(coverage));
  // One note outside the allowed kinds suffices: coverage is let through, but the
  // frames-per-packet note still makes the condition count.
  EXPECT_TRUE(allowCoverage.counts(both));
  EXPECT_FALSE(StrictNotes({NoteKind::jbmCoverage, NoteKind::framesPerPacket}).counts(both));
}

TEST(GateOf, CountsTheDiagnosticsErrorsAndUnderStrictTheNotesNotAllowed) {
  CampaignResults results;
  // a and b pass, c fails on its reserve of -1.0 and d has an error of its own.
  results.conditions = {finished("a", 24.3, 0.1), finished("b", 24.3, 0.1),
                        finished("c", -1.0, 0.1), withError("d", "255", "no")};
  results.conditions[0].notes = {{NoteKind::jbmCoverage, "40 %"}};
  // Three notes now lie on two conditions, which shows that strictNotes counts conditions: nothing
  // allowed gives 2, not 3. Allowing coverage clears a but leaves b with its sid-size note, giving
  // 1, and allowing both kinds gives 0.
  results.conditions[1].notes = {{NoteKind::sidSize, "no SID"}, {NoteKind::jbmCoverage, "4 %"}};
  results.conditions[1].diagnosticsError = "the diagnostics could not be made: timed out";
  results.conditions[2].diagnosticsError = "the diagnostics disagree with the checker's";
  const struct {
    bool strict;
    std::vector<NoteKind> allowed;
    std::size_t strictNotes;
  } cases[] = {
      {false, {}, 0},
      {false, {NoteKind::sidSize}, 0},
      {true, {}, 2},
      {true, {NoteKind::jbmCoverage}, 1},
      {true, {NoteKind::jbmCoverage, NoteKind::sidSize}, 0},
  };
  for (const auto& c : cases) {
    const Gate gate = gateOf(results, c.strict, c.allowed);
    EXPECT_EQ(gate.strict, c.strict) << c.strictNotes;
    EXPECT_EQ(gate.strictNotes, c.strictNotes) << c.strict << " " << c.allowed.size();
    // The same in every case, since neither strict nor the allowed kinds touch it. The two are b,
    // which passed, and c, which failed; the error of d is not a diagnostics error.
    EXPECT_EQ(gate.diagnosticsErrors, 2u);
  }
}

// A Gate is {diagnosticsErrors, strict, strictNotes}.
Summary summaryOf(std::size_t passed, std::size_t failed, std::size_t errors,
                  std::size_t withNotes = 0, std::size_t noted = 0) {
  Summary summary;
  // withNotes stays out of the sum because it overlaps the outcomes: a passed or failed condition
  // may carry notes too. summaryOf(1, 1, 1, 2) thus has a total of 3.
  summary.total = passed + failed + errors + noted;
  summary.noted = noted;
  summary.passed = passed;
  summary.failed = failed;
  summary.errors = errors;
  summary.withNotes = withNotes;
  return summary;
}

TEST(StatusOf, IsTheWorstOfTheConditionsAndTheCampaignsOwnErrors) {
  // An error outranks a failure, and a failure outranks a pass. Strict alone does no harm while
  // strictNotes is 0. A noted condition in the summary makes the status an error even when the
  // gate is not strict.
  const struct {
    const char* label;
    Summary summary;
    Gate gate;
    int status;
  } cases[] = {
      {"nothing checked", summaryOf(0, 0, 0), Gate{0, false, 0}, kStatusNothingChecked},
      {"all passed", summaryOf(3, 0, 0, 3), Gate{0, false, 0}, kStatusPassed},
      {"notes all allowed", summaryOf(3, 0, 0, 3), Gate{0, true, 0}, kStatusPassed},
      {"one failed", summaryOf(2, 1, 0), Gate{0, false, 0}, kStatusFailed},
      {"one error", summaryOf(2, 1, 1), Gate{0, false, 0}, kStatusError},
      {"a diagnostics error", summaryOf(2, 1, 0), Gate{1, false, 0}, kStatusError},
      {"a note --strict counts", summaryOf(2, 0, 0, 1, 1), Gate{0, true, 1}, kStatusError},
      // Failed, with a note --strict counts: the status is an error, as before
      // there was a noted outcome.
      {"a failed condition's note", summaryOf(2, 1, 0, 1), Gate{0, true, 1}, kStatusError},
      // A merge without --strict of shards run with it.
      {"noted, read back", summaryOf(2, 0, 0, 1, 1), Gate{0, false, 0}, kStatusError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusOf(c.summary, c.gate), c.status) << c.label;
  }
}

TEST(SummaryLine, NamesTheCountsTheCampaignsErrorsAndTheReport) {
  CampaignResults partial;
  partial.partial = true;
  partial.missingShards = {1};
  // Copied after `partial` is set, so that just the list of shards differs and the plural "shards
  // 1, 3" can be checked against "shard 1".
  CampaignResults twoMissing = partial;
  twoMissing.missingShards = {1, 3};
  // With a total of 0 the counts give way to "nothing was checked". Diagnostics errors appear when
  // there are some, "noted" appears under strict or when it is above 0, and the count in brackets
  // appears under strict alone.
  const struct {
    Summary summary;
    Gate gate;
    std::string partial;
    std::string output;
    std::string line;
  } cases[] = {
      {summaryOf(0, 0, 0), Gate{0, false, 0}, "", "r",
       "0 conditions: nothing was checked in 0.2 s; report: r/index.html\n"},
      {summaryOf(0, 0, 0), Gate{0, true, 0}, partialText(partial), "r",
       "0 conditions: nothing was checked in 0.2 s; partial: shard 1 missing; report: "
       "r/index.html\n"},
      {summaryOf(1, 0, 0), Gate{0, false, 0}, "", "r",
       "1 condition: 1 passed, 0 failed, 0 errors, 0 with notes in 0.2 s; report: r/index.html\n"},
      {summaryOf(1, 1, 1, 2), Gate{1, false, 0}, "", "r",
       "3 conditions: 1 passed, 1 failed, 1 error, 1 diagnostics error, 2 with notes in 0.2 s; "
       "report: r/index.html\n"},
      {summaryOf(2, 0, 2), Gate{2, true, 0}, partialText(twoMissing), "out/r\x1b",
       "4 conditions: 2 passed, 0 failed, 2 errors, 2 diagnostics errors, 0 noted, 0 with notes (0 "
       "counted as errors by --strict) in 0.2 s; partial: shards 1, 3 missing; report: "
       "out/r\\x1b/index.html\n"},
      {summaryOf(0, 1, 0, 4, 3), Gate{0, true, 4}, "", "r",
       "4 conditions: 0 passed, 1 failed, 0 errors, 3 noted, 4 with notes (4 counted as errors by "
       "--strict) in 0.2 s; report: r/index.html\n"},
      {summaryOf(1, 0, 0, 1, 1), Gate{0, false, 0}, "", "r",
       "2 conditions: 1 passed, 0 failed, 0 errors, 1 noted, 1 with notes in 0.2 s; report: "
       "r/index.html\n"},
  };
  for (const auto& c : cases) {
    // The 0.24 seconds must print as 0.2, and a control character in the output folder is escaped
    // as in the log lines.
    EXPECT_EQ(summaryLine(c.summary, c.gate, c.partial, 0.24, c.output), c.line) << c.line;
  }
  EXPECT_EQ(partialText(CampaignResults()), "");
}

}  // namespace
}  // namespace jbmcheck::campaign
