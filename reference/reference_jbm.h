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

// The state of one packet, field by field as ReferenceJbm gives it.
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
  // The same, for a caller that needs the profile no more: its storage then
  // holds the packets' delays, which spares a copy and fresh memory.
  // `profile` is left empty.
  void loadProfile(std::vector<std::int32_t>&& profile, std::uint32_t offset,
                   std::uint32_t packetCount);

  // Runs the model over the loaded packets and appends one reference delay per
  // packet to `refDelays`, in packet order. The model detects no errors.
  void computeReferenceDelays(std::vector<double>& refDelays);

  std::size_t packetCount() const { return delays_.size(); }
  std::uint32_t maxTargetStep() const { return maxTargetStep_; }

  // The state of each packet after the computation, for inspection; before it
  // every field but the delay is 0. Only what the computation needs is held
  // per packet; the rest is derived from it here, with the computation's own
  // arithmetic (maxDelay and jitter by a scan of the delay window).
  // REQUIRES: i < packetCount().
  std::int64_t delay(std::size_t i) const { return delays_[i]; }
  std::int64_t minDelay(std::size_t i) const { return computed() ? minDelays_[i] : 0; }
  std::int64_t maxDelay(std::size_t i) const;
  std::int64_t jitter(std::size_t i) const { return maxDelay(i) - minDelay(i); }
  std::int64_t targetDepth(std::size_t i) const { return computed() ? targetDepths_[i] : 0; }
  std::int64_t playOutDelay(std::size_t i) const { return bufferDepth(i) + minDelay(i); }
  std::int64_t bufferDepth(std::size_t i) const;

 private:
  bool computed() const { return !minDelays_.empty(); }

  // The depth that targetDepth rounds up to, in whole packet durations.
  std::int64_t quantisedDepth(std::int64_t targetDepth) const;

  // The smallest number of late packets, out of n, whose rate reaches
  // lateLossThreshold_.
  std::size_t stoppingLateCount(std::size_t n) const;

  // Lowers all depths to the lowest common cap whose late rate stays below
  // lateLossThreshold_, by setting depthCap_. `largest` is the largest
  // quantised depth, and the cap must make `needed` more packets late than
  // those late at any cap; `gapCounts` counts the gaps of those others (see
  // the source).
  void lowerDepths(std::int64_t largest, std::size_t needed,
                   const std::vector<std::uint32_t>& gapCounts);

  std::int32_t jitterWindowSize_;
  double lateLossThreshold_;
  double packetDuration_;
  std::uint32_t maxTargetStep_;
  // Per packet, in packet order. The delays fit 32 bits, and so do the tracked
  // depths: they never leave the range of the jitters, 0 to 2^32 - 1.
  std::vector<std::int32_t> delays_;         // the computation mends the lost ones
  std::vector<std::int32_t> minDelays_;      // empty until the computation
  std::vector<std::uint32_t> targetDepths_;  // the tracked depths; empty until the computation
  // The buffer depth of a packet is its quantised targetDepth, capped here by
  // the lowering; no cap before it or without it.
  std::int64_t depthCap_;
};

}  // namespace jbmcheck
