// The time base shared by the models of the condition generator: 20 ms
// speech frames, RTP timestamps that count milliseconds, and the range every
// network delay is clamped to.
#pragma once

#include <cstdint>

namespace jbmcheck::simulate {

inline constexpr std::int64_t kFrameMs = 20;
inline constexpr std::int64_t kMicrosPerMs = 1000;
inline constexpr std::int64_t kFrameUs = kFrameMs * kMicrosPerMs;
inline constexpr std::uint32_t kTsPerFrame = 20;

// Delays are clamped to this range; it also bounds the delay histogram of the
// jitter buffer and the packet count whose receive times fit 32 bits.
inline constexpr std::int32_t kMaxDelayMs = 10000;

}  // namespace jbmcheck::simulate
