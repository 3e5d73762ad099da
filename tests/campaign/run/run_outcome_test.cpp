/*
 * Checks how the raw end of a process becomes what the campaign records. collectRun turns the
 * checker's exit, output and warnings into a condition's result, with the plot data when the run
 * finished properly; collectDiagnostics then takes the output of a second process and adds its
 * diagnostics to that result, but only if they agree with the checker's numbers. The runs are made
 * by hand with the helpers below, so no process is started. The checker's sample output, the
 * sample diagnostics and the finished result share the same numbers and have to be changed
 * together.
 */
#include "campaign/run/run_outcome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "campaign/export/diagnostics_json.h"
#include "campaign/export/results_json.h"
#include "campaign/output/report_files.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

// What `jbmcheck -v` prints for a condition with these numbers and verdicts.
std::string verboseOutput(const char* reserve, const char* rate, const char* delayVerdict,
                          const char* jicoVerdict, const char* resultStatus) {
  // The reserve and the rate each go in twice, in the statistics and in the result line, so the
  // two places agree. The verdict words and the last field are given separately and must be kept
  // consistent by the caller.
  return std::string(
             "statistics:\n"
             "  delay values: CuT=1917  Ref=2000\n"
             "  CuT delay:    min=0.7ms  max=51.7ms  minDiffToReq=") +
         reserve +
         "ms\n"
         "  CuT JICO:     inserted=56.0 removed=56.0 late=9\n"
         "  CuT JICO:     " +
         rate +
         "%\n"
         "result:\n"
         "  delay criteria: " +
         delayVerdict + "\n  jico  criteria: " + jicoVerdict + "\np.txt;1;j.txt;" + reserve + ";" +
         rate + ";" + resultStatus + "\n";
}

// The result line's last field runs opposite to the exit status: a pass ends in 1 and goes with
// exit status 0, a fail ends in 0 and goes with exit status 1.
const std::string kPassingOutput = verboseOutput("24.3", "0.100000", "passed", "passed", "1");
const std::string kFailingOutput = verboseOutput("59.3", "6.050000", "passed", "FAILED", "0");
// Given to a run as its standard error. collectRun makes a note of it, without the leading
// "warning: ", and does not take it for the error message.
const char kWarning[] =
    "warning: jbmTraceFile j.txt: reading ended at line 1000 (fewer than five fields), lines "
    "after it not read: 999\n";

RunOutput exited(int status, std::string out, std::string err = "") {
  RunOutput run;
  run.started = true;
  run.exited = true;
  run.exitStatus = status;
  run.out = std::move(out);
  run.err = std::move(err);
  run.seconds = 0.25;
  return run;
}

// A timeout ends by a signal too, so timedOut has to win over the signal: SIGKILL with it set
// gives the status "timeout", SIGSEGV without it gives "signal 11".
RunOutput killed(int signalNumber, bool timedOut, double seconds) {
  RunOutput run;
  run.started = true;
  run.signal = signalNumber;
  run.timedOut = timedOut;
  run.seconds = seconds;
  return run;
}

// Leaves started at its default; the reason given here becomes the condition's message word for
// word.
RunOutput notStarted(const std::string& why) {
  RunOutput run;
  run.startError = why;
  return run;
}

