#include "driver/result_output.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/result_format.h"

namespace jbmcheck {

namespace {

constexpr double kDelayCriterionLimit = 0.0;  // ms of reserve
constexpr double kJicoCriterionLimit = 1.0;   // percent

const char* verdictWord(bool passed) { return passed ? "passed" : "FAILED"; }

}  // namespace

Verdicts judgeCriteria(double reserve, double jicoRate) {
  Verdicts verdicts;
  verdicts.delayPassed = reserve >= kDelayCriterionLimit;
  verdicts.jicoPassed = jicoRate <= kJicoCriterionLimit;
  verdicts.passed = verdicts.delayPassed && verdicts.jicoPassed;
  return verdicts;
}

std::string plotTitle(const Verdicts& verdicts, double reserve, double jicoRate) {
  // The backslash and n stay two characters: gnuplot turns them into the line
  // break between the two verdicts. The title is held in a string of whatever
  // length it needs: a reserve of 1e300 ms prints with hundreds of digits.
  return printed("Delay criteria: %s (%.1fms reserve)\\nJICO criteria: %s (%0.2f%%)",
                 verdictWord(verdicts.delayPassed), reserve, verdictWord(verdicts.jicoPassed),
                 jicoRate);
}

int printResult(const RunOutcome& outcome, const Verdicts& verdicts) {
  if (outcome.verbose) {
    const ConditionEvaluation& evaluation = outcome.evaluation;
    const std::vector<double>& cut = evaluation.cutDelays;
    std::printf("statistics:\n");
    std::printf("  delay values: CuT=%d  Ref=%d\n", static_cast<int>(cut.size()),
                static_cast<int>(evaluation.refDelays.size()));
    std::printf("  CuT delay:    min=%sms  max=%sms  minDiffToReq=%sms\n",
                delayText(cut.front()).c_str(), delayText(cut.back()).c_str(),
                reserveText(evaluation.reserve).c_str());
    std::printf("  CuT JICO:     inserted=%s removed=%s late=%s\n",
                frameCountText(evaluation.inserted).c_str(),
                frameCountText(evaluation.removed).c_str(), lateCountText(evaluation.late).c_str());
    std::printf("  CuT JICO:     %s%%\n", jicoRateText(evaluation.jicoRate).c_str());
    std::printf("result:\n");
    std::printf("  delay criteria: %s\n", verdictWord(verdicts.delayPassed));
    std::printf("  jico  criteria: %s\n", verdictWord(verdicts.jicoPassed));
  }
  std::printf("%s;%d;%s;%s;%s;%d\n", outcome.delayAndErrorProfile.c_str(),
              static_cast<int>(outcome.framesPerPacket), outcome.jbmTraceFile.c_str(),
              reserveText(outcome.evaluation.reserve).c_str(),
              jicoRateText(outcome.evaluation.jicoRate).c_str(), verdicts.passed ? 1 : 0);

  // A harness reads the verdict from this line: a line lost to a closed pipe or
  // a full disk must not end as a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Failed to write the result to standard output\n", stderr);
    return -1;
  }
  return verdicts.passed ? 0 : 1;
}

}  // namespace jbmcheck
