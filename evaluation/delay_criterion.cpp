#include "evaluation/evaluation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evaluation/radix_sort.h"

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

// The radix sort of a delay list goes by three digits (see radixSortDelays).
constexpr unsigned kSortedKeyDigits = 3;
constexpr int kSortedKeyBits = static_cast<int>(kSortedKeyDigits * kRadixDigitBits);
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

// Least-significant-digit radix sort over the ordered keys: a linear number
// of passes instead of n log n comparisons, which made sorting the delay lists
// a fifth of a long run. A pass in which all keys share their digit is
// skipped. The order is that of < except that -0.0 comes before 0.0, which <
// leaves in either order.
//
// The passes sort by the key less the smallest key, and only by its top 30
// bits (three passes of the digits of radix_sort.h) when it has more: delays
// span a few octaves, whose keys differ in 56 bits, which took six passes.
// Values that agree in those top bits lie within 2^26 units in the last place
// of each other (2e-6 ms at 150 ms), closer than any two delays written in ms
// with up to five decimals; each run of them is then put in order by
// comparisons, a run of equal values at the cost of a look. A list of 4.3
// million values of full precision sorted in two thirds of the time of the six
// passes with three of 11-bit digits over the top 33 bits, and with these in
// five sixths of that again.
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
  std::uint64_t lowest = ~std::uint64_t{0};
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t key = orderedKey(values[i]);
    store(values + i, key);
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
  }
  const int rangeBits = std::bit_width(highest - lowest);
  const int shift = std::max(0, rangeBits - kSortedKeyBits);
  const auto sortKey = [lowest, shift](std::uint64_t key) { return (key - lowest) >> shift; };

  std::vector<double> scratch(n);
  // The digits above those of a narrower range are 0 for every key: they
  // take no pass.
  const double* const sorted = radixSort<kSortedKeyDigits>(
      values, scratch.data(), n, [load, sortKey](const double& at, unsigned pass) {
        return radixDigit(sortKey(load(&at)), pass);
      });
  if (sorted != values) std::memcpy(values, sorted, n * sizeof(double));
  for (std::size_t i = 0; i < n; ++i) values[i] = valueOfKey(load(values + i));
  if (shift == 0) return;
  const auto keyOrder = [](double a, double b) { return orderedKey(a) < orderedKey(b); };
  for (std::size_t first = 0; first < n;) {
    const std::uint64_t runKey = sortKey(orderedKey(values[first]));
    std::size_t end = first + 1;
    while (end < n && sortKey(orderedKey(values[end])) == runKey) ++end;
    if (!std::is_sorted(values + first, values + end, keyOrder)) {
      std::sort(values + first, values + end, keyOrder);
    }
    first = end;
  }
}

// Delay lists hold few distinct values: the reference delays are whole ms, and
// the CuT delays of a day-long trace take a few hundred values. Such a list is
// sorted by counting each value once in a small table and writing the values
// out in key order: one pass over the list instead of a radix pass per digit
// and no scratch list of fresh memory, or for a short list no n log n
// comparisons (a fifth of the time for 2000 values). A list with more values
// gives up as soon as it has shown one too many.
constexpr std::size_t kCountingMinimum = 256;  // below it counting gains nothing
constexpr std::size_t kCountedValuesMaximum = 2048;
// Values of a short list at most, in fourths of its length: with more, the
// sorting of the counted values gains too little over sorting the list.
constexpr std::size_t kCountedValuesShare = 4;
// A probe longer than this means values that the hash spreads badly; the list
// then takes the other sort rather than a pass with long probes.
constexpr std::size_t kLongestProbe = 32;

enum class Counting { kSorted, kTooManyValues, kGivenUp };

// Sorts `delays` into the key order by counting its values when it holds at
// most `maximumValues` of them. Gives up, leaving the list as it was, on a
// value that is not a number, and on -0.0 beside 0.0 when `keepZeroOrder`.
Counting sortByCountingValues(std::vector<double>& delays, std::size_t maximumValues,
                              bool keepZeroOrder) {
  struct Slot {
    std::uint64_t bits;
    std::size_t count;  // 0 while the slot is free
  };
  // Twice as many slots as values at most keeps the probes short.
  const int tableBits = std::bit_width(2 * maximumValues - 1);
  const std::size_t slotMask = (std::size_t{1} << tableBits) - 1;
  std::vector<Slot> table(slotMask + 1, Slot{0, 0});
  std::size_t values = 0;
  bool zeroSeen = false;
  for (const double delay : delays) {
    // The bits themselves tell the values apart: -0.0 and 0.0 are two.
    const auto bits = std::bit_cast<std::uint64_t>(delay);
    std::size_t slot =
        static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15u) >> (64 - tableBits));
    for (std::size_t probe = 0;; ++probe) {
      Slot& at = table[slot];
      if (at.count != 0 && at.bits == bits) {
        ++at.count;
        break;
      }
      if (at.count == 0) {
        if (std::isnan(delay)) return Counting::kGivenUp;
        if (keepZeroOrder && delay == 0.0) {
          if (zeroSeen) return Counting::kGivenUp;
          zeroSeen = true;
        }
        if (++values > maximumValues) return Counting::kTooManyValues;
        at = Slot{bits, 1};
        break;
      }
      if (probe == kLongestProbe) return Counting::kTooManyValues;
      slot = (slot + 1) & slotMask;
    }
  }
  std::vector<Slot> counted;
  counted.reserve(values);
  for (const Slot& slot : table) {
    if (slot.count != 0) {
      counted.push_back(Slot{orderedKey(std::bit_cast<double>(slot.bits)), slot.count});
    }
  }
  std::sort(counted.begin(), counted.end(),
            [](const Slot& a, const Slot& b) { return a.bits < b.bits; });
  double* out = delays.data();
  for (const Slot& slot : counted) out = std::fill_n(out, slot.count, valueOfKey(slot.bits));
  return Counting::kSorted;
}

}  // namespace

void collectCutDelays(const std::vector<JbmTraceEntry>& jbm, std::vector<double>& cutDelays) {
  cutDelays.clear();
  for (const JbmTraceEntry& entry : jbm) {
    if (entry.playTime >= 0 && entry.rcvTime >= 0) cutDelays.push_back(cutDelay(entry));
  }
}

void sortDelays(std::vector<double>& delays) {
  const std::size_t n = delays.size();
  if (n >= kCountingMinimum) {
    // Short lists were always sorted by comparisons, which leave -0.0 and 0.0
    // in the order the introsort happens to give them; a short list holding
    // both still goes to the comparisons, so that it sorts as it always did.
    // Long lists, counted or radix sorted, put -0.0 first.
    const bool shortList = n < kRadixSortMinimum;
    const std::size_t maximumValues = shortList ? n / kCountedValuesShare : kCountedValuesMaximum;
    switch (sortByCountingValues(delays, maximumValues, shortList)) {
      case Counting::kSorted:
        return;
      case Counting::kTooManyValues:
        // The key order puts values that are not a number at both ends, by
        // their sign; the comparison order puts them last. No trace gives
        // one, but the order must hold for every list.
        if (!shortList &&
            std::none_of(delays.begin(), delays.end(), [](double d) { return std::isnan(d); })) {
          radixSortDelays(delays);
          return;
        }
        break;
      case Counting::kGivenUp:
        break;
    }
  }
  // A lambda rather than the function's address: the comparison is inlined.
  std::sort(delays.begin(), delays.end(), [](double a, double b) { return delayLess(a, b); });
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
