/*
 * Derives per-stream seeds by integer mixing and evaluates a sine with basic arithmetic,
 * std::floor being the one library call.
 */
#include "tools/simulate/random.h"

#include <cmath>
#include <cstdint>

namespace jbmcheck::simulate {

std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double sine(double x) {
  constexpr double kTwoPi = 2.0 * kPi;
  constexpr double kHalfPi = kPi / 2.0;
  double r = x - std::floor(x / kTwoPi + 0.5) * kTwoPi;
  // Folds r from [-pi, pi] into [-pi/2, pi/2], where the short series is accurate, using sin(pi -
  // r) = sin(r): 3.0 becomes about 0.1416.
  if (r > kHalfPi) {
    r = kPi - r;
  } else if (r < -kHalfPi) {
    r = -kPi - r;
  }
  const double r2 = r * r;
  double sum = 1.0 / 6227020800.0;  // 1/13!
  sum = 1.0 / 39916800.0 - r2 * sum;
  sum = 1.0 / 362880.0 - r2 * sum;
  sum = 1.0 / 5040.0 - r2 * sum;
  sum = 1.0 / 120.0 - r2 * sum;
  sum = 1.0 / 6.0 - r2 * sum;
  sum = 1.0 - r2 * sum;
  return r * sum;
}

}  // namespace jbmcheck::simulate
