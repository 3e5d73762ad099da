#include "driver/result_output.h"

#include <cstdio>
#include <string>
#include <vector>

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
  // break between the two verdicts.
  static const char kFormat[] = "Delay criteria: %s (%.1fms reserve)\\nJICO criteria: %s (%0.2f%%)";
  const char* const delayWord = verdictWord(verdicts.delayPassed);
  const char* const jicoWord = verdictWord(verdicts.jicoPassed);
  // The title is held in a string of whatever length it needs: a reserve of
  // 1e300 ms prints with hundreds of digits.
  char buffer[256];
  const int length =
      std::snprintf(buffer, sizeof buffer, kFormat, delayWord, reserve, jicoWord, jicoRate);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  std::snprintf(large.data(), large.size(), kFormat, delayWord, reserve, jicoWord, jicoRate);
  return std::string(large.data(), static_cast<std::size_t>(length));
}

int printResult(const RunOutcome& outcome, const Verdicts& verdicts) {
  if (outcome.verbose) {
    const ConditionEvaluation& evaluation = outcome.evaluation;
    const std::vector<double>& cut = evaluation.cutDelays;
    std::printf("statistics:\n");
    std::printf("  delay values: CuT=%d  Ref=%d\n", static_cast<int>(cut.size()),
                static_cast<int>(evaluation.refDelays.size()));
    std::printf("  CuT delay:    min=%.1fms  max=%.1fms  minDiffToReq=%.1fms\n", cut.front(),
                cut.back(), evaluation.reserve);
    std::printf("  CuT JICO:     inserted=%.1f removed=%.1f late=%.0f\n", evaluation.inserted,
                evaluation.removed, evaluation.late);
    std::printf("  CuT JICO:     %f%%\n", evaluation.jicoRate);
    std::printf("result:\n");
    std::printf("  delay criteria: %s\n", verdictWord(verdicts.delayPassed));
    std::printf("  jico  criteria: %s\n", verdictWord(verdicts.jicoPassed));
  }
  std::printf("%s;%d;%s;%.1f;%f;%d\n", outcome.delayAndErrorProfile.c_str(),
              static_cast<int>(outcome.framesPerPacket), outcome.jbmTraceFile.c_str(),
              outcome.evaluation.reserve, outcome.evaluation.jicoRate, verdicts.passed ? 1 : 0);

  // A harness reads the verdict from this line: a line lost to a closed pipe or
  // a full disk must not end as a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Failed to write the result to standard output\n", stderr);
    return -1;
  }
  return verdicts.passed ? 0 : 1;
}

}  // namespace jbmcheck