TEST(CollectRun, MakesEachWayARunEndsTheConditionsResult) {
  ScratchDir dir;
  // Every condition's plot data is there: only a finished run reads it.
  const std::string jbm = dir.path("jbm.txt");
  const std::string plotText = "0.0;5.7;61.0\n50.0;20.5;95.25\n";
  // collectRun looks for the plot data under the condition's JBM path with this suffix added, so
  // the file name here must follow condition.jbm. The two lines of text are the two plot rows
  // expected below.
  dir.write("jbm.txt.delayCdfPlot.gnuplot.csv", plotText);
  Condition condition;
  condition.position = 7;
  condition.name = "deep, 13.2";
  condition.labels = {"deep", "13.2"};
  condition.jbm = jbm;

  // An exit status of 0 or 1 is not enough for a verdict: the output must be readable and agree
  // with the status. The garbled case drops the last 8 bytes, so its result line stops at
  // "24.3;0.1" and has no last field. The disagreeing case has status 0 over a result line ending
  // in 0, which is an error and neither a pass nor a fail.
  const struct {
    const char* label;
    RunOutput run;
    Outcome outcome;
    const char* status;
    const char* message;
    bool finished;  // numbers, result line and plot data read
    std::size_t notes;
  } cases[] = {
      {"not started", notStarted("/no/jbmcheck: No such file or directory"), Outcome::error,
       "not started", "/no/jbmcheck: No such file or directory", false, 0},
      {"timeout", killed(SIGKILL, true, 3.4), Outcome::error, "timeout", "killed after 3 s", false,
       0},
      {"killed by a signal", killed(SIGSEGV, false, 0.5), Outcome::error, "signal 11",
       "killed by signal 11 (Segmentation fault)", false, 0},
      {"status 255 with a message",
       exited(255, "", "jbmTraceFile not valid, contains too few entries\nmore\n"), Outcome::error,
       "255", "jbmTraceFile not valid, contains too few entries", false, 0},
      {"status 255 keeps the warnings as notes",
       exited(255, "", std::string("Failed to parse profile\n") + kWarning), Outcome::error, "255",
       "Failed to parse profile", false, 1},
      {"status 255 without a message", exited(255, ""), Outcome::error, "255", "", false, 0},
      {"a status the checker never ends with", exited(3, kPassingOutput, "odd\n"), Outcome::error,
       "3", "odd", false, 0},
      {"garbled result line", exited(0, kPassingOutput.substr(0, kPassingOutput.size() - 8)),
       Outcome::error, "0", "the checker's output could not be read", false, 0},
      {"no verbose output", exited(1, "p.txt;1;j.txt;24.3;0.100000;1\n"), Outcome::error, "1",
       "the checker's output could not be read", false, 0},
      {"a pass by its status, a fail by its lines", exited(0, kFailingOutput), Outcome::error, "0",
       "the checker's verdicts disagree: status 0, delay criteria passed, jico criteria FAILED, "
       "the result line's last field 0",
       false, 0},
      {"a count no int holds",
       exited(0, "statistics:\n  delay values: CuT=1e300" +
                     kPassingOutput.substr(kPassingOutput.find("  Ref="))),
       Outcome::error, "0",
       "the checker's output could not be read: CuT=1e300 is not a count (a whole number from 0 "
       "to 2147483647)",
       false, 0},
      {"a good pass", exited(0, kPassingOutput), Outcome::passed, "0", "", true, 0},
      {"a good pass with a warning", exited(0, kPassingOutput, kWarning), Outcome::passed, "0", "",
       true, 1},
      {"a good fail", exited(1, kFailingOutput), Outcome::failed, "1", "", true, 0},
  };
  for (const auto& c : cases) {
    // The call gets a copy, so the row's own run stays as it was for the comparison of the seconds
    // below.
    RunOutput run = c.run;
    std::string text;
    const ConditionResult result = collectRun(condition, run, 3.0, text);
    EXPECT_EQ(result.position, 7u) << c.label;
    EXPECT_EQ(result.name, "deep, 13.2") << c.label;
    EXPECT_EQ(result.labels, condition.labels) << c.label;
    EXPECT_EQ(result.seconds, c.run.seconds) << c.label;
    EXPECT_EQ(result.outcome, c.outcome) << c.label;
    EXPECT_EQ(result.status, c.status) << c.label;
    EXPECT_EQ(result.message, c.message) << c.label;
    EXPECT_EQ(result.notes.size(), c.notes) << c.label;
    EXPECT_EQ(result.numbers.has_value(), c.finished) << c.label;
    EXPECT_EQ(result.plot.size(), c.finished ? 2u : 0u) << c.label;
    // The plot data's bytes, named as the report's copy of them.
    EXPECT_EQ(text, c.finished ? plotCopyText(7, "deep, 13.2", plotText) : "") << c.label;
    EXPECT_EQ(result.resultLine.empty(), !c.finished) << c.label;
    // Diagnostics come from a process of their own, through collectDiagnostics.
    EXPECT_FALSE(result.diagnostics.has_value()) << c.label;
  }
}

// A timed-out run says the timeout as --timeout took it: 0.5 s was shown as
// "killed after 1 s", the run's wall time rounded.
TEST(CollectRun, GivesTheTimeoutAsGiven) {
  // The message takes its number from the timeout, without needless zeros: 3.0 gives "3" and 2.25
  // keeps both decimals. The wall time goes into the result's seconds only.
  const struct {
    double timeout;
    double seconds;  // the run's wall time
    const char* message;
  } cases[] = {
      {0.5, 0.61, "killed after 0.5 s"},     {3.0, 3.4, "killed after 3 s"},
      {2.25, 2.3, "killed after 2.25 s"},    {0.001, 0.2, "killed after 0.001 s"},
      {600.0, 600.02, "killed after 600 s"},
  };
  // Needs no files, since the plot data of a killed run is not read.
  Condition condition;
  for (const auto& c : cases) {
    RunOutput run = killed(SIGKILL, true, c.seconds);
    std::string text;
    const ConditionResult result = collectRun(condition, run, c.timeout, text);
    EXPECT_EQ(result.status, "timeout") << c.message;
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.seconds, c.seconds) << c.message;
  }
}

