#include "reference/reference_jbm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The depth cap that caps nothing: depths stay within kDepthLimit.
constexpr std::int64_t kNoCap = std::numeric_limits<std::int64_t>::max();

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

// The extreme (the one that `Pick` picks of two) of the values of the packets
// max(0, i - reach) .. i, for packets i = 0, 1, 2, ... given one by one. A
// negative reach gives windows of the packet alone.
//
// The packets are taken in blocks of reach + 1, the window's full length, so
// that the window of a packet is the part of the previous block after the
// packet's own place in it, and the part of its own block up to the packet:
// the extreme of the first is kept for every place when a block ends, the
// extreme of the second grows with the block. That is three picks per packet,
// whatever the values, with no branch that depends on them; the buffers hold
// one block each and stay in the cache. A window that has no previous block
// yet starts at packet 0, as it must.
template <typename Pick>
class WindowExtreme {
 public:
  WindowExtreme(std::size_t n, std::int64_t reach, std::int64_t identity)
      : block_(reach <= 0
                   ? 1
                   : static_cast<std::size_t>(std::min(reach, static_cast<std::int64_t>(n))) + 1),
        identity_(identity),
        prefix_(identity),
        values_(std::min(block_, n)),
        suffix_(values_.size() + 1, identity) {}

  // Takes the value of the next packet and returns the extreme of its window.
  std::int64_t push(std::int64_t value) {
    if (place_ == block_) {
      // suffix_[j]: the extreme of the places j .. block_ - 1 of the block
      // just ended; suffix_[block_] stays the identity.
      for (std::size_t j = block_; j-- > 0;) suffix_[j] = Pick()(values_[j], suffix_[j + 1]);
      place_ = 0;
      prefix_ = identity_;
    }
    values_[place_] = value;
    prefix_ = Pick()(prefix_, value);
    ++place_;
    return Pick()(suffix_[place_], prefix_);
  }

 private:
  std::size_t block_;
  std::int64_t identity_;
  std::int64_t prefix_;               // of the current block up to the last packet
  std::vector<std::int64_t> values_;  // of the current block
  std::vector<std::int64_t> suffix_;  // of the previous block, from each place on
  std::size_t place_ = 0;             // in the current block, of the next packet
};

struct PickSmaller {
  std::int64_t operator()(std::int64_t a, std::int64_t b) const { return b < a ? b : a; }
};
struct PickLarger {
  std::int64_t operator()(std::int64_t a, std::int64_t b) const { return b > a ? b : a; }
};

constexpr std::int64_t kNoneSmaller = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNoneLarger = std::numeric_limits<std::int64_t>::min();

// The gaps (delay - minDelay, 0 to 2^32 - 1) of the packets that the lowering
// may make late are counted as they are computed, so that the lowering finds
// the order statistic it needs without a list of them: each gap below
// kExactGaps, as real delays give them, in a bin of its own; each larger one
// in a bin per 2^kCoarseShift ms, which two further counts of the few packets
// in it then resolve: of the next kMiddleGapBits bits of their gaps below
// those of the bin, then of the last kFineGapBits.
constexpr std::uint32_t kExactGaps = 4096;
constexpr unsigned kCoarseShift = 20;
constexpr std::size_t kGapBins = kExactGaps + (std::size_t{1} << (32 - kCoarseShift));
constexpr unsigned kFineGapBits = 8;
constexpr unsigned kMiddleGapBits = kCoarseShift - kFineGapBits;
// The bits of a gap split into those of its coarse bin, the middle and the
// fine ones, each shift within the 32 bits.
static_assert(kFineGapBits <= kCoarseShift && kCoarseShift < 32);

std::size_t gapBin(std::uint32_t gap) {
  return gap < kExactGaps ? gap : kExactGaps + (gap >> kCoarseShift);
}

// Returns the bin of `counts` that holds the `rank`-th largest value counted
// (rank 1: the largest), and sets `rank` to its rank within that bin.
// REQUIRES: 1 <= rank <= the sum of counts.
std::size_t binOfRank(const std::vector<std::uint32_t>& counts, std::size_t& rank) {
  std::size_t bin = counts.size();
  while (bin > 0) {
    --bin;
    if (counts[bin] >= rank) break;
    rank -= counts[bin];
  }
  return bin;
}

}  // namespace

ReferenceJbm::ReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent,
                           double lateLossThreshold, double packetDuration)
    : jitterWindowSize_(jitterWindowSize),
      lateLossThreshold_(lateLossThreshold),
      packetDuration_(packetDuration),
      maxTargetStep_(truncateToStep(packetDuration * stepPercent / 100)),
      depthCap_(kNoCap) {}

