// The evaluation of one test condition, from its files to the delay reserve:
// the checker's run without its command line and its output. The checker and
// the campaign's diagnostics both evaluate a condition through it, so that
// what the diagnostics explain is the very computation the checker judged;
// the diagnostics look on through an observer, which is shown each list
// before the evaluation frees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "input/traces.h"

namespace jbmcheck {

// A condition's files and values, as the checker's arguments name them.
struct ConditionArguments {
  std::string delayAndErrorProfile;
  std::uint32_t framesPerPacket = 1;  // 1 or 2
  std::string netSimTraceFile;
  std::string sidSizeFileName;
  std::string jbmTraceFile;
};

// A condition as the readers give it, the JBM trace validated (its
// timestamps unwrapped).
struct ConditionLists {
  std::vector<std::int32_t> profile;
  std::uint32_t framesPerPacket = 1;         // 1 or 2
  std::vector<std::uint16_t> sidFrameSizes;  // bytes
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
};

// The step of the evaluation that refused the condition. Every step but the
// last two has printed its own message, if it has one; the caller names the
// input that failed.
enum class EvaluationFailure {
  none,
  profile,           // readDelayAndErrorProfile
  sidFrameSizes,     // parseSidFrameSizes
  netSimTrace,       // readNetSimTrace
  jbmTrace,          // readJbmTrace
  jbmValidation,     // validateJbmTrace
  jicoRate,          // calculateJicoRate
  packetCount,       // computePacketCount
  noCutDelay,        // no frame was received and played
  noReferenceDelay,  // the netSim trace spans no whole packet
};

// What the evaluation gave.
struct ConditionEvaluation {
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  double jicoRate = 0.0;
  std::vector<double> cutDelays;  // ascending (sortDelays)
  std::vector<double> refDelays;  // ascending (sortDelays)
  double reserve = 0.0;
};

// Shown the evaluation's intermediate results as they come, each only for the
// length of the call: the evaluation frees the lists right after. A member
// left empty is not called, and an evaluation without `inputs` collects no
// JICO steps.
struct EvaluationObserver {
  // After the JICO rate and the packet count, while the lists are whole: the
  // condition, the number of packets the reference model runs over, and every
  // step that counted a JICO operation, in trace order.
  std::function<void(const ConditionLists& lists, std::uint32_t packetCount,
                     const std::vector<JicoStep>& steps)>
      inputs;
  // The reference delays in packet order, before they are sorted.
  std::function<void(const std::vector<double>& refDelays)> referenceDelays;
  // The quantile at which the reserve was set.
  std::function<void(const ReserveStep& where)> reserve;
};

// Reads and validates the condition's files into `lists`, which must be
// empty, in the checker's order, stopping at the first refusal.
EvaluationFailure readCondition(const ConditionArguments& arguments, ConditionLists& lists);

// Matches the frames to their packets, collects the CuT delays, runs the
// reference model and computes the reserve, in the checker's order, freeing
// each list of `lists` as soon as it is used up (the profile's storage goes
// to the model). `observer` may be null.
EvaluationFailure evaluateCondition(ConditionLists lists, ConditionEvaluation& evaluation,
                                    const EvaluationObserver* observer);

// readCondition, then evaluateCondition.
EvaluationFailure evaluateCondition(const ConditionArguments& arguments,
                                    ConditionEvaluation& evaluation,
                                    const EvaluationObserver* observer);

}  // namespace jbmcheck