TEST(CollectRun, TakesTheNumbersFromTheResultLineAndTheStatistics) {
  ScratchDir dir;
  Condition condition;
  condition.jbm = dir.path("jbm.txt");  // no plot data: none is kept
  RunOutput run = exited(1, kFailingOutput, kWarning);
  // A marker: without a plot file to read, collectRun must leave the caller's text alone, not
  // clear it.
  std::string text = "left as it was";
  const ConditionResult result = collectRun(condition, run, 3.0, text);
  ASSERT_TRUE(result.numbers.has_value());
  EXPECT_EQ(result.numbers->reserve, 59.3);
  EXPECT_EQ(result.numbers->jicoRate, 6.05);
  // The result line has no field for the late count, so this number can only come from "late=9" in
  // the statistics.
  EXPECT_EQ(result.numbers->late, 9.0);
  EXPECT_EQ(result.numbers->jicoVerdict, "FAILED");
  EXPECT_EQ(result.resultLine, "p.txt;1;j.txt;59.3;6.050000;0");
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].kind, NoteKind::readingEndedEarly);
  EXPECT_EQ(result.notes[0].text,
            noteText(NoteKind::readingEndedEarly,
                     "jbmTraceFile j.txt: reading ended at line 1000 (fewer than five fields), "
                     "lines after it not read: 999"));
  EXPECT_TRUE(result.plot.empty());
  EXPECT_EQ(text, "left as it was");
}

// The diagnostics of the failing condition above: its reserve, rate and
// counts as the checker printed them.
Diagnostics agreeingDiagnostics() {
  // The numbers fit one another as well as the checker's output: 111.0 - 51.7 = 59.3 for the
  // reserve, and (56 + 56 + 9) / 2000 = 6.05 % for the JICO rate. Change one and the others have
  // to follow, here and in finishedCondition.
  Diagnostics d;
  d.reserveText = "59.3";
  d.jicoRateText = "6.050000";
  d.reserveAt = {12.3, 51.7, 111.0, 59.3};
  d.jico.inserted = 56;
  d.jico.removed = 56;
  d.jico.late = 9;
  d.jico.netSimEntries = 2000;
  d.timeline.end = 40.0;
  return d;
}

// A finished condition as collectRun gives it, with the checker's one note.
ConditionResult finishedCondition() {
  ConditionResult result;
  result.outcome = Outcome::failed;
  result.status = "1";
  CheckerNumbers n;
  n.reserve = 59.3;
  n.jicoRate = 6.05;
  n.inserted = 56;
  n.removed = 56;
  n.late = 9;
  result.numbers = n;
  // The kind matters to the tests: a note of an early end of reading makes a coverage note from
  // the diagnostics superfluous.
  result.notes = {{NoteKind::readingEndedEarly, "jbmTraceFile j.txt: reading ended at line 1000"}};
  return result;
}

TEST(CollectRun, ShowsTheStartOfALongMessageMarkedAsCut) {
  // A 20 MB first line of an error message went whole into the page.
  const std::string accented = "\xc3\xa9";  // two bytes, one character
  // The limit is 300 bytes, not characters. In the last case the two-byte character fills bytes
  // 300 and 301, so a cut at 300 would leave half of it and invalid UTF-8; the cut falls back to
  // 299.
  const struct {
    const char* label;
    std::string firstLine;
    std::string message;
  } cases[] = {
      {"as long as is shown", std::string(300, 'x'), std::string(300, 'x')},
      {"a byte longer", std::string(301, 'x'), std::string(300, 'x') + " ... (cut)"},
      {"much longer", std::string(5000, 'x'), std::string(300, 'x') + " ... (cut)"},
      {"cut within a character", std::string(299, 'x') + accented + "x",
       std::string(299, 'x') + " ... (cut)"},
  };
  Condition condition;
  condition.jbm = "/nonexistent/jbm.txt";
  for (const auto& c : cases) {
    RunOutput run = exited(255, "", c.firstLine + "\nmore\n");
    std::string plotText;
    EXPECT_EQ(collectRun(condition, run, 3.0, plotText).message, c.message) << c.label;
    // The diagnostics' error is cut by the same rule, and the limit applies to the process's own
    // message: the words put before it do not count towards the 300 bytes.
    ConditionResult result = finishedCondition();
    run = exited(2, "", c.firstLine + "\n");
    std::string text;
    collectDiagnostics(result, run, text);
    EXPECT_EQ(result.diagnosticsError, "the diagnostics could not be made: " + c.message)
        << c.label;
  }
}

