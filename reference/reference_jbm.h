// The reference jitter buffer: a deterministic model run over the
// delay-and-error profile that gives, per packet, the delay a well-behaved
// jitter buffer would add. The codec's delays are judged against these.
//
// The model works in signed 64-bit milliseconds, so that no profile (delays
// near the 32-bit limits included) can overflow it; wherever 32 bits suffice
// its results are those of 32-bit arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jbmcheck {

// The settings the checker runs the model with.
inline constexpr std::int32_t kJitterWindowSize = 200;  // packets
inline constexpr std::uint32_t kStepPercent = 20;       // of a packet duration
inline constexpr double kLateLossThreshold = 0.5;       // percent

struct ReferencePacket {
  std::int64_t delay = 0;         // network delay; a lost packet takes its predecessor's
  std::int64_t minDelay = 0;      // smallest delay in the delay window
  std::int64_t maxDelay = 0;      // largest delay in the delay window
  std::int64_t jitter = 0;        // maxDelay - minDelay
  std::int64_t targetDepth = 0;   // largest jitter in the jitter window, then the tracked depth
  std::int64_t playOutDelay = 0;  // bufferDepth + minDelay
};

class ReferenceJbm {
 public:
  // REQUIRES: packetDuration >= 1 and lateLossThreshold <= 100. A threshold of
  // 0 or less (or NaN) switches the lowering of the depths off.
  ReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent, double lateLossThreshold,
               double packetDuration);
  ReferenceJbm(const ReferenceJbm&) = delete;
  ReferenceJbm& operator=(const ReferenceJbm&) = delete;

  // Replaces the packets by `packetCount` packets whose delays are taken from
  // `profile` cyclically, starting at `offset`. An empty profile loads no
  // packet.
  void loadProfile(const std::vector<std::int32_t>& profile, std::uint32_t offset,
                   std::uint32_t packetCount);

  // Runs the model over the loaded packets and appends one reference delay per
  // packet to `refDelays`, in packet order. The model detects no errors.
  void computeReferenceDelays(std::vector<double>& refDelays);

  std::size_t packetCount() const { return packets_.size(); }
  std::uint32_t maxTargetStep() const { return maxTargetStep_; }

  // The state of each packet after the computation, for inspection.
  // REQUIRES: i < packetCount().
  std::int64_t delay(std::size_t i) const { return packets_[i].delay; }
  std::int64_t minDelay(std::size_t i) const { return packets_[i].minDelay; }
  std::int64_t maxDelay(std::size_t i) const { return packets_[i].maxDelay; }
  std::int64_t jitter(std::size_t i) const { return packets_[i].jitter; }
  std::int64_t targetDepth(std::size_t i) const { return packets_[i].targetDepth; }
  std::int64_t playOutDelay(std::size_t i) const { return packets_[i].playOutDelay; }
  std::int64_t bufferDepth(std::size_t i) const { return bufferDepths_[i]; }

 private:
  // Lowers all depths to the lowest common cap whose late rate stays below
  // lateLossThreshold_, and sets the play-out delays to match.
  void lowerDepths();

  std::int32_t jitterWindowSize_;
  double lateLossThreshold_;
  double packetDuration_;
  std::uint32_t maxTargetStep_;
  std::vector<ReferencePacket> packets_;
  std::vector<std::int64_t> bufferDepths_;
};

}  // namespace jbmcheck
