#include "reference/reference_jbm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace jbmcheck {
namespace {

// The delay window reaches back this many packets.
constexpr std::int32_t kDelayWindowSize = 50;

// Depths and caps are held within +-2^62 ms. A 32-bit profile never comes
// near this, and adding a 32-bit delay to such a value cannot overflow.
constexpr std::int64_t kDepthLimit = std::int64_t{1} << 62;

// Below this magnitude every integer is exact as a double, so depths and an
// integral packet duration subtract in double without any rounding.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 52;

// Truncates toward zero like a plain conversion does, but saturates instead of
// overflowing (a NaN, which only an invalid packet duration can produce,
// gives 0).
std::int64_t truncateToDepth(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double kLimit = static_cast<double>(kDepthLimit);
  if (value >= kLimit) {
    return kDepthLimit;
  }
  if (value <= -kLimit) {
    return -kDepthLimit;
  }
  return static_cast<std::int64_t>(value);
}

std::uint32_t truncateToStep(double value) {
  if (!(value > 0.0)) {  // also catches a NaN
    return 0;
  }
  constexpr double kLimit = 4294967296.0;  // 2^32
  if (value >= kLimit) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// Calls store(i, e) for every i < n, where e is the extreme (in the order
// `precedes`) of value(j) over j = max(0, i - reach) .. i. A queue of
// candidate indices keeps this linear: an index leaves it as soon as a later
// packet's value is at least as extreme, since it can never again be the
// extreme of a window, and leaves at the front once the window has passed it.
// A negative reach gives windows of the packet alone.
template <typename Value, typename Precedes, typename Store>
void slidingExtreme(std::size_t n, std::int64_t reach, Value value, Precedes precedes,
                    Store store) {
  const std::size_t span =
      reach <= 0 ? 0 : static_cast<std::size_t>(std::min(reach, static_cast<std::int64_t>(n)));
  std::vector<std::size_t> candidates;
  candidates.reserve(n);
  std::size_t front = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t current = value(i);
    while (candidates.size() > front && !precedes(value(candidates.back()), current)) {
      candidates.pop_back();
    }
    candidates.push_back(i);
    const std::size_t first = i > span ? i - span : 0;
    while (candidates[front] < first) {
      ++front;
    }
    store(i, value(candidates[front]));
  }
}

}  // namespace

ReferenceJbm::ReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent,
                           double lateLossThreshold, double packetDuration)
    : jitterWindowSize_(jitterWindowSize),
      lateLossThreshold_(lateLossThreshold),
      packetDuration_(packetDuration),
      maxTargetStep_(truncateToStep(packetDuration * stepPercent / 100)),
      delayWindowSize_(kDelayWindowSize) {}

void ReferenceJbm::loadProfile(const std::vector<std::int32_t>& profile, std::uint32_t offset,
                               std::uint32_t packetCount) {
  packets_.clear();
  bufferDepths_.clear();
  if (profile.empty()) {
    return;
  }
  packets_.reserve(packetCount);
  for (std::uint32_t i = 0; i < packetCount; ++i) {
    // The index wraps in 32 bits before it is taken modulo the length.
    const std::uint32_t index = offset + i;
    ReferencePacket packet;
    packet.delay = profile[index % profile.size()];
    packets_.push_back(packet);
  }
  bufferDepths_.assign(packets_.size(), 0);
}

bool ReferenceJbm::computeReferenceDelays(std::vector<double>& refDelays) {
  const std::size_t n = packets_.size();
  if (n == 0) {
    return true;
  }

  // A lost packet takes the delay of its predecessor, which has already been
  // mended, so a run of losses takes the delay from before the run. The first
  // packet has no predecessor and keeps its value.
  for (std::size_t i = 1; i < n; ++i) {
    if (packets_[i].delay < 0) {
      packets_[i].delay = packets_[i - 1].delay;
    }
  }

  const auto delayOf = [this](std::size_t j) { return packets_[j].delay; };
  slidingExtreme(n, delayWindowSize_, delayOf, std::less<>(),
                 [this](std::size_t i, std::int64_t e) { packets_[i].minDelay = e; });
  slidingExtreme(n, delayWindowSize_, delayOf, std::greater<>(),
                 [this](std::size_t i, std::int64_t e) { packets_[i].maxDelay = e; });
  for (ReferencePacket& packet : packets_) {
    packet.jitter = packet.maxDelay - packet.minDelay;
  }
  // The window takes the jitter of earlier packets, never their tracked depth,
  // so it can be filled before the tracking overwrites targetDepth.
  slidingExtreme(
      n, jitterWindowSize_, [this](std::size_t j) { return packets_[j].jitter; }, std::greater<>(),
      [this](std::size_t i, std::int64_t e) { packets_[i].targetDepth = e; });

  // Follow the target at a limited rate, then round the depth up to whole
  // packets. The tracked depth never overshoots its target, so it stays
  // within the range of the jitters.
  const std::int64_t step = maxTargetStep_;
  std::int64_t trackedDepth = packets_[0].targetDepth;
  for (std::size_t i = 0; i < n; ++i) {
    ReferencePacket& packet = packets_[i];
    const std::int64_t distance = trackedDepth > packet.targetDepth
                                      ? trackedDepth - packet.targetDepth
                                      : packet.targetDepth - trackedDepth;
    if (distance < step) {
      trackedDepth = packet.targetDepth;
    } else {
      trackedDepth = packet.targetDepth < trackedDepth ? trackedDepth - step : trackedDepth + step;
      packet.targetDepth = trackedDepth;
    }
    bufferDepths_[i] = truncateToDepth(
        std::ceil(static_cast<double>(packet.targetDepth) / packetDuration_) * packetDuration_);
    packet.playOutDelay = bufferDepths_[i] + packet.minDelay;
  }

  if (lateLossThreshold_ > 0.0) {
    lowerDepths();
  }

  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t wait = packets_[i].playOutDelay - packets_[i].delay;
    refDelays.push_back(static_cast<double>(std::max<std::int64_t>(0, wait)));
  }
  return true;
}