TEST(CollectDiagnostics, AnyFaultOfTheProcessOrItsNumbersIsTheCampaignsError) {
  Diagnostics reserveAndRate = agreeingDiagnostics();
  reserveAndRate.reserveText = "25.3";
  reserveAndRate.jicoRateText = "0.200000";
  // Counts are compared as the checker prints them, with one decimal for inserted and removed and
  // none for late. So 56.04 against 56 is no difference, both being "56.0", and the expected error
  // names only removed and late.
  Diagnostics counts = agreeingDiagnostics();
  counts.jico.inserted = 56.04;  // the same as printed: "56.0"
  counts.jico.removed = 55;
  counts.jico.late = 10;
  const std::vector<Note> notes = {{NoteKind::shortProfile, "the profile holds 1000 values"}};

  // The way the process ended is judged before its output: status 1 is refused although the JSON
  // is good, and with nothing on standard error the message ends after the colon. Only output of a
  // run with status 0 is read, and only then compared with the checker's numbers.
  const struct {
    const char* label;
    RunOutput run;
    const char* error;
  } cases[] = {
      {"not started", notStarted("/bin/x: Permission denied"),
       "the diagnostics could not be made: /bin/x: Permission denied"},
      {"timed out", killed(SIGKILL, true, 3600.5), "the diagnostics could not be made: timed out"},
      {"killed by a signal", killed(SIGABRT, false, 0.5),
       "the diagnostics could not be made: killed by signal 6"},
      {"status 2 with a message",
       exited(2, "", "jbmcheck-campaign: no diagnostics: profile not read\nmore\n"),
       "the diagnostics could not be made: jbmcheck-campaign: no diagnostics: profile not read"},
      {"status 1 with good output", exited(1, renderDiagnosticsJson(agreeingDiagnostics(), notes)),
       "the diagnostics could not be made: "},
      {"garbled output", exited(0, "{\"reserve\": \"59.3\""),
       "the diagnostics could not be read: not the diagnostics of a condition"},
      {"reserve and rate differ", exited(0, renderDiagnosticsJson(reserveAndRate, notes)),
       "the diagnostics disagree with the checker's result line: reserve 25.3 against the "
       "checker's 59.3, JICO rate 0.200000 against the checker's 6.050000"},
      {"counts differ as printed", exited(0, renderDiagnosticsJson(counts, notes)),
       "the diagnostics disagree with the checker's result line: removed 55.0 against the "
       "checker's 56.0, late 10 against the checker's 9"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, because collectDiagnostics writes into it.
    ConditionResult result = finishedCondition();
    RunOutput run = c.run;
    std::string text;
    collectDiagnostics(result, run, text);
    EXPECT_EQ(result.diagnosticsError, c.error) << c.label;
    EXPECT_FALSE(result.diagnostics.has_value()) << c.label;
    EXPECT_EQ(result.notes.size(), 1u) << c.label << ": the diagnostics' notes were kept";
    EXPECT_EQ(text, "") << c.label;
    // The verdict stays the checker's.
    EXPECT_EQ(result.outcome, Outcome::failed) << c.label;
    EXPECT_EQ(result.status, "1") << c.label;
  }
}

TEST(CollectDiagnostics, AgreeingDiagnosticsAreKeptWithTheirNotesAndTheirText) {
  const std::vector<Note> notes = {{NoteKind::shortProfile, "the profile holds 1000 values"},
                                   // the checker's warning says so already
                                   {NoteKind::jbmCoverage, "the JBM trace covers 50 %"}};
  // The same text serves as the process's output and, below, as the source of the expected report
  // copy, so the copy must carry the bytes as printed.
  const std::string printedText = renderDiagnosticsJson(agreeingDiagnostics(), notes);
  ConditionResult result = finishedCondition();
  RunOutput run = exited(0, printedText);
  std::string text;
  collectDiagnostics(result, run, text);
  EXPECT_EQ(result.diagnosticsError, "");
  ASSERT_TRUE(result.diagnostics.has_value());
  EXPECT_EQ(result.diagnostics->reserveText, "59.3");
  EXPECT_EQ(result.diagnostics->reserveAt.cut, 51.7);
  EXPECT_EQ(result.diagnostics->jico.netSimEntries, 2000.0);
  // One note of the checker and two of the diagnostics give two, not three: the coverage note is
  // dropped. The checker's note stays first.
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_EQ(result.notes[0].kind, NoteKind::readingEndedEarly);
  EXPECT_EQ(result.notes[1].kind, NoteKind::shortProfile);
  EXPECT_EQ(text, diagnosticsCopyText(result.position, result.name, printedText));
  // Diagnostics explain a verdict and do not alter it, even when they agree.
  EXPECT_EQ(result.outcome, Outcome::failed);
}

}  // namespace
}  // namespace jbmcheck::campaign
