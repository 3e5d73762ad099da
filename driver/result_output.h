// The last phase of a run: the verdicts, the plot's title and the result
// line. Internal to the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/evaluate_condition.h"

namespace jbmcheck {

// What the evaluation of one condition gave, and the arguments the output
// names.
struct RunOutcome {
  bool verbose = false;
  std::string delayAndErrorProfile;
  std::uint32_t framesPerPacket = 0;
  std::string jbmTraceFile;
  ConditionEvaluation evaluation;
};

struct Verdicts {
  bool delayPassed = false;
  bool jicoPassed = false;
  bool passed = false;  // both
};

// Judges both criteria; a reserve or rate that is not a number fails.
Verdicts judgeCriteria(double reserve, double jicoRate);

// The title the plot carries: both verdicts with their numbers, on two lines
// in the picture.
std::string plotTitle(const Verdicts& verdicts, double reserve, double jicoRate);

// Prints the verbose block (in verbose mode) and the result line. Returns the
// exit status: 0 when both criteria pass, 1 when one fails, -1 (with a
// message) when the result could not be written.
// REQUIRES: both delay lists are not empty.
int printResult(const RunOutcome& outcome, const Verdicts& verdicts);

}  // namespace jbmcheck
