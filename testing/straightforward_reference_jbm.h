// The reference jitter buffer computed the plain way: window loops over every
// earlier packet in reach, and the depths lowered pass by pass, each pass a
// sweep over all packets. It is far too slow for real traces (the lowering
// alone costs one sweep per packet duration of the largest depth) and serves
// only as the yardstick that the fast ReferenceJbm is tested against. Like
// the fast model it works in signed 64-bit milliseconds and saturates its
// double-to-integer conversions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "reference/reference_jbm.h"

namespace jbmcheck {

// Used in two steps: loadProfile fills the packets, then computeReferenceDelays takes them through
// filled losses, jitter, target depth, rounded depth and lowering to the reference delays. The
// vectors run parallel to `packets`, one element per packet, and each stage reads what the one
// before left in them.
class StraightforwardReferenceJbm {
 public:
  // The step is a share of the packet duration with the fraction cut off: 20 ms at 33 percent is
  // 6.6 and gives 6.
  StraightforwardReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent,
                              double lateLossThreshold, double packetDuration)
      : jitterWindowSize_(jitterWindowSize),
        lateLossThreshold_(lateLossThreshold),
        packetDuration_(packetDuration),
        maxTargetStep_(toStep(packetDuration * stepPercent / 100)) {}

  // Reads the profile as a ring from `offset`: with 4 delays and offset 3 the packets get delays
  // 3, 0, 1, 2, 3 and so on. An empty profile leaves no packets, which also avoids a modulo by 0.
  void loadProfile(const std::vector<std::int32_t>& profile, std::uint32_t offset,
                   std::uint32_t packetCount) {
    packets.clear();
    bufferDepths.clear();
    if (profile.empty()) {
      return;
    }
    for (std::uint32_t i = 0; i < packetCount; ++i) {
      const std::uint32_t index = offset + i;
      ReferencePacket packet;
      packet.delay = profile[index % profile.size()];
      packets.push_back(packet);
    }
    bufferDepths.assign(packets.size(), 0);
  }

  // Appends one value per packet to `refDelays` without emptying it, and overwrites the negative
  // delays in `packets`.
  void computeReferenceDelays(std::vector<double>& refDelays) {
    const std::int64_t n = static_cast<std::int64_t>(packets.size());
    largestJitters.assign(packets.size(), 0);
    quantisedDepths.assign(packets.size(), 0);

    for (std::int64_t i = 0; i < n; ++i) {
      // A negative delay marks a loss and takes the delay before it. Going upwards carries it over
      // a whole burst: 40, -1, -1, 60 becomes 40, 40, 40, 60. The first packet has none before it
      // and keeps its own.
      if (at(i).delay < 0 && i != 0) {
        at(i).delay = at(i - 1).delay;
      }
    }

    for (std::int64_t i = 0; i < n; ++i) {
      at(i).maxDelay = at(i).delay;
      at(i).minDelay = at(i).delay;
      // Up to 50 earlier packets and the packet itself, so 51 values at most.
      for (std::int64_t j = std::max<std::int64_t>(0, i - kDelayWindowSize); j < i; ++j) {
        at(i).maxDelay = std::max(at(j).delay, at(i).maxDelay);
        at(i).minDelay = std::min(at(j).delay, at(i).minDelay);
      }
      at(i).jitter = at(i).maxDelay - at(i).minDelay;
    }

    std::int64_t trackedDepth = 0;
    const std::int64_t step = maxTargetStep_;
    for (std::int64_t i = 0; i < n; ++i) {
      at(i).targetDepth = at(i).jitter;
      // Here too the packet itself comes on top of the window; a window of 0 leaves its own
      // jitter.
      for (std::int64_t m = std::max<std::int64_t>(0, i - jitterWindowSize_); m < i; ++m) {
        at(i).targetDepth = std::max(at(m).jitter, at(i).targetDepth);
      }
      // Stored before the step limit below changes the target.
      largestJitters[index(i)] = at(i).targetDepth;

      // Starts at the first target, so there is no climb from 0.
      if (i == 0) {
        trackedDepth = at(i).targetDepth;
      }
      const std::int64_t difference = trackedDepth - at(i).targetDepth;
      // A target nearer than one step is taken as it is, a farther one is approached by one step.
      // From 100 with step 6, a target of 97 gives 97 and a target of 40 gives 94. A step of 0
      // holds the first depth throughout.
      if ((difference < 0 ? -difference : difference) < step) {
        trackedDepth = at(i).targetDepth;
      } else {
        trackedDepth = at(i).targetDepth < trackedDepth ? trackedDepth - step : trackedDepth + step;
        at(i).targetDepth = trackedDepth;
      }

      // Up to whole packets: a depth of 45 with 20 ms packets gives 60.
      bufferDepths[index(i)] = toDepth(
          std::ceil(static_cast<double>(at(i).targetDepth) / packetDuration_) * packetDuration_);
      quantisedDepths[index(i)] = bufferDepths[index(i)];
      at(i).playOutDelay = bufferDepths[index(i)] + at(i).minDelay;
    }

    // Without packets there would be no largest depth and the rate would divide by 0.
    if (lateLossThreshold_ > 0 && n > 0) {
      double lateRate = rateOf(countLate());
      std::vector<std::int64_t> kept = bufferDepths;
      // `kept` holds the depths from before the latest pass, as that pass may go too far. With a
      // threshold of 1 and rates of 0.2, 0.7 and 1.3 the depths behind 0.7 stay. If the first rate
      // already reaches the threshold, nothing is lowered.
      while (lateLossThreshold_ > lateRate) {
        kept = bufferDepths;
        const std::int64_t largest = *std::max_element(bufferDepths.begin(), bufferDepths.end());
        // Only the highest depths come down: 60, 40, 60 with 20 ms packets becomes 40, 40, 40, and
        // the next pass takes all three to 20.
        const std::int64_t cap = toDepth(static_cast<double>(largest) - packetDuration_);
        for (std::int64_t& depth : bufferDepths) {
          depth = std::min(cap, depth);
        }
        // countLate reads the play-out delays, so they have to follow the depths before each
        // count.
        setPlayOutDelays();
        lateRate = rateOf(countLate());
      }
      bufferDepths = kept;
      // The play-out delays still belong to the pass that was given up.
      setPlayOutDelays();
    }

    for (const ReferencePacket& packet : packets) {
      // The time a packet waits in the buffer: play-out 70 and delay 40 give 30. A late packet
      // counts as 0.
      refDelays.push_back(
          static_cast<double>(std::max<std::int64_t>(0, packet.playOutDelay - packet.delay)));
    }
  }

