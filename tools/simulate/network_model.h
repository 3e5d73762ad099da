// The network of the condition generator: one delay (or a loss) per packet,
// from a base delay, a slow drift, correlated random jitter and occasional
// spikes, with bursty loss from a two-state Gilbert-Elliott chain (every
// packet sent in the bad state is lost).
#pragma once

#include <cstdint>

#include "tools/simulate/condition.h"
#include "tools/simulate/random.h"

namespace jbmcheck::simulate {

struct NetworkSample {
  std::int32_t delayMs = 0;  // 0 to kMaxDelayMs, whole milliseconds
  bool lost = false;
};

class NetworkModel {
 public:
  // Keeps a reference to `s`, which must outlive the model.
  explicit NetworkModel(const ConditionSettings& s);
  NetworkModel(const NetworkModel&) = delete;
  NetworkModel& operator=(const NetworkModel&) = delete;

  // The fate of the next packet. REQUIRES: called once for every packet in
  // order, `packet` counting from 0.
  NetworkSample next(std::uint32_t packet);

 private:
  const ConditionSettings& settings_;
  double packetMs_;
  Random jitterRandom_;
  Random spikeRandom_;
  Random lossRandom_;
  double driftPhase_ = 0.0;
  double goodToBad_ = 0.0;
  double badToGood_ = 1.0;
  double innovationScale_ = 0.0;
  double correlated_ = 0.0;
  double spikeMs_ = 0.0;
  bool bad_ = false;
};

}  // namespace jbmcheck::simulate