void ReferenceJbm::loadProfile(const std::vector<std::int32_t>& profile, std::uint32_t offset,
                               std::uint32_t packetCount) {
  delays_.clear();
  minDelays_.clear();
  targetDepths_.clear();
  depthCap_ = kNoCap;
  if (profile.empty()) {
    return;
  }
  delays_.reserve(packetCount);
  // The profile index is offset + i, wrapped in 32 bits and then taken modulo
  // the length. Both wraps are followed step by step, which spares a division
  // per packet: either one takes the position back to 0.
  const std::size_t length = profile.size();
  std::uint32_t index = offset;
  std::size_t slot = index % length;
  for (std::uint32_t i = 0; i < packetCount; ++i) {
    delays_.push_back(profile[slot]);
    ++index;
    ++slot;
    if (slot == length || index == 0) slot = 0;
  }
}

void ReferenceJbm::loadProfile(std::vector<std::int32_t>&& profile, std::uint32_t offset,
                               std::uint32_t packetCount) {
  // From offset 0 the index never wraps (packetCount < 2^32), so packet i
  // takes profile[i % length]: the profile itself, cut to length or repeated.
  if (offset != 0 || profile.empty()) {
    loadProfile(static_cast<const std::vector<std::int32_t>&>(profile), offset, packetCount);
    std::vector<std::int32_t>().swap(profile);
    return;
  }
  minDelays_.clear();
  targetDepths_.clear();
  depthCap_ = kNoCap;
  const std::size_t length = profile.size();
  delays_.swap(profile);
  std::vector<std::int32_t>().swap(profile);
  if (packetCount <= length) {
    delays_.resize(packetCount);
    return;
  }
  delays_.reserve(packetCount);
  for (std::size_t i = length; i < packetCount; ++i) {
    const std::int32_t delay = delays_[i - length];
    delays_.push_back(delay);
  }
}

std::int64_t ReferenceJbm::quantisedDepth(std::int64_t targetDepth) const {
  return truncateToDepth(std::ceil(static_cast<double>(targetDepth) / packetDuration_) *
                         packetDuration_);
}

