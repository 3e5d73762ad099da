#include "driver/evaluate_condition.h"

#include <utility>

#include "reference/reference_jbm.h"

namespace jbmcheck {

EvaluationFailure readCondition(const ConditionArguments& arguments, ConditionLists& lists) {
  lists.framesPerPacket = arguments.framesPerPacket;
  if (!readDelayAndErrorProfile(arguments.delayAndErrorProfile, lists.profile)) {
    return EvaluationFailure::profile;
  }
  if (!parseSidFrameSizes(arguments.sidSizeFileName, lists.sidFrameSizes)) {
    return EvaluationFailure::sidFrameSizes;
  }
  if (!readNetSimTrace(arguments.netSimTraceFile, lists.sidFrameSizes, lists.netSim)) {
    return EvaluationFailure::netSimTrace;
  }
  if (!readJbmTrace(arguments.jbmTraceFile, lists.jbm)) return EvaluationFailure::jbmTrace;
  if (!validateJbmTrace(lists.jbm)) return EvaluationFailure::jbmValidation;
  return EvaluationFailure::none;
}

EvaluationFailure evaluateCondition(ConditionLists lists, ConditionEvaluation& evaluation,
                                    const EvaluationObserver* observer) {
  const bool observesInputs = observer != nullptr && observer->inputs;
  std::vector<JicoStep> steps;
  if (!calculateJicoRate(lists.netSim, lists.jbm, kRtpClockRate, evaluation.inserted,
                         evaluation.removed, evaluation.late, evaluation.jicoRate,
                         observesInputs ? &steps : nullptr)) {
    return EvaluationFailure::jicoRate;
  }
  std::uint32_t packetCount = 0;
  if (!computePacketCount(lists.netSim, lists.profile.size(), lists.framesPerPacket, packetCount)) {
    return EvaluationFailure::packetCount;
  }
  if (observesInputs) observer->inputs(lists, packetCount, steps);
  std::vector<JicoStep>().swap(steps);

  // Each list goes as soon as the evaluation is done with it, before the
  // next one is made: the netSim list once the packet count is known, the JBM
  // trace once the CuT delays are out of it, the profile into the model.
  std::vector<NetSimEntry>().swap(lists.netSim);
  // At most one CuT delay per frame: reserved, the list is never copied while
  // it grows, and the part no frame fills is never touched.
  evaluation.cutDelays.clear();
  evaluation.cutDelays.reserve(lists.jbm.size());
  collectCutDelays(lists.jbm, evaluation.cutDelays);
  std::vector<JbmTraceEntry>().swap(lists.jbm);

  ReferenceJbm referenceJbm(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                            static_cast<double>(lists.framesPerPacket * kFrameDuration));
  referenceJbm.loadProfile(std::move(lists.profile), 0, packetCount);  // the model's delays now
  evaluation.refDelays.clear();
  referenceJbm.computeReferenceDelays(evaluation.refDelays);

  // The reserve and the plot need a value in each list.
  if (evaluation.cutDelays.empty()) return EvaluationFailure::noCutDelay;
  if (evaluation.refDelays.empty()) return EvaluationFailure::noReferenceDelay;
  if (observer != nullptr && observer->referenceDelays) {
    observer->referenceDelays(evaluation.refDelays);
  }
  // The reserve, the plot and the statistics all read the lists in ascending
  // order, and only the order of the run's lists is ever printed from: one
  // sorting of each, in place, serves all three.
  sortDelays(evaluation.cutDelays);
  sortDelays(evaluation.refDelays);
  if (observer != nullptr && observer->reserve) {
    ReserveStep where;
    calculateDelayReserve(evaluation.refDelays, evaluation.cutDelays, kQuantileSteps,
                          evaluation.reserve, where);
    observer->reserve(where);
  } else {
    calculateDelayReserve(evaluation.refDelays, evaluation.cutDelays, kQuantileSteps,
                          evaluation.reserve);
  }
  return EvaluationFailure::none;
}

EvaluationFailure evaluateCondition(const ConditionArguments& arguments,
                                    ConditionEvaluation& evaluation,
                                    const EvaluationObserver* observer) {
  ConditionLists lists;
  const EvaluationFailure failure = readCondition(arguments, lists);
  if (failure != EvaluationFailure::none) return failure;
  return evaluateCondition(std::move(lists), evaluation, observer);
}

}  // namespace jbmcheck