  std::uint32_t maxTargetStep() const { return maxTargetStep_; }

  std::vector<ReferencePacket> packets;
  std::vector<std::int64_t> bufferDepths;
  // What the steps before the lowering left behind, for the tests to look at:
  // the largest jitter in each jitter window and the rounded-up depths.
  std::vector<std::int64_t> largestJitters;
  std::vector<std::int64_t> quantisedDepths;

 private:
  static constexpr std::int64_t kDelayWindowSize = 50;
  // Leaves room in 64 bits for a 32-bit delay to be added to a depth.
  static constexpr std::int64_t kDepthLimit = std::int64_t{1} << 62;

  // Converting a NaN or a value out of range to an integer is undefined in C++, so both are caught
  // before the cast, which cuts towards 0.
  static std::int64_t toDepth(double value) {
    if (std::isnan(value)) {
      return 0;
    }
    if (value >= static_cast<double>(kDepthLimit)) {
      return kDepthLimit;
    }
    if (value <= -static_cast<double>(kDepthLimit)) {
      return -kDepthLimit;
    }
    return static_cast<std::int64_t>(value);
  }

  // The negated test sends a NaN to 0 along with negative values; 4294967296.0 is 2^32, the first
  // value that does not fit.
  static std::uint32_t toStep(double value) {
    if (!(value > 0.0)) {
      return 0;
    }
    if (value >= 4294967296.0) {
      return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
  }

  static std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }
  ReferencePacket& at(std::int64_t i) { return packets[index(i)]; }

  // A packet that arrives exactly at its play-out time is not late.
  std::size_t countLate() const {
    std::size_t late = 0;
    for (const ReferencePacket& packet : packets) {
      if (packet.playOutDelay < packet.delay) {
        ++late;
      }
    }
    return late;
  }

  // In percent, like the threshold; needs at least one packet.
  double rateOf(std::size_t late) const {
    return static_cast<double>(late) / static_cast<double>(packets.size()) * 100.0;
  }

  void setPlayOutDelays() {
    for (std::size_t i = 0; i < packets.size(); ++i) {
      packets[i].playOutDelay = bufferDepths[i] + packets[i].minDelay;
    }
  }

  std::int32_t jitterWindowSize_;
  double lateLossThreshold_;
  double packetDuration_;
  std::uint32_t maxTargetStep_;
};

}  // namespace jbmcheck
