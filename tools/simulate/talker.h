// The talker of the condition generator: talk spurts and silence periods with
// geometrically distributed lengths, decided per packet.
#pragma once

#include <cstdint>

#include "tools/simulate/condition.h"
#include "tools/simulate/random.h"

namespace jbmcheck::simulate {

class Talker {
 public:
  explicit Talker(const ConditionSettings& s);

  // Whether the packet carries speech rather than silence; always true without
  // DTX and for the first and last packets. REQUIRES: called once for every
  // packet in order, `packet` counting from 0.
  bool nextIsSpeech(std::uint32_t packet);

 private:
  std::uint32_t packets_;
  Random random_;
  bool enabled_ = false;
  double toSilence_ = 0.0;
  double toSpeech_ = 1.0;
  bool silent_ = false;
};

}  // namespace jbmcheck::simulate
