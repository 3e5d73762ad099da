#include "testing/generators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace jbmcheck::testing_support {

std::vector<std::int32_t> generateProfile(std::mt19937_64& rng, std::size_t length, bool extreme) {
  constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  const auto uniform = [&rng](std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(low, high)(rng));
  };
  std::vector<std::int32_t> profile;
  profile.reserve(length);
  if (extreme) {
    const std::int32_t limits[] = {kInt32Min, kInt32Min + 1, -1, 0, 1, kInt32Max - 1, kInt32Max};
    while (profile.size() < length) {
      profile.push_back(rng() % 3 == 0 ? uniform(kInt32Min, kInt32Max) : limits[rng() % 7]);
    }
    return profile;
  }
  std::int32_t base = uniform(0, 1500);
  while (profile.size() < length) {
    const std::size_t stretch = std::min<std::size_t>(length - profile.size(), 1 + rng() % 80);
    const std::int32_t spread = uniform(0, 300);
    switch (rng() % 6) {
      case 0:  // jitter around the current level
        for (std::size_t k = 0; k < stretch; ++k) {
          profile.push_back(std::max(0, base + uniform(-spread, spread)));
        }
        break;
      case 1:  // a burst of losses
        // Any value may end up first, where a loss mark counts as a delay; a
        // mark far below 0 there would give depths of 2^31 ms, which only the
        // short extreme profiles can afford in the pass-by-pass lowering.
        for (std::size_t k = 0; k < stretch; ++k) {
          profile.push_back(rng() % 4 == 0 ? uniform(-1000, -1) : -1);
        }
        break;
      case 2:  // a few spikes
        for (std::size_t k = 0; k < std::min<std::size_t>(stretch, 3); ++k) {
          profile.push_back(base + uniform(200, 3000));
        }
        break;
      case 3:  // constant delay
        profile.insert(profile.end(), stretch, base);
        break;
      case 4:  // a ramp up or down
        for (std::size_t k = 0; k < stretch; ++k) {
          profile.push_back(
              std::max<std::int32_t>(0, base + static_cast<std::int32_t>(k) * (spread % 21 - 10)));
        }
        break;
      default:  // a new level
        base = uniform(0, 2000);
        break;
    }
  }
  return profile;
}

std::string randomTraceField(std::mt19937_64& engine) {
  static const char* const kForms[] = {
      "0", "7", "-1", "-0", "+5", " 12", "12 ", "4294967295", "4294967296", "2147483647",
      "2147483648", "-2147483648", "-2147483649", "99999999999999999999", "123456789012345678",
      "1234567890123456789", "", "x", "12x", "1.5", "-20.125", "1e3", "0x10", "inf", "nan",
      "000000000000000000000042", "3602550870", "109.715", "-", ".5", "5.", "1.2.3", "\t9",
      "18446744073709551616",
      // Digit runs at the lengths where the fast path takes
      // a second word of 8 bytes, or gives up.
      "12345678", "99999999", "123456789", "1234567890123456", "12345678901234567",
      "-1234567890123456",
      // Play times at the ends of the exact division: 8 and 9
      // decimals, mantissas at 2^53 and one past it.
      "0.12345678", "0.123456789", "12345678.5", "9007199254740992", "9007199254740993",
      "900719925474.0993", "1234567.12345678",
      // The characters next to the digits, and bytes that
      // have a digit's low bits.
      "1/", "1:", "/1", "\xb1", "5\xb9", "\x80"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kForms) - 1);
  const int kind = std::uniform_int_distribution<int>(0, 5)(engine);
  if (kind < 2) return kForms[pick(engine)];
  std::string number =
      std::to_string(std::uniform_int_distribution<std::uint32_t>(0, 100000)(engine));
  if (kind == 2) {
    // A decimal of 0 to 10 places, as the play-out times are written.
    number += '.';
    const int places = std::uniform_int_distribution<int>(0, 10)(engine);
    for (int i = 0; i < places; ++i) {
      number += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(engine));
    }
  }
  return number;
}

std::vector<std::string> randomTraceLines(std::mt19937_64& engine, int count) {
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) {
    std::string text;
    const int fields = std::uniform_int_distribution<int>(3, 7)(engine);
    for (int f = 0; f < fields; ++f) {
      if (f > 0) text += ';';
      text += randomTraceField(engine);
    }
    if (std::uniform_int_distribution<int>(0, 9)(engine) == 0) text += ';';
    lines.push_back(text);
  }
  return lines;
}

std::string joinTraceLines(std::mt19937_64& engine, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& text : lines) {
    content += text;
    content += std::uniform_int_distribution<int>(0, 9)(engine) == 0 ? "\r\n" : "\n";
  }
  if (!content.empty() && std::uniform_int_distribution<int>(0, 3)(engine) == 0) {
    content.back() = '\r';
    if (content.size() > 1 && content[content.size() - 2] == '\r') content.pop_back();
  }
  return content;
}

}  // namespace jbmcheck::testing_support
