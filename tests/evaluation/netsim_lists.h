// The netSim lists that the tests of the netSim index and of the JICO rate
// build: hand-made ones in index order, and generated ones of many shapes
// with a random source of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::testing_support {

inline NetSimEntry packet(std::uint32_t index, std::uint16_t seq, std::uint32_t ts,
                          std::int32_t rcvTime, bool isSid = false) {
  NetSimEntry entry;
  entry.index = index;
  entry.rtpSeqNo = seq;
  entry.rtpTs = ts;
  entry.rcvTime = rcvTime;
  entry.isSid = isSid;
  return entry;
}

// One-frame packets in index order: packet i has sequence number i, timestamp
// 20 i and arrives at 20 i + 5.
inline std::vector<NetSimEntry> steadyTrace(std::size_t count) {
  std::vector<NetSimEntry> netSim;
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    netSim.push_back(
        packet(n, static_cast<std::uint16_t>(n), 20 * n, static_cast<std::int32_t>(20 * n + 5)));
  }
  return netSim;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine_);
  }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(engine_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  double real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(engine_);
  }
  std::uint32_t any32() { return static_cast<std::uint32_t>(engine_()); }
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return *(values.begin() + below(values.size()));
  }
  template <typename T>
  void shuffle(std::vector<T>& values) {
    std::shuffle(values.begin(), values.end(), engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// A netSim list whose indices follow one of several patterns: in order, in
// order with gaps and repeats, nearly in order, wrapping past 2^32 - 1, or at
// random; keys drawn from small ranges so that they repeat.
inline std::vector<NetSimEntry> generateNetSimList(Random& random) {
  const std::size_t count = random.chance(0.1) ? random.between(0, 3)
                                               : random.between(1, random.chance(0.2) ? 2000 : 300);
  const int pattern = static_cast<int>(random.below(5));
  const std::uint32_t firstIndex =
      pattern == 3 ? 4294967295u - static_cast<std::uint32_t>(random.below(count + 1))
                   : static_cast<std::uint32_t>(random.below(1000));
  const std::uint32_t keyRange = random.pick<std::uint32_t>({3, 50, 100000});
  // Or keys from a few values spread over each field's whole width, so that
  // every digit of the key sorts differs and timestamps repeat.
  const bool fullWidth = random.chance(0.2);
  std::uint32_t pool[3][6];
  for (auto& field : pool) {
    for (std::uint32_t& value : field) value = random.any32();
  }
  const auto fromPool = [&](int field) { return pool[field][random.below(6)]; };
  const double sidShare = random.pick({0.0, 0.2, 0.9});
  const double lossShare = random.pick({0.0, 0.1, 0.5});
  // Timestamps at random from the key range, or in sending order: from a low
  // start, from a start just below 2^32 (one wrap), or with repeats.
  const int timestampPattern = static_cast<int>(random.below(4));
  std::uint32_t timestamp =
      timestampPattern == 2 ? 4294967295u - static_cast<std::uint32_t>(random.below(20 * count + 1))
                            : static_cast<std::uint32_t>(random.below(1000));
  std::vector<NetSimEntry> netSim;
  std::uint32_t index = firstIndex;
  for (std::size_t i = 0; i < count; ++i) {
    NetSimEntry entry;
    switch (pattern) {
      case 0:
      case 3:
        entry.index = index++;
        break;
      case 1:
        index += static_cast<std::uint32_t>(random.pick<std::uint64_t>({0, 1, 1, 1, 2, 5}));
        entry.index = index;
        break;
      case 2:
        entry.index = index++ + static_cast<std::uint32_t>(random.below(4)) - 2u;
        break;
      default:
        entry.index = random.chance(0.1) ? random.pick<std::uint32_t>({0, 4294967295u})
                                         : static_cast<std::uint32_t>(random.below(keyRange));
        break;
    }
    entry.rtpSeqNo = static_cast<std::uint16_t>(fullWidth ? fromPool(0) : random.below(keyRange));
    if (timestampPattern == 0) {
      entry.rtpTs = fullWidth             ? fromPool(1)
                    : random.chance(0.05) ? 4294967295u
                                          : static_cast<std::uint32_t>(random.below(keyRange));
    } else {
      // In sending order, wrapping past 2^32 - 1 when the start is high; the
      // last pattern repeats a timestamp now and then.
      const bool repeat = timestampPattern == 3 && random.chance(0.02);
      timestamp += repeat ? 0u : static_cast<std::uint32_t>(random.between(1, 40));
      entry.rtpTs = timestamp;
    }
    entry.rcvTime = fullWidth                  ? static_cast<std::int32_t>(fromPool(2))
                    : random.chance(lossShare) ? -static_cast<std::int32_t>(random.between(1, 3))
                                               : static_cast<std::int32_t>(random.below(keyRange));
    entry.isSid = random.chance(sidShare);
    netSim.push_back(entry);
  }
  return netSim;
}

}  // namespace jbmcheck::testing_support