std::int64_t ReferenceJbm::maxDelay(std::size_t i) const {
  if (!computed()) return 0;
  const auto reach = static_cast<std::size_t>(kDelayWindowSize);
  const std::size_t first = i > reach ? i - reach : 0;
  return *std::max_element(delays_.begin() + static_cast<std::ptrdiff_t>(first),
                           delays_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

std::int64_t ReferenceJbm::bufferDepth(std::size_t i) const {
  if (!computed()) return 0;
  return std::min(depthCap_, quantisedDepth(targetDepths_[i]));
}

void ReferenceJbm::computeReferenceDelays(std::vector<double>& refDelays) {
  const std::size_t n = delays_.size();
  if (n == 0) {
    return;
  }
  // Filled as they are computed: a list first filled with zeros would take
  // one more pass through memory.
  minDelays_.clear();
  targetDepths_.clear();
  minDelays_.reserve(n);
  targetDepths_.reserve(n);
  depthCap_ = kNoCap;
  const bool lowering = lateLossThreshold_ > 0.0;
  const std::size_t stopCount = lowering ? stoppingLateCount(n) : 0;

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
  //  - What the lowering needs of each packet is gathered on the way: the
  //    largest depth, the packets late at every cap and the gaps of the rest.
  // The tracked depth mostly stays the same from one packet to the next, so
  // its rounding is kept rather than done again.
  WindowExtreme<PickSmaller> minDelays(n, kDelayWindowSize, kNoneSmaller);
  WindowExtreme<PickLarger> maxDelays(n, kDelayWindowSize, kNoneLarger);
  WindowExtreme<PickLarger> maxJitters(n, jitterWindowSize_, kNoneLarger);
  std::vector<std::uint32_t> gapCounts(lowering ? kGapBins : 0);
  const std::int64_t step = maxTargetStep_;
  std::int64_t trackedDepth = 0;
  std::int64_t roundedTarget = 0;
  std::int64_t rounded = quantisedDepth(0);
  std::int64_t largest = rounded;
  std::size_t alwaysLate = 0;
  std::int32_t previousDelay = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t delay = delays_[i];
    if (i > 0 && delay < 0) {
      delay = previousDelay;
      delays_[i] = delay;
    }
    previousDelay = delay;
    const std::int64_t minDelay = minDelays.push(delay);
    const std::int64_t maxDelay = maxDelays.push(delay);
    std::int64_t targetDepth = maxJitters.push(maxDelay - minDelay);

    if (i == 0) trackedDepth = targetDepth;
    const std::int64_t distance =
        trackedDepth > targetDepth ? trackedDepth - targetDepth : targetDepth - trackedDepth;
    if (distance < step) {
      trackedDepth = targetDepth;
    } else {
      trackedDepth = targetDepth < trackedDepth ? trackedDepth - step : trackedDepth + step;
      targetDepth = trackedDepth;
    }
    minDelays_.push_back(static_cast<std::int32_t>(minDelay));
    targetDepths_.push_back(static_cast<std::uint32_t>(targetDepth));

    if (targetDepth != roundedTarget) {
      roundedTarget = targetDepth;
      rounded = quantisedDepth(targetDepth);
    }
    if (lowering) {
      const std::int64_t gap = delay - minDelay;
      largest = i == 0 ? rounded : std::max(largest, rounded);
      if (rounded < gap) {
        ++alwaysLate;
      } else {
        ++gapCounts[gapBin(static_cast<std::uint32_t>(gap))];
      }
    }
  }

  if (lowering && alwaysLate < stopCount) {
    lowerDepths(largest, stopCount - alwaysLate, gapCounts);
  }

  refDelays.reserve(refDelays.size() + n);
  roundedTarget = 0;
  rounded = quantisedDepth(0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t targetDepth = targetDepths_[i];
    if (targetDepth != roundedTarget) {
      roundedTarget = targetDepth;
      rounded = quantisedDepth(targetDepth);
    }
    const std::int64_t playOutDelay = std::min(depthCap_, rounded) + minDelays_[i];
    const std::int64_t wait = playOutDelay - delays_[i];
    refDelays.push_back(static_cast<double>(std::max<std::int64_t>(0, wait)));
  }
}

// Smallest late count whose rate is no longer below the threshold. A
// threshold above 100 is never reached; the lowering then stops where every
// packet is late, as it does at exactly 100.
std::size_t ReferenceJbm::stoppingLateCount(std::size_t n) const {
  const auto lateRate = [n](std::size_t late) {
    return static_cast<double>(late) / static_cast<double>(n) * 100.0;
  };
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
  return low;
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
//  - That order statistic is read off the counts of the gaps by value, which
//    the computation gathered: a gap beyond the exactly counted ones takes one
//    or two more counts of the gaps near it.
//  - The caps follow cap = trunc(previous - packetDuration) from the largest
//    depth. For an integral duration in the exact range of doubles that is
//    largest - k * packetDuration, so the pass that stops is found by one
//    division; any other duration walks the caps (never the packets).
void ReferenceJbm::lowerDepths(std::int64_t largest, std::size_t needed,
                               const std::vector<std::uint32_t>& gapCounts) {
  // The needed-th largest gap of the packets that are not always late.
  std::size_t rank = needed;
  const std::size_t bin = binOfRank(gapCounts, rank);
  std::int64_t stopGap = static_cast<std::int64_t>(bin);
  if (bin >= kExactGaps) {
    // Two more counts, of the next kMiddleGapBits and then the last
    // kFineGapBits bits, over the packets whose gaps share the bits found so
    // far.
    const std::size_t n = delays_.size();
    const auto countGaps = [&](std::uint32_t low, std::uint32_t high, unsigned shift,
                               std::vector<std::uint32_t>& counts) {
      std::int64_t roundedTarget = -1;
      std::int64_t rounded = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t gap = std::int64_t{delays_[i]} - minDelays_[i];
        if (gap < low || gap > high) continue;
        if (targetDepths_[i] != roundedTarget) {
          roundedTarget = targetDepths_[i];
          rounded = quantisedDepth(roundedTarget);
        }
        if (rounded >= gap) {
          ++counts[(static_cast<std::uint32_t>(gap) >> shift) & (counts.size() - 1)];
        }
      }
    };
    const std::uint32_t top = static_cast<std::uint32_t>(bin - kExactGaps) << kCoarseShift;
    std::vector<std::uint32_t> counts(std::size_t{1} << kMiddleGapBits);
    countGaps(std::max(top, kExactGaps), top | ((std::uint32_t{1} << kCoarseShift) - 1),
              kFineGapBits, counts);
    const std::uint32_t middle =
        top | (static_cast<std::uint32_t>(binOfRank(counts, rank)) << kFineGapBits);
    counts.assign(std::size_t{1} << kFineGapBits, 0);
    countGaps(middle, middle | ((std::uint32_t{1} << kFineGapBits) - 1), 0, counts);
    stopGap = middle | static_cast<std::uint32_t>(binOfRank(counts, rank));
  }
  const std::int64_t stopCap = stopGap - 1;  // the largest cap that stops the lowering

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
  depthCap_ = keptCap;
}

}  // namespace jbmcheck
