#include "input/traces.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

// A packet count is plausible up to this many packets per netSim entry. In
// discontinuous transmission a silence of 8 frames sends one SID frame, so a
// trace of long silences spans several packets per entry; far more than that,
// from a trace of a few lines, would only make the model allocate for packets
// that no input describes.
constexpr std::uint64_t kMaxPacketsPerNetSimEntry = 16;

}  // namespace

bool computePacketCount(const std::vector<NetSimEntry>& netSim, std::size_t profileLength,
                        std::uint32_t framesPerPacket, std::uint32_t& packetCount) {
  const std::uint32_t first = netSim.front().index;
  const std::uint32_t last = netSim.back().index;
  if (last < first) {
    std::fprintf(stderr,
                 "netSimTraceFile not valid, last packet index %u is smaller than the first %u\n",
                 last, first);
    return false;
  }
  const std::uint64_t span = std::uint64_t{last} - first + 1;
  if (span > UINT32_MAX) {
    std::fprintf(stderr, "netSimTraceFile not valid, packet indices %u to %u exceed 32 bits\n",
                 first, last);
    return false;
  }
  const auto count = static_cast<std::uint32_t>(span) / framesPerPacket;
  if (count > kMaxPacketsPerNetSimEntry * netSim.size() && count > profileLength) {
    std::fprintf(stderr,
                 "netSimTraceFile not valid, packet indices %u to %u span %u packets"
                 " for %zu entries\n",
                 first, last, count, netSim.size());
    return false;
  }
  packetCount = count;
  return true;
}

}  // namespace jbmcheck
