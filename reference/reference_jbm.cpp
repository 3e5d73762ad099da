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

// The extreme (in the order `Precedes`) of the values of the packets
// max(0, i - reach) .. i, for packets i = 0, 1, 2, ... given one by one. A
// queue of candidates keeps this linear: a candidate leaves it as soon as a
// later packet's value is at least as extreme, since it can never again be the
// extreme of a window, and leaves at the front once the window has passed it.
// A negative reach gives windows of the packet alone.
//
// The queue only ever holds packets of the current window and, until the
// front is moved on, the one before it, so it lives in a ring of a power of
// two above the window's length: a few kilobytes that stay in the cache,
// however many packets there are.
template <typename Precedes>
class SlidingExtreme {
 public:
  SlidingExtreme(std::size_t n, std::int64_t reach)
      : span_(reach <= 0
                  ? 0
                  : static_cast<std::size_t>(std::min(reach, static_cast<std::int64_t>(n)))) {
    std::size_t size = 1;
    while (size < span_ + 2) size <<= 1;
    ring_.resize(size);
    mask_ = size - 1;
  }

  // Takes the value of the next packet and returns the extreme of its window.
  std::int64_t push(std::int64_t value) {
    while (back_ > front_ && !Precedes()(ring_[(back_ - 1) & mask_].value, value)) --back_;
    ring_[back_ & mask_] = {next_, value};
    ++back_;
    const std::size_t first = next_ > span_ ? next_ - span_ : 0;
    while (ring_[front_ & mask_].packet < first) ++front_;
    ++next_;
    return ring_[front_ & mask_].value;
  }

 private:
  struct Candidate {
    std::size_t packet;
    std::int64_t value;
  };
  std::size_t span_;
  std::vector<Candidate> ring_;
  std::size_t mask_ = 0;
  // The queue is ring_[front_ & mask_] .. ring_[(back_ - 1) & mask_].
  std::size_t front_ = 0;
  std::size_t back_ = 0;
  std::size_t next_ = 0;  // the packet the next push is for
};

}  // namespace

ReferenceJbm::ReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent,
                           double lateLossThreshold, double packetDuration)
    : jitterWindowSize_(jitterWindowSize),
      lateLossThreshold_(lateLossThreshold),
      packetDuration_(packetDuration),
      maxTargetStep_(truncateToStep(packetDuration * stepPercent / 100)) {}

void ReferenceJbm::loadProfile(const std::vector<std::int32_t>& profile, std::uint32_t offset,
                               std::uint32_t packetCount) {
  packets_.clear();
  bufferDepths_.clear();
  if (profile.empty()) {
    return;
  }
  packets_.reserve(packetCount);
  // The profile index is offset + i, wrapped in 32 bits and then taken modulo
  // the length. Both wraps are followed step by step, which spares a division
  // per packet: either one takes the position back to 0.
  const std::size_t length = profile.size();
  std::uint32_t index = offset;
  std::size_t slot = index % length;
  for (std::uint32_t i = 0; i < packetCount; ++i) {
    ReferencePacket packet;
    packet.delay = profile[slot];
    packets_.push_back(packet);
    ++index;
    ++slot;
    if (slot == length || index == 0) slot = 0;
  }
  bufferDepths_.assign(packets_.size(), 0);
}

void ReferenceJbm::computeReferenceDelays(std::vector<double>& refDelays) {
  const std::size_t n = packets_.size();
  if (n == 0) {
    return;
  }

  // One sweep over the packets does all the steps up to the depths: each step
  // for packet i needs only its own earlier results for packets up to i, and
  // one sweep over the list instead of one per step keeps it to one pass
  // through memory.
  //  - A lost packet takes the delay of its predecessor, which has already
  //    been mended, so a run of losses takes the delay from before the run.
  //    The first packet has no predecessor and keeps its value.
  //  - The delay window gives minDelay, maxDelay and the jitter.
  //  - The jitter window takes the jitter of earlier packets, never their
  //    tracked depth, so it gives the target before the tracking overwrites
  //    targetDepth.
  //  - The depth follows the target at a limited rate and is rounded up to
  //    whole packets. The tracked depth never overshoots its target, so it
  //    stays within the range of the jitters.
  SlidingExtreme<std::less<>> minDelays(n, kDelayWindowSize);
  SlidingExtreme<std::greater<>> maxDelays(n, kDelayWindowSize);
  SlidingExtreme<std::greater<>> maxJitters(n, jitterWindowSize_);
  const std::int64_t step = maxTargetStep_;
  std::int64_t trackedDepth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ReferencePacket& packet = packets_[i];
    if (i > 0 && packet.delay < 0) packet.delay = packets_[i - 1].delay;
    packet.minDelay = minDelays.push(packet.delay);
    packet.maxDelay = maxDelays.push(packet.delay);
    packet.jitter = packet.maxDelay - packet.minDelay;
    packet.targetDepth = maxJitters.push(packet.jitter);

    if (i == 0) trackedDepth = packet.targetDepth;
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

  refDelays.reserve(refDelays.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t wait = packets_[i].playOutDelay - packets_[i].delay;
    refDelays.push_back(static_cast<double>(std::max<std::int64_t>(0, wait)));
  }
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
