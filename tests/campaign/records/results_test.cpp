// The collection of a campaign's results: what is read back from the
// checker's output, the summary, and the round trip of results.json that a
// merge relies on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "campaign/conditions/csv.h"
#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_csv.h"
#include "campaign/export/results_json.h"
#include "campaign/records/escaped_bytes.h"
#include "campaign/records/results.h"
#include "campaign/run/checker_output.h"

namespace jbmcheck::campaign {
namespace {

// A complete run that failed by its JICO criteria, so it belongs with status 1 and ends in a last
// field of 0. The tests below cut or edit this text; their searches depend on its exact spelling,
// down to the two blanks in "jico  criteria".
const char kVerboseOutput[] =
    "statistics:\n"
    "  delay values: CuT=1917  Ref=2000\n"
    "  CuT delay:    min=0.7ms  max=51.7ms  minDiffToReq=59.3ms\n"
    "  CuT JICO:     inserted=56.0 removed=56.0 late=9\n"
    "  CuT JICO:     6.050000%\n"
    "result:\n"
    "  delay criteria: passed\n"
    "  jico  criteria: FAILED\n"
    "a;b/profile.txt;1;c;d/jbm.txt;59.3;6.050000;0\n";

TEST(ParseCheckerOutput, ReadsTheStatisticsAndTheResultLineFromTheRight) {
  CheckerNumbers n;
  std::string resultLine;
  std::string error;
  // The status passed is 1 because the text holds a FAILED verdict and a last field of 0; with 0
  // the parser would refuse it as a disagreement.
  ASSERT_TRUE(parseCheckerOutput(kVerboseOutput, 1, n, resultLine, error)) << error;
  EXPECT_EQ(n.cutValues, 1917);
  EXPECT_EQ(n.refValues, 2000);
  // Exact comparison of doubles works here because the text 0.7 and the literal 0.7 round to the
  // same double.
  EXPECT_EQ(n.minDelay, 0.7);
  EXPECT_EQ(n.maxDelay, 51.7);
  EXPECT_EQ(n.inserted, 56.0);
  EXPECT_EQ(n.removed, 56.0);
  EXPECT_EQ(n.late, 9.0);
  EXPECT_EQ(n.delayVerdict, "passed");
  EXPECT_EQ(n.jicoVerdict, "FAILED");
  // The file names of fields 1 and 3 hold ';': the numbers come from the right.
  EXPECT_EQ(n.reserve, 59.3);
  // Counted from the left, the fourth field would be the reserve if no name held a ';'. Here the
  // line splits into eight parts and the fourth is "c", while the last three are still 59.3,
  // 6.050000 and 0.
  EXPECT_EQ(n.jicoRate, 6.05);
  // The line comes back whole and without its line end, as it is later stored with the condition.
  EXPECT_EQ(resultLine, "a;b/profile.txt;1;c;d/jbm.txt;59.3;6.050000;0");
}

TEST(NotesOfWarnings, MakesANoteOfEachWarningLine) {
  const std::vector<Note> notes = notesOfWarnings(
      "warning: netSimTraceFile n.txt: reading ended at line 3 (fewer than five fields), lines "
      "after it not read: 1\nsomething else\nwarning: jbmTraceFile j.txt: x\n");
  // Three lines give two notes: "something else" lacks the "warning: " prefix and is skipped. The
  // prefix itself is not part of a note's text.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, NoteKind::readingEndedEarly);
  // Spelled out in full to pin the advice that is added behind the checker's own words. The second
  // note is then compared through noteText, which must build the same form.
  EXPECT_EQ(notes[0].text,
            "netSimTraceFile n.txt: reading ended at line 3 (fewer than five fields), lines after "
            "it not read: 1; the file may hold an empty or broken line amid its data, and the "
            "verdicts are on the lines before it only; check that line of the file");
  EXPECT_EQ(notes[1].text, noteText(NoteKind::readingEndedEarly, "jbmTraceFile j.txt: x"));
  // A message of the checker that does not start with "warning: " makes no note, even if it tells
  // of a failure.
  EXPECT_TRUE(notesOfWarnings("Failed to parse jbmTraceFile: j\n").empty());
}

TEST(ParseCheckerOutput, RefusesWhatIsNotAFinishedVerboseRun) {
  const std::string full = kVerboseOutput;
  // Cutting ten characters leaves a last line that ends in "59.3;6", without the verdict field and
  // the line end. The last case keeps everything but the line with the delay values.
  const std::string cases[] = {
      "",
      "profile.txt;1;jbm.txt;24.3;0.100000;1\n",  // not verbose
      full.substr(0, full.size() - 10),           // cut in the result line
      full.substr(0, full.find("result:")),       // no verdicts
      "statistics:\n" + full.substr(full.find("  CuT delay")),
  };
  for (const std::string& text : cases) {
    CheckerNumbers n;
    std::string resultLine;
    std::string error;
    EXPECT_FALSE(parseCheckerOutput(text, 1, n, resultLine, error)) << text;
    // The bare message, with nothing behind it: these texts lack a whole part, while a count or
    // verdict that is present but malformed is named after a colon, as the next tests show.
    EXPECT_EQ(error, "the checker's output could not be read") << text;
  }
}

// kVerboseOutput with the first `from` replaced by `to`.
std::string verboseOutputWith(const std::string& from, const std::string& to) {
  std::string text = kVerboseOutput;
  const std::size_t at = text.find(from);
  // A misspelled `from` fails the test here instead of silently testing the unchanged text. It is
  // EXPECT and not ASSERT because ASSERT returns without a value, which a function returning a
  // string cannot do.
  EXPECT_NE(at, std::string::npos) << from;
  // The npos case is kept away from replace, which would throw std::out_of_range for it.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A checker other than the installed one may print anything: a count that no
// int holds (CuT=1e300 once reached a conversion to long, which is undefined),
// a negative one, or a fraction of a frame.
TEST(ParseCheckerOutput, TakesCountsOnlyAsWholeNumbersInTheirRange) {
  const std::string unreadable = "the checker's output could not be read: ";
  const std::string valueRange = " is not a count (a whole number from 0 to 2147483647)";
  const std::string frameRange = " is not a count (a whole number of 0 or more)";
  // A 1 and 308 zeros, written without an exponent: 1e308 still fits a double, whose largest value
  // is about 1.8e308. One more zero makes 1e309, which does not.
  const std::string e308 = "1" + std::string(308, '0');
  // The form counts as well as the value: inserted and removed need their decimal, so 56.0 is read
  // and 56 or .0 refused, while late takes none, so 9 is read and 9.0 refused. An overlong value
  // is quoted by its first 40 characters and "...", which keeps the message short.
  const struct {
    const char* from;
    std::string to;
    std::string error;  // empty: read
  } cases[] = {
      {"CuT=1917", "CuT=2147483647", ""},
      {"CuT=1917", "CuT=2147483648", unreadable + "CuT=2147483648" + valueRange},
      {"CuT=1917", "CuT=1e300", unreadable + "CuT=1e300" + valueRange},
      {"CuT=1917", "CuT=-5", unreadable + "CuT=-5" + valueRange},
      {"CuT=1917", "CuT=", unreadable + "CuT=" + valueRange},
      {"Ref=2000", "Ref=0", ""},
      {"Ref=2000", "Ref=+2000", unreadable + "Ref=+2000" + valueRange},
      {"Ref=2000", "Ref=99999999999999999999",
       unreadable + "Ref=99999999999999999999" + valueRange},
      {"inserted=56.0", "inserted=0.0", ""},
      {"inserted=56.0", "inserted=-3.0", unreadable + "inserted=-3.0" + frameRange},
      {"inserted=56.0", "inserted=56.5", unreadable + "inserted=56.5" + frameRange},
      {"inserted=56.0", "inserted=56", unreadable + "inserted=56" + frameRange},
      {"removed=56.0", "removed=nan", unreadable + "removed=nan" + frameRange},
      {"removed=56.0", "removed=.0", unreadable + "removed=.0" + frameRange},
      {"late=9", "late=" + e308, ""},
      {"late=9", "late=" + e308 + "0",
       unreadable + "late=" + e308.substr(0, 40) + "..." + frameRange},
      {"late=9", "late=9.0", unreadable + "late=9.0" + frameRange},
      {"late=9", "late=-1", unreadable + "late=-1" + frameRange},
      {"late=9", "late=inf", unreadable + "late=inf" + frameRange},
  };
  // Declared outside the lambda so that the checks after the loop can look at the numbers of the
  // last text read.
  CheckerNumbers n;
  std::string error;
  const auto readWith = [&n, &error](const std::string& from, const std::string& to) {
    std::string resultLine;
    return parseCheckerOutput(verboseOutputWith(from, to), 1, n, resultLine, error);
  };
  for (const auto& c : cases) {
    const bool read = readWith(c.from, c.to);
    EXPECT_EQ(read, c.error.empty()) << c.to;
    // The error is compared only after a refusal, since the variable is shared by the cases and
    // may still hold an earlier case's message.
    if (!read) {
      EXPECT_EQ(error, c.error) << c.to;
    }
  }
  // The table shows only that the limits are accepted. These two show that they also arrive
  // unchanged, neither clipped nor wrapped.
  ASSERT_TRUE(readWith("CuT=1917", "CuT=2147483647"));
  EXPECT_EQ(n.cutValues, 2147483647);
  ASSERT_TRUE(readWith("late=9", "late=" + e308));
  EXPECT_EQ(n.late, 1e308);
}

// The checker passes a condition with status 0, both verdicts passed and a
// last field of 1, and fails it with 1, a FAILED verdict and 0. Output that
// says one thing by its status and another by its lines gives no verdict: a
// status 0 with "delay criteria: FAILED" was once taken as a pass.
TEST(ParseCheckerOutput, TakesAVerdictOnlyWhenTheStatusTheVerdictsAndTheLastFieldAgree) {
  const std::string disagree = "the checker's verdicts disagree: status ";
  const std::string unreadable = "the checker's output could not be read: ";
  const std::string neither = " is neither passed nor FAILED";
  // The first four rows agree in all their parts, the next five contradict themselves, and the
  // last four hold a word or field the checker does not print. In the last group the spelling is
  // judged before the agreement: "Passed" with status 0 and a last field of 1 is called
  // unreadable, not a disagreement.
  const struct {
    int status;
    const char* delay;
    const char* jico;
    const char* last;
    std::string error;  // empty: read
  } cases[] = {
      {0, "passed", "passed", "1", ""},
      {1, "FAILED", "passed", "0", ""},
      {1, "passed", "FAILED", "0", ""},
      {1, "FAILED", "FAILED", "0", ""},
      {0, "FAILED", "passed", "0",
       disagree + "0, delay criteria FAILED, jico criteria passed, the result line's last field 0"},
      {0, "passed", "FAILED", "1",
       disagree + "0, delay criteria passed, jico criteria FAILED, the result line's last field 1"},
      {0, "passed", "passed", "0",
       disagree + "0, delay criteria passed, jico criteria passed, the result line's last field 0"},
      {1, "passed", "passed", "1",
       disagree + "1, delay criteria passed, jico criteria passed, the result line's last field 1"},
      {1, "FAILED", "FAILED", "1",
       disagree + "1, delay criteria FAILED, jico criteria FAILED, the result line's last field 1"},
      {0, "Passed", "passed", "1", unreadable + "\"delay criteria: Passed\"" + neither},
      {1, "passed", "failed", "0", unreadable + "\"jico  criteria: failed\"" + neither},
      {0, "passed", "passed", "2",
       unreadable + "the result line ends in \"2\", neither 1 (passed) nor 0"},
      {0, "passed", "passed", "",
       unreadable + "the result line ends in \"\", neither 1 (passed) nor 0"},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::to_string(c.status) + " " + c.delay + " " + c.jico + " " + c.last;
    // Three edits turn the sample into the case's text: the delay verdict, the JICO verdict and
    // the last field. The status is not in the text and is passed to the parser apart.
    std::string text =
        verboseOutputWith("delay criteria: passed", std::string("delay criteria: ") + c.delay);
    // 22 is the length of "jico  criteria: FAILED", so the old word goes completely whatever the
    // length of the new one.
    text.replace(text.find("jico  criteria: FAILED"), 22, std::string("jico  criteria: ") + c.jico);
    // Searched from the end, so that it is the result line's last field that changes; the three
    // characters replaced are the ';', the 0 and the line end.
    text.replace(text.rfind(";0\n"), 3, std::string(";") + c.last + "\n");
    CheckerNumbers n;
    std::string resultLine;
    std::string error;
    const bool read = parseCheckerOutput(text, c.status, n, resultLine, error);
    EXPECT_EQ(read, c.error.empty()) << label;
    if (read) {
      EXPECT_EQ(n.delayVerdict, c.delay) << label;
      EXPECT_EQ(n.jicoVerdict, c.jico) << label;
    } else {
      EXPECT_EQ(error, c.error) << label;
    }
  }
}

// The values fit together as a real run's would: 70.85 - 180.25 = -109.4 is the reserve, and (60 +
// 40 + 21) / 2000 = 6.05 % is the JICO rate. They also fit row "c" of sample(), which carries
// them; change one side alone and reading that row back fails.
Diagnostics sampleDiagnostics() {
  Diagnostics d;
  d.reserveText = "-109.4";
  d.jicoRateText = "6.050000";
  d.reserveAt = {12.3, 180.25, 70.85, -109.4};
  d.jico = {60, 40, 21, 2000, {3, 2, 1.5}, {4, 4, 7.25}, {1, 1, 0.02}};
  d.timeline.start = -0.5;
  d.timeline.end = 40.02;
  d.timeline.largestCut = 300.5;
  d.timeline.largestCutTime = 12.5;
  // Sets nothing but a late count, so that a bucket without delay values still has something that
  // must survive the round trip.
  TimelineBucket empty;
  empty.late = 1;
  // Its 300.5 is the same value as largestCut above, so the timeline and its stated maximum agree.
  TimelineBucket full{true, 50.5, 300.5, true, 110, 130.25, 2, 0, 0};
  d.timeline.buckets = {empty, full};
  return d;
}

// Takes what was read back first and what was written second. It compares a choice of fields from
// each part of the structure, not all of them, so a new field needs a line of its own here.
void expectSameDiagnostics(const Diagnostics& b, const Diagnostics& a, bool withTimeline) {
  EXPECT_EQ(b.reserveText, a.reserveText);
  EXPECT_EQ(b.jicoRateText, a.jicoRateText);
  EXPECT_EQ(b.reserveAt.percent, a.reserveAt.percent);
  EXPECT_EQ(b.reserveAt.refPlusMargin, a.reserveAt.refPlusMargin);
  EXPECT_EQ(b.jico.netSimEntries, a.jico.netSimEntries);
  EXPECT_EQ(b.jico.removedBurst.mediaTime, a.jico.removedBurst.mediaTime);
  EXPECT_EQ(b.jico.lateBurst.operations, a.jico.lateBurst.operations);
  EXPECT_EQ(b.timeline.largestCut, a.timeline.largestCut);
  // results.json keeps largestCut but not the buckets, so a caller that reads from there stops at
  // this point.
  if (!withTimeline) return;
  EXPECT_EQ(b.timeline.start, a.timeline.start);
  EXPECT_EQ(b.timeline.end, a.timeline.end);
  // The loop indexes both lists by the written one's size, so the sizes must agree first. A
  // failure here leaves this helper only; the calling test goes on.
  ASSERT_EQ(b.timeline.buckets.size(), a.timeline.buckets.size());
  for (std::size_t k = 0; k < a.timeline.buckets.size(); ++k) {
    const TimelineBucket& x = a.timeline.buckets[k];
    const TimelineBucket& y = b.timeline.buckets[k];
    EXPECT_EQ(y.hasCut, x.hasCut);
    EXPECT_EQ(y.hasRef, x.hasRef);
    // A maximum is compared only where the bucket's flag says there is one; the flags themselves
    // were compared just before.
    if (x.hasCut) {
      EXPECT_EQ(y.cutMax, x.cutMax);
    }
    if (x.hasRef) {
      EXPECT_EQ(y.refMin, x.refMin);
    }
    EXPECT_EQ(y.inserted, x.inserted);
    EXPECT_EQ(y.late, x.late);
  }
}

// The report most tests start from: one passed condition, two failed ones and an error. They are
// shard 0 of 3 of a file with 12 conditions, so 12 / 3 = 4 rows. Many tests find a row by its
// index or search the rendered text for its values, so a change here reaches far.
CampaignResults sample() {
  CampaignResults results;
  // The comma in the second label name forces the CSV writer to quote a header field.
  results.labelNames = {"mode", "bit, rate"};
  results.startTime = "2026-12-22T08:00:00Z";
  results.commandLine = "jbmcheck-campaign c.csv";
  results.campaignVersion = "1.0.0";
  results.checkerVersion = "1.0.0";
  results.checkerPath = "/opt/jbmcheck/bin/jbmcheck";
  results.checkerSha256 = std::string(64, 'e');
  results.shardIndex = 0;
  results.shardCount = 3;
  results.conditionsInFile = 12;
  results.conditionsSha256 = std::string(64, 'f');
  // "b" and "c" share the worst reserve but only "c" exceeds the JICO limit, which lets the
  // summary tests tell a tie from a single worst condition. The quotes and comma in the first name
  // exercise the escaping of both CSV and JSON.
  const struct {
    const char* name;
    Outcome outcome;
    const char* status;
    double reserve, rate;
    const char* message;
  } rows[] = {
      {"a \"quoted\", name", Outcome::passed, "0", 24.3, 0.1, ""},
      {"b", Outcome::failed, "1", -109.4, 0.0, ""},
      {"c", Outcome::failed, "1", -109.4, 6.05, ""},
      {"d", Outcome::error, "signal 9", 0, 0, "killed by signal 9 (Killed)"},
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    ConditionResult c;
    c.position = k * 3;  // positions of one shard
    c.name = rows[k].name;
    c.labels = {"adaptive", "13.2"};
    c.outcome = rows[k].outcome;
    c.status = rows[k].status;
    c.message = rows[k].message;
    c.seconds = 0.125;
    c.arguments = {"p.txt", "1", "n.txt", "sid " + c.name, c.name + ".jbm"};
    // Only the first two rows have input files. Their sizes include 2^40, which needs more than 32
    // bits, and 0 with an empty SHA-256, so that both ends must survive the reading.
    if (k < 2) {
      c.inputs = {{"profile", "ex/p.txt", 4000, std::string(64, '0')},
                  {"netsim", "ex/n.txt", std::uint64_t{1} << 40, std::string(64, '1')},
                  {"jbm", "ex/" + c.name + ".jbm", 0, ""}};
    }
    // The only note in the sample, which is why the summary's withNotes is 1 and the CSV's notes
    // column is "1" for this row alone.
    if (k == 1)
      c.notes = {{NoteKind::readingEndedEarly, "netSimTraceFile n.txt: reading ended at line 3"}};
    // An error row gets no numbers, no result line and no plot. The reader insists on this: a row
    // with numbers must have a status of a finished run.
    if (c.outcome != Outcome::error) {
      CheckerNumbers n;
      n.reserve = rows[k].reserve;
      n.jicoRate = rows[k].rate;
      n.inserted = 1;
      n.late = 2;
      n.cutValues = 10;
      n.refValues = 20;
      n.minDelay = 0.5;
      // Far beyond any real delay, to show that a large double is written with enough digits and
      // exponent to come back equal.
      n.maxDelay = 1e300;
      // The verdicts follow from the numbers, so the rows stay consistent: for "b" the reserve of
      // -109.4 gives FAILED, and the rate of 0.0 gives passed.
      n.delayVerdict = n.reserve >= 0 ? "passed" : "FAILED";
      n.jicoVerdict = n.jicoRate <= 1 ? "passed" : "FAILED";
      c.numbers = n;
      const bool passed = n.delayVerdict == "passed" && n.jicoVerdict == "passed";
      // Built with the same formatting functions the reader's check relies on. For the first row
      // this gives "p;1;j;24.3;0.100000;1", a text that a later test searches for.
      c.resultLine = "p;1;j;" + reserveText(n.reserve) + ";" + jicoRateText(n.jicoRate) +
                     (passed ? ";1" : ";0");
      c.plot = {{0.0, 1.0, 61.0}};
    }
    if (k == 2) {
      // The counts its diagnostics give, which a report read back holds them to.
      c.diagnostics = sampleDiagnostics();
      // Replaces the counts set above, so this block has to stay behind the one that fills
      // c.numbers; before it, the optional would be empty and could not be dereferenced.
      c.numbers->inserted = c.diagnostics->jico.inserted;
      c.numbers->removed = c.diagnostics->jico.removed;
      c.numbers->late = c.diagnostics->jico.late;
    }
    // Together with the row above, this gives the three states a condition can be in: diagnostics,
    // an error in their place, or neither.
    if (k == 1) c.diagnosticsError = "the diagnostics disagree with the checker's result line";
    results.conditions.push_back(c);
  }
  return results;
}

TEST(Summarize, CountsOutcomesAndNamesEveryConditionOfAWorstValue) {
  const Summary summary = summarize(sample());
  EXPECT_EQ(summary.total, 4u);
  EXPECT_EQ(summary.passed, 1u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(summary.errors, 1u);
  EXPECT_EQ(summary.withNotes, 1u);
  // The error row has no numbers and so takes no part in the worst values; were its zeros counted,
  // they would show up as a real reserve and rate.
  ASSERT_TRUE(summary.worstReserve);
  EXPECT_EQ(*summary.worstReserve, -109.4);
  // The worst reserve is the smallest one, and both conditions that reach it are named, in the
  // order of the report.
  EXPECT_EQ(summary.worstReserveConditions, (std::vector<std::string>{"b", "c"}));
  ASSERT_TRUE(summary.worstJicoRate);
  // For the rate the worst is the largest, the opposite direction from the reserve.
  EXPECT_EQ(*summary.worstJicoRate, 6.05);
  EXPECT_EQ(summary.worstJicoRateConditions, (std::vector<std::string>{"c"}));
}

TEST(OutcomeWithNotes, MakesOnlyAPassedConditionNoted) {
  // Just one of the eight combinations changes the outcome: passed with a counted note. A failure
  // or an error is not softened to noted, and a noted condition stays so even without a counted
  // note.
  const struct {
    Outcome checked;
    bool countedNote;
    Outcome outcome;
  } cases[] = {
      {Outcome::passed, false, Outcome::passed}, {Outcome::passed, true, Outcome::noted},
      {Outcome::failed, false, Outcome::failed}, {Outcome::failed, true, Outcome::failed},
      {Outcome::error, false, Outcome::error},   {Outcome::error, true, Outcome::error},
      {Outcome::noted, false, Outcome::noted},   {Outcome::noted, true, Outcome::noted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcomeWithNotes(c.checked, c.countedNote), c.outcome)
        << outcomeWord(c.checked) << " " << c.countedNote;
  }
}

TEST(ConditionOutcome, IsNotedUnderStrictByANoteNotAllowedAndNamesTheNotesThatMadeIt) {
  ConditionResult condition;
  condition.outcome = Outcome::passed;
  // Two notes of different kinds, so that allowing one of them still leaves one to count.
  condition.notes = {{NoteKind::sidSize, "no SID"}, {NoteKind::jbmCoverage, "40 %"}};
  // A StrictNotes made without arguments allows no kind, so every note counts. The kinds in a list
  // are the ones let through, not the ones counted.
  const StrictNotes all;
  const StrictNotes allowSid({NoteKind::sidSize});
  const StrictNotes allowBoth({NoteKind::sidSize, NoteKind::jbmCoverage});
  // No StrictNotes at all means the campaign did not run strictly: the notes are there but do not
  // touch the outcome.
  EXPECT_EQ(conditionOutcome(condition, std::nullopt), Outcome::passed);
  EXPECT_EQ(conditionOutcome(condition, allowBoth), Outcome::passed);
  EXPECT_EQ(conditionOutcome(condition, all), Outcome::noted);
  // The SID note is allowed, but the coverage note still counts, and one counted note is enough.
  EXPECT_EQ(conditionOutcome(condition, allowSid), Outcome::noted);
  // notedNotes goes by the stored outcome and finds nothing while that is passed, which is why the
  // outcome is set before the next call.
  EXPECT_TRUE(notedNotes(condition, allowSid).empty()) << "not noted yet";
  condition.outcome = Outcome::noted;
  const std::vector<const Note*> counted = notedNotes(condition, allowSid);
  ASSERT_EQ(counted.size(), 1u);
  // The result points into condition.notes, not at copies, so the condition must outlive it and
  // its notes must not be changed meanwhile.
  EXPECT_EQ(counted[0], &condition.notes[1]);
  // A report read back without its --strict: every note.
  EXPECT_EQ(notedNotes(condition, std::nullopt).size(), 2u);
  EXPECT_EQ(notedNotes(condition, all).size(), 2u);
}

TEST(Summarize, CountsTheNotedConditionsApartFromThePassed) {
  CampaignResults results = sample();
  // Only the outcome is changed. The row moves from passed to noted, so passed falls from 1 to 0:
  // the two counts do not overlap.
  results.conditions[0].outcome = Outcome::noted;
  const Summary summary = summarize(results);
  EXPECT_EQ(summary.passed, 0u);
  EXPECT_EQ(summary.noted, 1u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(summary.errors, 1u);
}

TEST(ResultsCsv, WritesTheCheckersFormatsAndReadsBackAsWritten) {
  const CampaignResults results = sample();
  std::vector<CsvRow> rows;
  std::string error;
  ASSERT_TRUE(parseCsv(renderResultsCsv(results), rows, error)) << error;
  // One header row and the four conditions. parseCsv serves as the check of the quoting, since the
  // fields compared below are the unquoted ones.
  ASSERT_EQ(rows.size(), 5u);
  // The label names stand between the name and the outcome, so the columns after them shift with
  // the number of labels.
  EXPECT_EQ(rows[0].fields,
            (std::vector<std::string>{"name",    "mode",    "bit, rate",    "outcome",
                                      "status",  "reserve", "jicoRate",     "inserted",
                                      "removed", "late",    "delayVerdict", "jicoVerdict",
                                      "notes",   "message", "profile",      "framesPerPacket",
                                      "netsim",  "sid",     "jbm",          "seconds"}));
  // The numbers appear as the checker prints them: the reserve with one decimal, the rate with
  // six, inserted and removed with one, late with none. The notes column holds a count, not the
  // texts.
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"a \"quoted\", name",
                                                      "adaptive",
                                                      "13.2",
                                                      "passed",
                                                      "0",
                                                      "24.3",
                                                      "0.100000",
                                                      "1.0",
                                                      "0.0",
                                                      "2",
                                                      "passed",
                                                      "passed",
                                                      "0",
                                                      "",
                                                      "p.txt",
                                                      "1",
                                                      "n.txt",
                                                      "sid a \"quoted\", name",
                                                      "a \"quoted\", name.jbm",
                                                      "0.125"}));
  // For an error the columns of the checker's numbers and verdicts are empty, not zero, so that no
  // reader takes them for measured values. The message tells what happened instead.
  EXPECT_EQ(
      rows[4].fields,
      (std::vector<std::string>{
          "d",     "adaptive", "13.2",  "error", "signal 9", "",     "",
          "",      "",         "",      "",      "",         "0",    "killed by signal 9 (Killed)",
          "p.txt", "1",        "n.txt", "sid d", "d.jbm",    "0.125"}));
  // With two labels, index 12 is the notes column, and row 2 is condition "b" with its one note.
  EXPECT_EQ(rows[2].fields[12], "1");
}

TEST(ResultsJson, ReadsBackEveryRowAsAMergeNeedsIt) {
  const CampaignResults results = sample();
  CampaignResults back;
  // Plots and timelines are kept in files of their own, so the reader reports only which rows have
  // them. Both lists run parallel to the conditions.
  std::vector<bool> hasPlot;
  std::vector<bool> hasDiagnostics;
  std::string error;
  ASSERT_TRUE(parseResultsJson(renderResultsJson(results), back, hasPlot, hasDiagnostics, error))
      << error;
  EXPECT_EQ(hasDiagnostics, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(back.labelNames, results.labelNames);
  EXPECT_EQ(back.startTime, results.startTime);
  EXPECT_EQ(back.commandLine, results.commandLine);
  EXPECT_EQ(back.campaignVersion, results.campaignVersion);
  EXPECT_EQ(back.checkerVersion, results.checkerVersion);
  EXPECT_EQ(back.checkerPath, results.checkerPath);
  EXPECT_EQ(back.checkerSha256, results.checkerSha256);
  EXPECT_EQ(back.shardIndex, results.shardIndex);
  EXPECT_EQ(back.shardCount, results.shardCount);
  EXPECT_EQ(back.conditionsInFile, results.conditionsInFile);
  EXPECT_EQ(back.conditionsSha256, results.conditionsSha256);
  EXPECT_FALSE(back.partial);
  EXPECT_TRUE(back.missingShards.empty());
  // The loop below indexes both lists by the written size, so a missing row must end the test
  // here.
  ASSERT_EQ(back.conditions.size(), results.conditions.size());
  EXPECT_EQ(hasPlot, (std::vector<bool>{true, true, true, false}));
  for (std::size_t k = 0; k < results.conditions.size(); ++k) {
    const ConditionResult& a = results.conditions[k];
    const ConditionResult& b = back.conditions[k];
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.labels, a.labels);
    EXPECT_EQ(b.outcome, a.outcome);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.message, a.message);
    EXPECT_EQ(b.resultLine, a.resultLine);
    EXPECT_EQ(b.seconds, a.seconds);
    EXPECT_EQ(b.diagnosticsError, a.diagnosticsError);
    EXPECT_EQ(b.arguments, a.arguments) << k;
    EXPECT_EQ(b.inputs, a.inputs) << k;
    // Must stop the test on a mismatch, because the next statement dereferences both optionals.
    ASSERT_EQ(b.diagnostics.has_value(), a.diagnostics.has_value()) << k;
    // The timeline is not in results.json but in the condition's own copy.
    if (a.diagnostics) expectSameDiagnostics(*b.diagnostics, *a.diagnostics, false);
    ASSERT_EQ(b.notes.size(), a.notes.size()) << k;
    for (std::size_t n = 0; n < a.notes.size(); ++n) {
      EXPECT_EQ(b.notes[n].kind, a.notes[n].kind);
      EXPECT_EQ(b.notes[n].text, a.notes[n].text);
    }
    ASSERT_EQ(b.numbers.has_value(), a.numbers.has_value()) << k;
    // The error row has no numbers on either side, as the assertion before has settled.
    if (!a.numbers) continue;
    EXPECT_EQ(b.numbers->reserve, a.numbers->reserve);
    EXPECT_EQ(b.numbers->jicoRate, a.numbers->jicoRate);
    EXPECT_EQ(b.numbers->late, a.numbers->late);
    EXPECT_EQ(b.numbers->maxDelay, a.numbers->maxDelay);
    EXPECT_EQ(b.numbers->cutValues, a.numbers->cutValues);
    EXPECT_EQ(b.numbers->jicoVerdict, a.numbers->jicoVerdict);
  }
  // The page, the CSV and the JSON of the read-back rows are those of the rows.
  EXPECT_EQ(renderResultsCsv(back), renderResultsCsv(results));
}

// A merge reads back the shards' outcomes: a shard run with --strict has
// noted conditions, and its summary counts them; a report without --strict
// has no "noted" count, as before there was one.
TEST(ResultsJson, ReadsBackANotedConditionAndCountsItUnderStrict) {
  const std::string plain = renderResultsJson(sample());
  // Without StrictNotes the word must not occur anywhere in the text, neither in the summary nor
  // as an outcome.
  EXPECT_EQ(plain.find("\"noted\""), std::string::npos);
  CampaignResults results = sample();
  // An empty StrictNotes still counts as present, so the summary gains its "noted" entry even
  // though it is 0.
  results.strictNotes = StrictNotes();
  EXPECT_NE(renderResultsJson(results).find("\"noted\": 0,"), std::string::npos);
  // The note is needed along with the outcome: a row that is noted but has no note is refused when
  // it is read back.
  results.conditions[0].notes = {{NoteKind::jbmCoverage, "the JBM trace covers 40.0 %"}};
  results.conditions[0].outcome = Outcome::noted;
  const std::string text = renderResultsJson(results);
  EXPECT_NE(text.find("\"outcome\": \"noted\""), std::string::npos);
  EXPECT_NE(text.find("\"noted\": 1,"), std::string::npos) << text.substr(0, 900);
  CampaignResults back;
  std::vector<bool> hasPlot;
  std::vector<bool> hasDiagnostics;
  std::string error;
  ASSERT_TRUE(parseResultsJson(text, back, hasPlot, hasDiagnostics, error)) << error;
  ASSERT_EQ(back.conditions.size(), results.conditions.size());
  EXPECT_EQ(back.conditions[0].outcome, Outcome::noted);
  EXPECT_EQ(summarize(back).noted, 1u);
  // Reading and writing again must give the same text, so that a merge does not alter a shard's
  // noted rows.
  EXPECT_EQ(renderResultsJson(back), text);
  EXPECT_EQ(renderResultsCsv(back), renderResultsCsv(results));
  // Searches the raw CSV, starting at the line end before the row. The quotes inside the name are
  // doubled, and the status is still 0 beside the outcome noted, since the checker itself passed
  // the condition.
  EXPECT_NE(renderResultsCsv(back).find("\r\n\"a \"\"quoted\"\", name\",adaptive,13.2,noted,0,"),
            std::string::npos)
      << renderResultsCsv(back);
}

// A merge of some shards records that it is partial and which shards it lacks.
TEST(ResultsJson, ReadsBackAPartialMerge) {
  CampaignResults results = sample();
  // The merged report is itself shard 0 of 1. The flag and the list are set together, because the
  // reader refuses a report in which they disagree.
  results.shardCount = 1;
  results.partial = true;
  results.missingShards = {1, 2};
  const std::string text = renderResultsJson(results);
  // Pins the order and the layout of the two entries, including the shard indices written as
  // numbers, one to a line.
  EXPECT_NE(text.find("\n  \"partial\": true,\n  \"missingShards\": [\n    1,\n    2\n  ],"),
            std::string::npos)
      << text.substr(0, 600);
  CampaignResults back;
  std::vector<bool> hasPlot;
  std::vector<bool> hasDiagnostics;
  std::string error;
  ASSERT_TRUE(parseResultsJson(text, back, hasPlot, hasDiagnostics, error)) << error;
  EXPECT_TRUE(back.partial);
  EXPECT_EQ(back.missingShards, results.missingShards);
}

// The bytes of every text survive results.json, which holds UTF-8 only: a
// merge of shards once gave "caf\uFFFD" for a condition named "caf\xe9".
// results.json is written a condition at a time into the dump of the rest:
// the text must be what the dump of the whole document gives, which a
// parse and a dump again reproduce byte for byte.
TEST(ResultsJson, IsTheDumpOfTheWholeDocument) {
  CampaignResults results = sample();
  // The name imitates the empty list of conditions with the end of the document behind it. In the
  // dump its quotes and line end are escaped, so a writer that looks for the place of the rows
  // must not stop at it.
  results.conditions[1].name = "caf\xe9 \"conditions\": []\n}";
  // The second report is a default one without conditions, where the list stays empty and nothing
  // is put into it.
  for (const CampaignResults& r : {results, CampaignResults{}}) {
    const std::string text = renderResultsJson(r);
    // The false turns exceptions off, so broken text gives a discarded value that the next line
    // can report. The ordered type keeps the keys as they stand in the text; the plain one would
    // sort them, and the dump below would differ.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << text;
    EXPECT_EQ(document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
              text);
    EXPECT_EQ(document["conditions"].size(), r.conditions.size());
  }
}

TEST(ResultsJson, KeepsTheBytesOfTextsThatAreNotUtf8) {
  CampaignResults results = sample();
  // Two label names that U+FFFD would make one key.
  results.labelNames = {"mod\xe9", "mod\xe8"};
  results.commandLine = "jbmcheck-campaign caf\xe9.csv";
  results.checkerPath = "/opt/\xff/jbmcheck";
  results.checkerVersion = "unknown: /opt/\xff/jbmcheck";
  results.conditionsSha256 = "\x80";
  // A reference into the report, so the changes below reach the text rendered from it. It stays
  // valid as long as no condition is added.
  ConditionResult& c = results.conditions[2];
  c.name = "caf\xe9 \\ \xc3\xa9t\xc3";   // a backslash, and UTF-8 cut short at the end
  c.labels = {"\xfe", "a\xed\xa0\x80"};  // a surrogate
  c.arguments.jbm = "d\xe9/jbm.txt";
  c.inputs = {{"jbm", "ex/d\xe9/jbm.txt", 10, std::string(64, '0')}};
  c.message = "cannot open d\xe9/jbm.txt";
  // Only the file name is unusual. The reserve, the rate and the last field remain those of the
  // row's numbers, or the reading would refuse the row.
  c.resultLine = "p.txt;1;d\xe9/jbm.txt;-109.4;6.050000;0";
  c.notes = {{NoteKind::readingEndedEarly, "jbmTraceFile d\xe9/jbm.txt: reading ended"}};
  c.diagnosticsError = "\xc0\xaf";  // an overlong '/'
  const std::string text = renderResultsJson(results);
  EXPECT_TRUE(isValidUtf8(text));
  // A twin holds the bytesEscaped form. Its backslash is doubled once by JSON and once by the C++
  // literal, so four of them here stand for one. In the name, the byte E9 becomes \xe9, the
  // backslash \x5c and the cut C3 \xc3, while the valid é stays as it is.
  for (const char* twin :
       {"\"nameBytes\": \"caf\\\\xe9 \\\\x5c \xc3\xa9t\\\\xc3\"",
        "\"labelsBytes\": [\n    \"mod\\\\xe9\",\n    \"mod\\\\xe8\"\n  ]",
        "\"labels\": {\n        \"mod\\\\xe9\": \"\xef\xbf\xbd\",\n        \"mod\\\\xe8\": "
        "\"a\xef\xbf\xbd",
        "\"labelsBytes\": [\n        \"\\\\xfe\",\n        \"a\\\\xed\\\\xa0\\\\x80\"\n      ]",
        "\"commandLineBytes\": \"jbmcheck-campaign caf\\\\xe9.csv\""}) {
    EXPECT_NE(text.find(twin), std::string::npos) << twin;
  }
  // A text that is UTF-8, backslash and all, has no twin.
  EXPECT_EQ(text.find("\"resultLineBytes\""), text.rfind("\"resultLineBytes\""));
  EXPECT_EQ(text.find("\"statusBytes\""), std::string::npos);

  CampaignResults back;
  std::vector<bool> hasPlot;
  std::vector<bool> hasDiagnostics;
  std::string error;
  // From here on the bytes themselves are compared: the reader must prefer a twin to the text
  // beside it, in which U+FFFD stands for what was lost.
  ASSERT_TRUE(parseResultsJson(text, back, hasPlot, hasDiagnostics, error)) << error;
  EXPECT_EQ(back.labelNames, results.labelNames);
  EXPECT_EQ(back.commandLine, results.commandLine);
  EXPECT_EQ(back.checkerPath, results.checkerPath);
  EXPECT_EQ(back.checkerVersion, results.checkerVersion);
  EXPECT_EQ(back.conditionsSha256, results.conditionsSha256);
  const ConditionResult& b = back.conditions[2];
  EXPECT_EQ(b.name, c.name);
  EXPECT_EQ(b.labels, c.labels);
  EXPECT_EQ(b.arguments, c.arguments);
  EXPECT_EQ(b.inputs, c.inputs);
  EXPECT_EQ(b.message, c.message);
  EXPECT_EQ(b.resultLine, c.resultLine);
  ASSERT_EQ(b.notes.size(), 1u);
  EXPECT_EQ(b.notes[0].text, c.notes[0].text);
  EXPECT_EQ(b.diagnosticsError, c.diagnosticsError);
  ASSERT_TRUE(b.diagnostics);
  EXPECT_EQ(b.diagnostics->reserveText, c.diagnostics->reserveText);
  EXPECT_EQ(renderResultsCsv(back), renderResultsCsv(results));
  for (std::size_t k = 0; k < back.conditions.size(); ++k) {
    back.conditions[k].plot = results.conditions[k].plot;  // the plot copies' part
  }
  EXPECT_EQ(renderResultsJson(back), text);

  // So do the diagnostics copy's name and texts (a row's diagnostics must
  // agree with its numbers, so their reserve is the row's there).
  Diagnostics odd = *c.diagnostics;
  odd.reserveText = "\xf4\x90\x80\x80";  // beyond U+10FFFF
  // A diagnostics copy wraps the rendered diagnostics with the condition's position and name, so
  // that it can be matched to its row. Any position would do here; 7 shows that it is read and not
  // merely left at 0.
  const std::string copy = diagnosticsCopyText(7, c.name, renderDiagnosticsJson(odd, {}));
  std::size_t position = 0;
  std::string name;
  Diagnostics d;
  ASSERT_TRUE(parseDiagnosticsCopy(copy, position, name, d, error)) << error;
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(d.reserveText, odd.reserveText);
}

// The key of a label is its name, escaped where it is not UTF-8: a name that
// holds a backslash is escaped too, or the name of the byte 0xFF and the name
// "\xff" written out would be one key and one of their values lost.
TEST(ResultsJson, GivesEachLabelNameAKeyOfItsOwn) {
  // In the first case the single byte FF gets the key \xff, and the four characters \xff get
  // \x5cxff. In the second, one literal is split in two because \x5cb would otherwise take the b
  // as another hex digit; the names there are a\b and the same with a backslash behind it.
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> keys;
  } cases[] = {
      {{"\xff", "\\xff"}, {"\\xff", "\\x5cxff"}},
      {{"a\\b",
        "a\x5c"
        "b\\"},
       {"a\\x5cb", "a\\x5cb\\x5c"}},
      {{"plain", "caf\xc3\xa9"}, {"plain", "caf\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    CampaignResults results = sample();
    results.labelNames = c.names;
    // Each row needs as many labels as there are names, and values that differ, so that a swap or
    // an overwritten entry shows.
    for (ConditionResult& condition : results.conditions) condition.labels = {"one", "two"};
    const std::string text = renderResultsJson(results);
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << text;
    const nlohmann::ordered_json& labels = document["conditions"][0]["labels"];
    // Were the two keys equal, one entry would replace the other and the size would be 1.
    ASSERT_EQ(labels.size(), 2u) << c.keys[0];
    EXPECT_EQ(labels[c.keys[0]], "one") << c.keys[0];
    EXPECT_EQ(labels[c.keys[1]], "two") << c.keys[1];

    CampaignResults back;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    std::string error;
    ASSERT_TRUE(parseResultsJson(text, back, hasPlot, hasDiagnostics, error)) << error;
    EXPECT_EQ(back.labelNames, c.names);
    EXPECT_EQ(back.conditions[0].labels, (std::vector<std::string>{"one", "two"}));
  }
}

TEST(ResultsJson, RefusesTextThatIsNoResultsFile) {
  const std::string good = renderResultsJson(sample());
  // `good` with the first `from` made `to`.
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // Most cases alter one thing and leave valid JSON, so that the refusal comes from the checks on
  // the contents. Replacing "inputs": [ by "inputs": 0, "x": [ is such a case: the old list lives
  // on under another key. Shard index 3 of 3 is refused because the index counts from 0. A
  // "labelsBytes" list must have as many entries as "labels", and each must be a proper escape.
  // The messages count conditions from 1, unlike the positions in the file.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not a JSON object"},
      {"[]", "not a JSON object"},
      {"{not json", "not a JSON object"},
      {"{\"campaign\": 1}",
       "no \"campaign\" object with its versions, checker, start time and command line"},
      {with("\"checkerSha256\"", "\"checkerHash\""),
       "no \"campaign\" object with its versions, checker, start time and command line"},
      {with("\"index\": 0", "\"index\": 3"),
       "no \"shard\" object with a shard K/N (K below N) and the conditions file's count and "
       "SHA-256"},
      {with("\"count\": 3", "\"count\": -3"),
       "no \"shard\" object with a shard K/N (K below N) and the conditions file's count and "
       "SHA-256"},
      {with("\"partial\": false", "\"partial\": 0"),
       "no \"partial\" flag and \"missingShards\" list"},
      {with("\"partial\": false", "\"partial\": true"),
       "\"partial\" and \"missingShards\" disagree"},
      {with("\"missingShards\": []", "\"missingShards\": [\"1\"]"),
       "a missing shard that is not a shard index"},
      {with("\"labels\": [", "\"labels\": [1, "), "a label that is not a string"},
      {with("\"labels\": [", "\"labelsBytes\": [\"a\\\\\", \"b\"], \"labels\": ["),
       "a label that is not a string"},
      {with("\"labels\": [", "\"labelsBytes\": [\"a\"], \"labels\": ["),
       "a label that is not a string"},
      {with("\"position\": 0", "\"position\": -1"), "condition 1 is not complete"},
      {with("\"name\": \"b\"", "\"name\": \"b\", \"nameBytes\": \"\\\\q\""),
       "condition 2 is not complete"},
      {with("\"name\": \"b\"", "\"name\": \"b\", \"nameBytes\": 1"), "condition 2 is not complete"},
      {with("\"size\": 4000", "\"size\": 4000.5"), "condition 1 is not complete"},
      {with("\"sha256\": \"", "\"sha\": \""), "condition 1 is not complete"},
      {with("\"inputs\": [", "\"inputs\": 0, \"x\": ["), "condition 1 is not complete"},
      // A kind of another version, or a typing error, would escape --allow-note.
      {with("\"kind\": \"reading-ended-early\"", "\"kind\": \"reading-ended-late\""),
       "condition 2 has a note of the unknown kind 'reading-ended-late'"},
      {with("\"kind\": \"reading-ended-early\"", "\"kind\": \"\""),
       "condition 2 has a note of the unknown kind ''"},
      {with("\"kind\": \"reading-ended-early\"", "\"kind\": 5"), "condition 2 is not complete"},
  };
  for (const auto& c : cases) {
    CampaignResults back;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    std::string error;
    EXPECT_FALSE(parseResultsJson(c.text, back, hasPlot, hasDiagnostics, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A report read back is held to each row's evidence: its status, its
// verdicts and result line, its notes and its diagnostics. A row whose
// stored outcome or numbers were changed alone is refused, named by its
// position and name, and so is a summary that is not its rows'.
TEST(ResultsJson, RefusesARowWhoseFieldsDisagreeWithItsEvidence) {
  const std::string good = renderResultsJson(sample());
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The messages name a row by its position in the whole conditions file, not by its place in this
  // shard: the rows 0 to 3 of sample() have the positions 0, 3, 6 and 9.
  const std::string a = "the condition at position 0 (a \"quoted\", name): ";
  const std::string b = "the condition at position 3 (b): ";
  const std::string c = "the condition at position 6 (c): ";
  const std::string d = "the condition at position 9 (d): ";
  // Each case changes one field and leaves the evidence beside it. The statuses are told apart
  // closely: "1" contradicts the verdicts, "255" is a possible end but not one of a finished run,
  // and "00" is not a form a status takes at all. For the count of 61.0 it is the row's own number
  // that was changed, and the diagnostics still say 60.0.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      // The outcome alone changed: a failed row made passed, a passed one
      // without notes noted, an error passed.
      {with("\"outcome\": \"failed\"", "\"outcome\": \"passed\""),
       b + "its outcome is passed, but its status 1, verdicts and result line make it failed"},
      {with("\"outcome\": \"failed\"", "\"outcome\": \"noted\""),
       b + "its outcome is noted, but its status 1, verdicts and result line make it failed"},
      {with("\"outcome\": \"passed\"", "\"outcome\": \"noted\""),
       a + "its outcome is noted, but its status 0, verdicts and result line make it passed"},
      {with("\"outcome\": \"error\"", "\"outcome\": \"passed\""),
       d + "its outcome is passed, but its status signal 9 makes it error"},
      // The numbers and verdicts against the result line and the status.
      {with("\"reserve\": 24.3", "\"reserve\": 30.0"),
       a + "its reserve 30.0 and JICO rate 0.100000 are not its result line's"},
      {with("\"jicoRate\": 0.1,", "\"jicoRate\": 0.2,"),
       a + "its reserve 24.3 and JICO rate 0.200000 are not its result line's"},
      {with("\"delayVerdict\": \"FAILED\"", "\"delayVerdict\": \"passed\""),
       b + "its status, verdicts and result line disagree: the checker's verdicts disagree: "
           "status 1, delay criteria passed, jico criteria passed, the result line's last field 0"},
      {with("\"jicoVerdict\": \"passed\"", "\"jicoVerdict\": \"FAILED\""),
       a + "its status, verdicts and result line disagree: the checker's verdicts disagree: "
           "status 0, delay criteria passed, jico criteria FAILED, the result line's last field 1"},
      {with("\"jicoVerdict\": \"passed\"", "\"jicoVerdict\": \"Passed\""),
       a + "its verdicts \"passed\" and \"Passed\" are not passed or FAILED"},
      {with("\"status\": \"0\"", "\"status\": \"1\""),
       a + "its status, verdicts and result line disagree: the checker's verdicts disagree: "
           "status 1, delay criteria passed, jico criteria passed, the result line's last field 1"},
      {with("\"status\": \"0\"", "\"status\": \"255\""),
       a + "it has the checker's numbers, but its status 255 is not one of a finished run"},
      {with("\"status\": \"0\"", "\"status\": \"00\""),
       a + "its status \"00\" is none a run ends with"},
      {with("p;1;j;24.3;0.100000;1", "p;1;j;24.3;0.100000;0"),
       a + "its status, verdicts and result line disagree: the checker's verdicts disagree: "
           "status 0, delay criteria passed, jico criteria passed, the result line's last field 0"},
      {with("p;1;j;24.3;0.100000;1", ""), a + "it has the checker's numbers but no result line"},
      // The counts against the checker's forms and the row's diagnostics.
      {with("\"inserted\": 1.0", "\"inserted\": 1.5"),
       a + "a count of its statistics is not a count the checker prints"},
      {with("\"inserted\": 60.0", "\"inserted\": 61.0"),
       c + "the diagnostics disagree with the checker's result line: inserted 60.0 against the "
           "checker's 61.0"},
      // The summary against the rows.
      {with("\"passed\": 1,", "\"passed\": 2,"),
       "its summary's \"passed\" is 2, but its conditions make it 1"},
      {with("\"withNotes\": 1,", "\"withNotes\": 0, \"noted\": 1,"),
       "its summary's \"withNotes\" is 0, but its conditions make it 1"},
  };
  for (const auto& k : cases) {
    CampaignResults back;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    std::string error;
    EXPECT_FALSE(parseResultsJson(k.text, back, hasPlot, hasDiagnostics, error)) << k.error;
    EXPECT_EQ(error, k.error);
  }
  // A noted row is the checker's pass with a note; the report does not say
  // which kinds --strict counted, so that a passed row with notes may be
  // either, and a summary written with --strict says "noted": 0.
  CampaignResults noted = sample();
  // The note makes both outcomes tried below possible; without it, noted would be refused as in
  // the table above.
  noted.conditions[0].notes = {{NoteKind::shortProfile, "the profile holds 1000 values"}};
  noted.conditions[0].outcome = Outcome::noted;
  noted.strictNotes = StrictNotes();
  for (const Outcome outcome : {Outcome::noted, Outcome::passed}) {
    noted.conditions[0].outcome = outcome;
    CampaignResults back;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    std::string error;
    EXPECT_TRUE(parseResultsJson(renderResultsJson(noted), back, hasPlot, hasDiagnostics, error))
        << error;
  }
  // Every status a run can end with but the checker's reads back as an
  // error without numbers.
  for (const char* status : {kTimeoutStatus, kNotStartedStatus, kRefusedStatus,
                             kInputChangedStatus, "signal 9"}) {
    CampaignResults ended = sample();
    // Makes sure that index 3 is still the error row. It has no numbers and no result line, so its
    // status can be exchanged alone without a contradiction.
    ASSERT_EQ(ended.conditions[3].outcome, Outcome::error);
    ended.conditions[3].status = status;
    CampaignResults back;
    std::vector<bool> hasPlot;
    std::vector<bool> hasDiagnostics;
    std::string error;
    EXPECT_TRUE(parseResultsJson(renderResultsJson(ended), back, hasPlot, hasDiagnostics, error))
        << status << ": " << error;
  }
}

TEST(DiagnosticsJson, ReadsBackTheTimelineAndTheNotes) {
  const Diagnostics d = sampleDiagnostics();
  const std::vector<Note> notes = {{NoteKind::shortProfile, "the profile holds 1000 values"}};
  const std::string text = renderDiagnosticsJson(d, notes);
  EXPECT_EQ(text.back(), '\n');
  // The first line end is also the last character, so the text can stand as a single line within a
  // larger one.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  Diagnostics back;
  std::vector<Note> backNotes;
  std::string error;
  ASSERT_TRUE(parseDiagnosticsJson(text, back, backNotes, error)) << error;
  // The true includes the buckets, which only this format carries.
  expectSameDiagnostics(back, d, true);
  ASSERT_EQ(backNotes.size(), 1u);
  EXPECT_EQ(backNotes[0].kind, NoteKind::shortProfile);
  // The first two are valid JSON of the wrong shape, and the third breaks off in the middle. In
  // the bucket of the last one, the seven values are two pairs of minimum and maximum and then
  // three counts; a pair must be given whole or be null in both places.
  for (const std::string& bad :
       {std::string("{}"), std::string("[1]"), text.substr(0, text.size() / 2),
        // a bucket with a minimum but no maximum
        std::string(R"({"reserve":"1.0","jicoRate":"0.0","largestCut":1,"largestCutTime":0,
          "reserveAt":{"percent":0,"cut":0,"refPlusMargin":0,"margin":0},
          "jico":{"inserted":0,"removed":0,"late":0,"netSimEntries":3,"bursts":{
          "inserted":{"operations":0,"steps":0,"mediaTime":0},
          "removed":{"operations":0,"steps":0,"mediaTime":0},
          "late":{"operations":0,"steps":0,"mediaTime":0}}},
          "timeline":{"start":0,"end":1,"buckets":[[1,null,null,null,0,0,0]]},"notes":[]})")}) {
    EXPECT_FALSE(parseDiagnosticsJson(bad, back, backNotes, error)) << bad;
  }
}

TEST(DiagnosticsJson, ReadsBackEveryKindOfNoteAndRefusesAnUnknownOne) {
  std::vector<Note> notes;
  // Goes through the table of kinds itself, so a kind added there is tested without a change here.
  // Its word doubles as the note's text and names the kind in a failure.
  for (const NoteKindInfo& info : kNoteKinds) notes.push_back({info.kind, info.word});
  const std::string text = renderDiagnosticsJson(sampleDiagnostics(), notes);
  const std::string copy = diagnosticsCopyText(4, "c", text);
  Diagnostics back;
  std::vector<Note> backNotes;
  std::string error;
  ASSERT_TRUE(parseDiagnosticsJson(text, back, backNotes, error)) << error;
  ASSERT_EQ(backNotes.size(), notes.size());
  for (std::size_t k = 0; k < notes.size(); ++k) {
    EXPECT_EQ(backNotes[k].kind, notes[k].kind) << notes[k].text;
  }
  // The same bad kind both where the buckets are read apart and where the
  // JSON reader reads the text whole (a blank in the bucket list).
  for (const bool spaced : {false, true}) {
    // Four combinations: two readers, each by both ways of reading the buckets. The refusal and
    // its message must not depend on the way taken.
    for (const bool asCopy : {false, true}) {
      std::string bad = asCopy ? copy : text;
      // 17 is the length of the text searched for, quotes and colon included. The word put in is
      // no known kind but has the same length.
      bad.replace(bad.find("\"kind\":\"sid-size\""), 17, "\"kind\":\"sid-bits\"");
      // 11 characters are the length of "buckets":[ so the blank lands behind the bracket. JSON
      // allows it there, and the document means the same; only the form differs from the writer's.
      if (spaced) bad.insert(bad.find("\"buckets\":[") + 11, " ");
      std::size_t position = 0;
      std::string name;
      const bool read = asCopy ? parseDiagnosticsCopy(bad, position, name, back, error)
                               : parseDiagnosticsJson(bad, back, backNotes, error);
      EXPECT_FALSE(read) << spaced << asCopy;
      // The two readers share the reason but begin with different words, so that a message tells
      // which kind of file was refused.
      EXPECT_EQ(error, std::string(asCopy ? "not the diagnostics copy of a condition"
                                          : "not the diagnostics of a condition") +
                           ": it has a note of the unknown kind 'sid-bits'")
          << spaced << asCopy;
    }
  }
}

// The buckets are read apart from the rest of the text when it is as
// renderDiagnosticsJson writes it; the same text with blanks in the list goes
// to the JSON reader whole. Both must give the same numbers, bit for bit.
TEST(DiagnosticsJson, BucketsReadApartAsTheJsonReaderReadsThem) {
  std::mt19937_64 random(77);
  // Mixes the kinds of double that are hard to write and read exactly. A fixed seed makes the
  // sequence repeatable.
  const auto anyValue = [&random] {
    switch (random() % 6) {
      case 0:
        // Keeps the lowest 52 bits only. With the sign and exponent bits all 0, the result is a
        // subnormal number, or zero if no bit is left.
        return std::bit_cast<double>(random() & ((std::uint64_t{1} << 52) - 1));  // subnormal
      case 1:
        return static_cast<double>(random() % 100000) / 1000.0;
      case 2:
        // A remainder of 0 gives -0.0 here, which compares equal to 0.0 but has other bits; the
        // comparison of bits below therefore checks the sign as well.
        return -static_cast<double>(random() % 1000);
      case 3:
        // The shift leaves 53 bits, as many as a double holds exactly, so the conversion does not
        // round. The scale then runs from 2^-100 to 2^99.
        return std::ldexp(static_cast<double>(random() >> 11),
                          static_cast<int>(random() % 200) - 100);
      case 4:
        return 0.0;
      default:
        // At most 6e300, which is still below the largest double, so no infinity arises.
        return 1e300 * static_cast<double>(random() % 7);
    }
  };
  for (int round = 0; round < 50; ++round) {
    Diagnostics d = sampleDiagnostics();
    d.timeline.buckets.clear();
    // From 0 to 699 buckets, so the empty list can occur too.
    const std::size_t count = random() % 700;
    for (std::size_t k = 0; k < count; ++k) {
      TimelineBucket b;
      b.hasCut = random() % 4 != 0;
      b.hasRef = random() % 4 != 0;
      // The comma puts both assignments under the one condition. Nothing orders the two values, so
      // a minimum may exceed its maximum, and the readers must take it as it is.
      if (b.hasCut) b.cutMin = anyValue(), b.cutMax = anyValue();
      if (b.hasRef) b.refMin = anyValue(), b.refMax = anyValue();
      b.inserted = anyValue();
      // JSON has no NaN, so this tests how a missing number is written and read; about one bucket
      // in nine gets one.
      b.removed = random() % 9 == 0 ? std::numeric_limits<double>::quiet_NaN() : anyValue();
      b.late = anyValue();
      d.timeline.buckets.push_back(b);
    }
    // The note's text holds the word "buckets" in quotes. They are escaped in the JSON, so neither
    // the search below nor a reader looking for the list may take it for the key.
    const std::string text = renderDiagnosticsJson(d, {{NoteKind::sidSize, "a \"buckets\": note"}});
    std::string spaced = text;
    const std::size_t list = spaced.find("\"buckets\":[");
    ASSERT_NE(list, std::string::npos);
    spaced.insert(list + 11, " ");  // after the colon: no longer the writer's form
    Diagnostics fast, whole;
    std::vector<Note> notesFast, notesWhole;
    std::string error;
    ASSERT_TRUE(parseDiagnosticsJson(text, fast, notesFast, error)) << error;
    ASSERT_TRUE(parseDiagnosticsJson(spaced, whole, notesWhole, error)) << error;
    ASSERT_EQ(fast.timeline.buckets.size(), count);
    ASSERT_EQ(whole.timeline.buckets.size(), count);
    ASSERT_EQ(notesFast.size(), 1u);
    EXPECT_EQ(notesFast[0].text, notesWhole[0].text);
    // Compares the representation, since == would let -0.0 pass for 0.0.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (std::size_t k = 0; k < count; ++k) {
      const TimelineBucket& a = fast.timeline.buckets[k];
      const TimelineBucket& b = whole.timeline.buckets[k];
      // The flags stop the test on a mismatch, while the values after them only report, so that
      // all the differing fields of a bucket are seen.
      ASSERT_EQ(a.hasCut, b.hasCut) << k;
      ASSERT_EQ(a.hasRef, b.hasRef) << k;
      // Compared even where the flag is false: both ways must leave the same value in a field that
      // has none.
      EXPECT_EQ(bits(a.cutMin), bits(b.cutMin)) << k;
      EXPECT_EQ(bits(a.cutMax), bits(b.cutMax)) << k;
      EXPECT_EQ(bits(a.refMin), bits(b.refMin)) << k;
      EXPECT_EQ(bits(a.refMax), bits(b.refMax)) << k;
      EXPECT_EQ(bits(a.inserted), bits(b.inserted)) << k;
      // A NaN can have many bit patterns, so only its being one is compared; the bits are compared
      // for ordinary values.
      EXPECT_EQ(std::isnan(a.removed), std::isnan(b.removed)) << k;
      if (!std::isnan(a.removed)) {
        EXPECT_EQ(bits(a.removed), bits(b.removed)) << k;
      }
      EXPECT_EQ(bits(a.late), bits(b.late)) << k;
      // And both are what was written.
      const TimelineBucket& w = d.timeline.buckets[k];
      // Agreement of the two readers alone would not show an error they share, so a value is also
      // held against the one written. Without the flag no maximum was written, and there is
      // nothing to compare.
      if (w.hasCut) {
        EXPECT_EQ(bits(a.cutMax), bits(w.cutMax)) << k;
      }
      EXPECT_EQ(bits(a.late), bits(w.late)) << k;
    }
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
