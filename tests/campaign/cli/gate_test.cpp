#include "campaign/cli/gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jbmcheck::campaign {
namespace {

ConditionResult finished(const char* name, double reserve, double rate) {
  ConditionResult c;
  c.name = name;
  CheckerNumbers n;
  n.reserve = reserve;
  n.jicoRate = rate;
  const bool delayPassed = reserve >= 0;
  const bool jicoPassed = rate <= 1;
  n.delayVerdict = std::string(delayPassed ? "passed" : "FAILED");
  n.jicoVerdict = std::string(jicoPassed ? "passed" : "FAILED");
  c.numbers = n;
  c.outcome = delayPassed && jicoPassed ? Outcome::passed : Outcome::failed;
  c.status = std::to_string(c.outcome == Outcome::passed ? 0 : 1);
  return c;
}

ConditionResult withError(const char* name, const char* status, const char* message) {
  ConditionResult c;
  c.name = name;
  c.status = status;
  c.message = message;
  return c;
}

TEST(LogLines, NameEachConditionThatFailedHadAnErrorOrHasANote) {
  ConditionResult noted = finished("noted", 24.3, 0.1);
  noted.notes = {{NoteKind::jbmCoverage, "the JBM trace covers 40.0 % of the netSim trace"},
                 {NoteKind::framesPerPacket, "two frames\nper packet"}};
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
      {noted,
       {"note noted: jbm-coverage: the JBM trace covers 40.0 % of the netSim trace",
        "note noted: frames-per-packet: two frames\\nper packet"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logLines(c.condition), c.lines) << c.condition.name;
  }
  EXPECT_EQ(noteLogLines(noted, 1),
            (std::vector<std::string>{"note noted: frames-per-packet: two frames\\nper packet"}));
  EXPECT_TRUE(outcomeLogLines(noted).empty());
}

TEST(StrictNotes, CountEveryNoteButTheAllowedKinds) {
  ConditionResult coverage = finished("cut", 24.3, 0.1);
  coverage.notes = {{NoteKind::jbmCoverage, "40 %"}};
  ConditionResult both = coverage;
  both.notes.push_back({NoteKind::framesPerPacket, "2"});
  const ConditionResult none = finished("clean", 24.3, 0.1);
  EXPECT_TRUE(StrictNotes().counts(coverage));
  EXPECT_FALSE(StrictNotes().counts(none));
  const StrictNotes allowCoverage({NoteKind::jbmCoverage});
  EXPECT_FALSE(allowCoverage.counts(coverage));
  EXPECT_TRUE(allowCoverage.counts(both));
  EXPECT_FALSE(StrictNotes({NoteKind::jbmCoverage, NoteKind::framesPerPacket}).counts(both));
}

}  // namespace
}  // namespace jbmcheck::campaign
