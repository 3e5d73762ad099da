#include "evaluation/evaluation.h"

namespace jbmcheck {

void collectCutDelays(const std::vector<JbmTraceEntry>&, std::vector<double>& cutDelays) {
  cutDelays.clear();
}

void calculateDelayReserve(std::vector<double>, std::vector<double>, std::uint32_t,
                           double& reserve) {
  reserve = 999999.0;
}

}  // namespace jbmcheck
