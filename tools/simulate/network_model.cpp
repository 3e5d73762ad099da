#include "tools/simulate/network_model.h"

#include <cmath>
#include <cstdint>

#include "tools/simulate/condition.h"
#include "tools/simulate/random.h"
#include "tools/simulate/timing.h"

namespace jbmcheck::simulate {
namespace {

// Correlation of the random delay part from one packet to the next: queues
// drain slowly, so neighbouring packets see similar delays.
constexpr double kJitterCorrelation = 0.6;

// Spike heights are drawn between this share of the largest height and the
// largest height.
constexpr double kSpikeLowShare = 1.0 / 3.0;

}  // namespace

NetworkModel::NetworkModel(const ConditionSettings& s)
    : settings_(s),
      packetMs_(static_cast<double>(kFrameMs) * s.framesPerPacket),
      jitterRandom_(streamSeed(s.seed, kJitterStream)),
      spikeRandom_(streamSeed(s.seed, kSpikeStream)),
      lossRandom_(streamSeed(s.seed, kLossStream)) {
  Random driftRandom(streamSeed(s.seed, kDriftStream));
  driftPhase_ = driftRandom.uniform() * 2.0 * kPi;
  const double lossShare = s.lossPercent / 100.0;
  badToGood_ = 1.0 / s.meanBurst;
  goodToBad_ = lossShare >= 1.0 ? 1.0 : badToGood_ * lossShare / (1.0 - lossShare);
  innovationScale_ = std::sqrt(1.0 - kJitterCorrelation * kJitterCorrelation);
}

NetworkSample NetworkModel::next(std::uint32_t packet) {
  NetworkSample sample;
  const double sendMs = packetMs_ * packet;

  correlated_ = kJitterCorrelation * correlated_ + innovationScale_ * jitterRandom_.normal();
  const double jitter = settings_.jitterMs * std::fabs(correlated_);

  // After a spike the packets queued behind it arrive back to back, so its
  // extra delay falls by one packet interval per packet.
  spikeMs_ = spikeMs_ > packetMs_ ? spikeMs_ - packetMs_ : 0.0;
  if (spikeRandom_.chance(settings_.spikesPer1000 / 1000.0)) {
    const double low = settings_.spikeHeightMs * kSpikeLowShare;
    const double height = low + spikeRandom_.uniform() * (settings_.spikeHeightMs - low);
    if (height > spikeMs_) {
      spikeMs_ = height;
    }
  }

  const double periodMs = settings_.driftPeriodS * 1000.0;
  const double drift = settings_.driftMs * sine(2.0 * kPi * sendMs / periodMs + driftPhase_);

  const double delay = settings_.baseDelayMs + drift + jitter + spikeMs_;
  const double rounded = std::floor(delay + 0.5);
  if (rounded <= 0.0) {
    sample.delayMs = 0;
  } else if (rounded >= kMaxDelayMs) {
    sample.delayMs = kMaxDelayMs;
  } else {
    sample.delayMs = static_cast<std::int32_t>(rounded);
  }

  // The first packet always gets through, so that the receiver has a start.
  if (packet != 0) {
    bad_ = bad_ ? !lossRandom_.chance(badToGood_) : lossRandom_.chance(goodToBad_);
  }
  sample.lost = bad_;
  return sample;
}

}  // namespace jbmcheck::simulate
