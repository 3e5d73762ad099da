#include "evaluation/evaluation.h"

namespace jbmcheck {

bool calculateJicoRate(const std::vector<NetSimEntry>&, const std::vector<JbmTraceEntry>&,
                       std::uint32_t, double&, double&, double&, double&) {
  return false;
}

}  // namespace jbmcheck
