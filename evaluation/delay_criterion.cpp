#include "evaluation/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jbmcheck {

namespace {

constexpr double kDelayMarginMs = 60.0;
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

}  // namespace

void collectCutDelays(const std::vector<JbmTraceEntry>& jbm, std::vector<double>& cutDelays) {
  cutDelays.clear();
  for (const JbmTraceEntry& entry : jbm) {
    if (entry.playTime >= 0 && entry.rcvTime >= 0) {
      cutDelays.push_back(entry.playTime - static_cast<double>(entry.rcvTime));
    }
  }
}

void sortDelays(std::vector<double>& delays) { std::sort(delays.begin(), delays.end(), delayLess); }

void calculateDelayReserve(std::vector<double> refDelays, std::vector<double> cutDelays,
                           std::uint32_t quantileSteps, double& reserve) {
  sortDelays(cutDelays);
  sortDelays(refDelays);
  calculateDelayReserveSorted(refDelays, cutDelays, quantileSteps, reserve);
}

void calculateDelayReserveSorted(const std::vector<double>& sortedRef,
                                 const std::vector<double>& sortedCut, std::uint32_t quantileSteps,
                                 double& reserve) {
  reserve = kNoReserve;
  if (sortedRef.empty() || sortedCut.empty()) return;
  const std::uint64_t coveredSteps = kCoveredPercent * quantileSteps / kPercent;
  for (std::uint64_t step = 0; step < coveredSteps; ++step) {
    const auto i = static_cast<std::uint32_t>(step);
    const double cut = sortedCut[quantilePosition(sortedCut.size(), i, quantileSteps)];
    const double ref = sortedRef[quantilePosition(sortedRef.size(), i, quantileSteps)];
    const double refWithMargin = ref + kDelayMarginMs;
    const double margin = refWithMargin - cut;
    if (reserve > margin) reserve = margin;
  }
}

}  // namespace jbmcheck
