#include "tools/simulate/talker.h"

#include <cstdint>

#include "tools/simulate/condition.h"
#include "tools/simulate/random.h"
#include "tools/simulate/timing.h"

namespace jbmcheck::simulate {
namespace {

// Mean length of one talk spurt plus the silence after it.
constexpr double kTalkCycleMs = 6000.0;

// The first and last packets always carry speech, so the trace starts and
// ends with a full packet and its index range covers every packet.
constexpr std::uint32_t kLeadInPackets = 50;
constexpr std::uint32_t kLeadOutPackets = 10;

}  // namespace

Talker::Talker(const ConditionSettings& s)
    : packets_(s.packets), random_(streamSeed(s.seed, kTalkStream)) {
  const double packetMs = static_cast<double>(kFrameMs) * s.framesPerPacket;
  const double silenceMs = kTalkCycleMs * s.silencePercent / 100.0;
  const double speechMs = kTalkCycleMs - silenceMs;
  enabled_ = s.silencePercent > 0.0;
  toSilence_ = speechMs <= packetMs ? 1.0 : packetMs / speechMs;
  toSpeech_ = silenceMs <= packetMs ? 1.0 : packetMs / silenceMs;
}

bool Talker::nextIsSpeech(std::uint32_t packet) {
  if (!enabled_ || packet < kLeadInPackets || packet + kLeadOutPackets >= packets_) {
    silent_ = false;
    return true;
  }
  silent_ = silent_ ? !random_.chance(toSpeech_) : random_.chance(toSilence_);
  return !silent_;
}

}  // namespace jbmcheck::simulate
