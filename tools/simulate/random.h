// Random draws and a sine that give the same numbers with any compiler and
// standard library, so that the same options always write the same condition.
//
// The raw engine is specified bit for bit by the language; the distributions
// of the standard library are not, so every distribution is built here from
// raw draws with plain arithmetic.
#pragma once

#include <cstdint>
#include <random>

namespace jbmcheck::simulate {

inline constexpr double kPi = 3.14159265358979323846;

// Streams of the random draws, one per part of the model, so that changing
// one setting leaves the draws of the others as they were.
inline constexpr std::uint64_t kStartStream = 1;
inline constexpr std::uint64_t kJitterStream = 2;
inline constexpr std::uint64_t kSpikeStream = 3;
inline constexpr std::uint64_t kLossStream = 4;
inline constexpr std::uint64_t kTalkStream = 5;
inline constexpr std::uint64_t kDriftStream = 6;

// Mixes the seed and a stream number into the seed of that stream.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream);

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }

  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * kTwoToMinus53; }

  bool chance(double probability) { return uniform() < probability; }

  // Close to a standard normal draw: the centred sum of six uniforms scaled
  // to unit variance. Its tails end at about 4.2, which keeps single delays
  // from running away.
  double normal() {
    constexpr int kTerms = 6;
    double sum = 0.0;
    for (int i = 0; i < kTerms; ++i) {
      sum += uniform();
    }
    return (sum - kTerms / 2.0) * kSqrt2;
  }

 private:
  static constexpr double kSqrt2 = 1.41421356237309504880;
  static constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

  std::mt19937_64 engine_;
};

// A sine from plain arithmetic (range reduction and a Taylor polynomial), so
// that it does not depend on the mathematical library. Accurate to about 1e-9.
double sine(double x);

}  // namespace jbmcheck::simulate
