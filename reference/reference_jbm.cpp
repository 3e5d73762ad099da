#include "reference/reference_jbm.h"

namespace jbmcheck {

ReferenceJbm::ReferenceJbm(std::int32_t jitterWindowSize, std::uint32_t stepPercent,
                           double lateLossThreshold, double packetDuration)
    : jitterWindowSize_(jitterWindowSize),
      lateLossThreshold_(lateLossThreshold),
      packetDuration_(packetDuration),
      maxTargetStep_(static_cast<std::uint32_t>(packetDuration * stepPercent / 100)),
      delayWindowSize_(50) {}

void ReferenceJbm::loadProfile(const std::vector<std::int32_t>&, std::uint32_t, std::uint32_t) {}

bool ReferenceJbm::computeReferenceDelays(std::vector<double>&) { return true; }

}  // namespace jbmcheck
