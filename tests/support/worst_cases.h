// The hardest inputs we know for the evaluation's searches, shared by the
// tests that check they finish and the benchmark that times them.
#pragma once

#include <cstdint>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::testing_support {

// A netSim list in descending index order, every key twice (the first copy
// must win), and a JBM trace that plays its frames in ascending order: every
// frame misses the position after its predecessor's match, and every count of
// packets between two frames spans the list's whole order.
inline void buildWorstMatchingCondition(std::uint32_t packets, std::vector<NetSimEntry>& netSim,
                                        std::vector<JbmTraceEntry>& jbm) {
  netSim.clear();
  jbm.clear();
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    for (std::uint32_t p = packets; p-- > 0;) {
      NetSimEntry e;
      e.index = p + copy;
      e.rtpSeqNo = static_cast<std::uint16_t>(p);
      e.rtpTs = p * 20;
      e.rcvTime = static_cast<std::int32_t>(p * 20 + 40 + p % 7);
      e.frameSize = p % 50 == 0 ? 6 : 33;
      e.isSid = e.frameSize == 6;
      netSim.push_back(e);
    }
  }
  for (std::uint32_t p = 0; p < packets; ++p) {
    JbmTraceEntry e;
    e.lineNo = static_cast<std::int32_t>(p + 1);
    e.rtpSeqNo = p;
    e.rtpTs = static_cast<std::int64_t>(p) * 20;
    e.rcvTime = static_cast<std::int32_t>(p * 20 + 40 + p % 7);
    // Offsets that grow by two frames twice, then shrink by four.
    e.playTime = static_cast<double>(p) * 20 + 200 + (p % 3) * 40.0;
    jbm.push_back(e);
  }
}

// Delays that swing between the 32-bit limits: depths near 2^32 ms, which
// the pass-by-pass lowering would lower 20 ms at a time.
inline std::vector<std::int32_t> worstLoweringProfile(std::uint32_t packets) {
  std::vector<std::int32_t> profile;
  for (std::uint32_t p = 0; p < packets; ++p) {
    profile.push_back(p % 97 == 0 ? INT32_MAX - static_cast<std::int32_t>(p % 1000)
                                  : INT32_MIN + static_cast<std::int32_t>(p % 1013));
  }
  return profile;
}

}  // namespace jbmcheck::testing_support
