#include "evaluation/evaluation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jbmcheck {

namespace {

constexpr std::uint64_t kCoveredPercent = 90;
constexpr std::uint64_t kPercent = 100;
constexpr double kNoReserve = 999999.0;

// Position of the i/quantileSteps quantile in a sorted list of `size` values.
// The product is formed on 64 bits: on 32 bits it would wrap for lists of a
// few million values.
std::size_t quantilePosition(std::size_t size, std::uint32_t step, std::uint32_t quantileSteps) {
  const std::uint64_t position =
      static_cast<std::uint64_t>(size) * step / static_cast<std::uint64_t>(quantileSteps);
  return static_cast<std::size_t>(std::min<std::uint64_t>(position, size - 1));
}

// A strict weak order also when a list holds a value that is not a number,
// which plain < is not; on other values it is plain <.
bool delayLess(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// Below this length a comparison sort is as fast as the radix sort.
constexpr std::size_t kRadixSortMinimum = 1 << 12;

constexpr int kDigitBits = 11;
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// The bits of a double turned into an unsigned key of the same order:
// negative values have all bits flipped, the others only the sign bit.
std::uint64_t orderedKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

double valueOfKey(std::uint64_t key) {
  return std::bit_cast<double>((key & kSignBit) != 0 ? key & ~kSignBit : ~key);
}

std::size_t digitOf(std::uint64_t key, int pass) {
  return static_cast<std::size_t>(key >> (pass * kDigitBits)) & (kBuckets - 1);
}

// Least-significant-digit radix sort over the ordered keys: a linear number
// of passes instead of n log n comparisons, which made sorting the delay lists
// a fifth of a long run. A pass in which all keys share their digit is
// skipped (delays share their high bits). The order is that of < except that
// -0.0 comes before 0.0, which < leaves in either order.
void radixSortDelays(std::vector<double>& delays) {
  // The keys live in the list's own storage and in one scratch list of the
  // same size, copied in and out as bytes: a long run sorts two lists of
  // millions of values, and every further list would be memory fresh from the
  // system, page by page.
  const auto load = [](const double* at) {
    std::uint64_t key;
    std::memcpy(&key, at, sizeof key);
    return key;
  };
  const auto store = [](double* at, std::uint64_t key) { std::memcpy(at, &key, sizeof key); };

  const std::size_t n = delays.size();
  double* const values = delays.data();
  std::vector<std::size_t> counts(kPasses * kBuckets, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t key = orderedKey(values[i]);
    store(values + i, key);
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass * kBuckets + digitOf(key, pass)];
  }
  std::vector<double> scratch(n);
  double* from = values;
  double* to = scratch.data();
  for (int pass = 0; pass < kPasses; ++pass) {
    std::size_t* const count = counts.data() + pass * kBuckets;
    if (count[digitOf(load(from), pass)] == n) continue;
    std::size_t offset = 0;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
      const std::size_t inBucket = count[bucket];
      count[bucket] = offset;
      offset += inBucket;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = load(from + i);
      store(to + count[digitOf(key, pass)]++, key);
    }
    std::swap(from, to);
  }
  if (from != values) std::memcpy(values, from, n * sizeof(double));
  for (std::size_t i = 0; i < n; ++i) values[i] = valueOfKey(load(values + i));
}

}  // namespace

void collectCutDelays(const std::vector<JbmTraceEntry>& jbm, std::vector<double>& cutDelays) {
  cutDelays.clear();
  for (const JbmTraceEntry& entry : jbm) {
    if (entry.playTime >= 0 && entry.rcvTime >= 0) {
      cutDelays.push_back(entry.playTime - static_cast<double>(entry.rcvTime));
    }
  }
}

void sortDelays(std::vector<double>& delays) {
  // The key order puts values that are not a number at both ends, by their
  // sign; the comparison order puts them last. No trace gives one, but the
  // order must hold for every list.
  if (delays.size() < kRadixSortMinimum ||
      std::any_of(delays.begin(), delays.end(), [](double d) { return std::isnan(d); })) {
    std::sort(delays.begin(), delays.end(), delayLess);
    return;
  }
  radixSortDelays(delays);
}

void calculateDelayReserve(const std::vector<double>& sortedRef,
                           const std::vector<double>& sortedCut, std::uint32_t quantileSteps,
                           double& reserve) {
  ReserveStep where;
  calculateDelayReserve(sortedRef, sortedCut, quantileSteps, reserve, where);
}

void calculateDelayReserve(const std::vector<double>& sortedRef,
                           const std::vector<double>& sortedCut, std::uint32_t quantileSteps,
                           double& reserve, ReserveStep& where) {
  reserve = kNoReserve;
  where = ReserveStep{quantileSteps, 0.0, 0.0};
  if (sortedRef.empty() || sortedCut.empty()) return;
  const std::uint64_t coveredSteps = kCoveredPercent * quantileSteps / kPercent;
  for (std::uint64_t step = 0; step < coveredSteps; ++step) {
    const auto i = static_cast<std::uint32_t>(step);
    const double cut = sortedCut[quantilePosition(sortedCut.size(), i, quantileSteps)];
    const double ref = sortedRef[quantilePosition(sortedRef.size(), i, quantileSteps)];
    const double refWithMargin = ref + kDelayMargin;
    const double margin = refWithMargin - cut;
    if (reserve > margin) {
      reserve = margin;
      where = ReserveStep{i, cut, refWithMargin};
    }
  }
}

}  // namespace jbmcheck