// The lowering caps all depths at the largest depth minus one packet duration,
// pass after pass, and keeps the depths from before the pass whose late rate
// first reaches the threshold. Run pass by pass it would cost one sweep over
// the packets per packet duration of the largest depth; instead:
//  - After any pass every depth is min(cap, its unlowered depth), and packet i
//    is late at cap c iff min(c, depth_i) < delay_i - minDelay_i (its gap).
//    Packets whose depth is below their gap are late at every cap; any other
//    packet is late exactly when c < gap. So the late count only grows as the
//    cap falls, and the largest cap at which it reaches the stopping count is
//    one below the right order statistic of the gaps.
//  - The caps follow cap = trunc(previous - packetDuration) from the largest
//    depth. For an integral duration in the exact range of doubles that is
//    largest - k * packetDuration, so the pass that stops is found by one
//    division; any other duration walks the caps (never the packets).
void ReferenceJbm::lowerDepths() {
  const std::size_t n = packets_.size();
  const auto lateRate = [n](std::size_t late) {
    return static_cast<double>(late) / static_cast<double>(n) * 100.0;
  };

  // Smallest late count whose rate is no longer below the threshold. A
  // threshold above 100 is never reached; the lowering then stops where every
  // packet is late, as it does at exactly 100.
  std::size_t low = 1;
  std::size_t high = n;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (lateLossThreshold_ > lateRate(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const std::size_t stopCount = low;

  std::size_t alwaysLate = 0;
  std::vector<std::int64_t> gaps;
  gaps.reserve(n);
  std::int64_t largest = bufferDepths_[0];
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t gap = packets_[i].delay - packets_[i].minDelay;
    largest = std::max(largest, bufferDepths_[i]);
    if (bufferDepths_[i] < gap) {
      ++alwaysLate;
    } else {
      gaps.push_back(gap);
    }
  }
  if (alwaysLate >= stopCount) {
    return;  // the unlowered depths already reach the threshold: no pass runs
  }

  // Every other packet is late once the cap drops below its gap, so the count
  // is reached (stopCount <= n) and `needed` indexes into `gaps`.
  const std::size_t needed = stopCount - alwaysLate;
  const auto nth = gaps.begin() + static_cast<std::ptrdiff_t>(needed - 1);
  std::nth_element(gaps.begin(), nth, gaps.end(), std::greater<>());
  const std::int64_t stopCap = *nth - 1;  // the largest cap that stops the lowering

  // The cap of the last pass that left the rate below the threshold; the
  // largest depth itself when already the first pass stops.
  std::int64_t keptCap = largest;
  if (packetDuration_ >= 1.0 && packetDuration_ < static_cast<double>(kExactLimit) &&
      std::floor(packetDuration_) == packetDuration_ && largest < kExactLimit) {
    // Pass k caps at largest - (k + 1) * duration; the first pass at or below
    // stopCap is pass ceil(distance / duration) - 1, and it keeps the depths of
    // the pass before it.
    const auto duration = static_cast<std::int64_t>(packetDuration_);
    const std::int64_t distance = largest - stopCap;
    const std::int64_t passes = distance > 0 ? (distance - 1) / duration : 0;
    keptCap = largest - passes * duration;
  } else {
    for (;;) {
      const std::int64_t cap = truncateToDepth(static_cast<double>(keptCap) - packetDuration_);
      // A cap that lowers nothing would repeat for ever; that takes a packet
      // duration below 1 ms, which the model does not support.
      if (cap <= stopCap || cap >= keptCap) {
        break;
      }
      keptCap = cap;
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    bufferDepths_[i] = std::min(keptCap, bufferDepths_[i]);
    packets_[i].playOutDelay = bufferDepths_[i] + packets_[i].minDelay;
  }
}

}  // namespace jbmcheck
