#include "tools/simulate/condition.h"

#include <cstdint>
#include <limits>
#include <string>

#include "tools/simulate/jitter_buffer.h"
#include "tools/simulate/network_model.h"
#include "tools/simulate/random.h"
#include "tools/simulate/talker.h"
#include "tools/simulate/text_writer.h"
#include "tools/simulate/timing.h"

namespace jbmcheck::simulate {
namespace {

// Payload size in bytes of a mid-rate speech frame; the SID frames are
// kSidFrameBytes, the size the checker is told.
constexpr std::uint16_t kSpeechFrameBytes = 33;

// In silence the encoder sends a SID update on the first frame and then on
// every 8th frame; the frames in between are not sent at all.
constexpr std::uint32_t kSidInterval = 8;

void writeNetSimLine(TextWriter& out, std::uint32_t slot, std::uint16_t seq, std::uint32_t ts,
                     std::int32_t rcvMs, std::uint16_t bytes) {
  out.putUnsigned(slot);
  out.putChar(';');
  out.putUnsigned(seq);
  out.putChar(';');
  out.putUnsigned(ts);
  out.putChar(';');
  out.putSigned(rcvMs);
  out.putChar(';');
  out.putUnsigned(bytes);
  out.putChar('\n');
}

}  // namespace

std::uint32_t maxPacketsFor(std::uint32_t framesPerPacket) {
  const std::int64_t packetMs = kFrameMs * framesPerPacket;
  return static_cast<std::uint32_t>((std::numeric_limits<std::int32_t>::max() - kMaxDelayMs) /
                                    packetMs);
}

ConditionFiles conditionFiles(const std::string& outDir) {
  return {outDir + "/profile.txt", outDir + "/netsim.txt", outDir + "/jbm.txt"};
}

bool writeCondition(const ConditionSettings& settings, const std::string& outDir) {
  const ConditionFiles files = conditionFiles(outDir);
  TextWriter profile;
  TextWriter netSim;
  TextWriter jbm;
  if (!profile.open(files.profile) || !netSim.open(files.netsim) || !jbm.open(files.jbm)) {
    return false;
  }
  netSim.putText("# index;rtpSeqNo;rtpTs;rcvTime;frameSize\n");
  jbm.putText("# rtpSeqNo;rtpTs;rcvTime;playTime;frameType\n");

  Random startRandom(streamSeed(settings.seed, kStartStream));
  const auto drawnTs = static_cast<std::uint32_t>(startRandom.bits() >> 32);
  const auto drawnSeq = static_cast<std::uint16_t>(startRandom.bits() >> 48);
  const auto phaseUs = static_cast<std::int64_t>(startRandom.bits() % kFrameUs);
  const std::uint32_t tsStart = settings.hasTsStart ? settings.tsStart : drawnTs;
  std::uint16_t seq = settings.hasSeqStart ? settings.seqStart : drawnSeq;

  const std::uint32_t fpp = settings.framesPerPacket;
  const std::int64_t packetMs = kFrameMs * fpp;
  NetworkModel network(settings);
  Talker talker(settings);
  JitterBuffer buffer(tuningFor(settings), settings.packets * fpp - 1, tsStart, phaseUs, jbm);

  bool silentBefore = false;
  std::uint32_t silenceStartSlot = 0;
  for (std::uint32_t packet = 0; packet < settings.packets; ++packet) {
    const NetworkSample sample = network.next(packet);
    profile.putSigned(sample.lost ? -1 : sample.delayMs);
    profile.putChar('\n');

    const std::uint32_t firstSlot = packet * fpp;
    const bool speech = talker.nextIsSpeech(packet);
    if (!speech && !silentBefore) {
      silenceStartSlot = firstSlot;
    }
    silentBefore = !speech;
    std::uint32_t frameCount = fpp;
    if (!speech) {
      frameCount = (firstSlot - silenceStartSlot) % kSidInterval == 0 ? 1 : 0;
    }

    const std::int64_t sendMs = packetMs * packet;
    if (frameCount != 0) {
      const auto rcvMs = static_cast<std::int32_t>(sample.lost ? -1 : sendMs + sample.delayMs);
      for (std::uint32_t j = 0; j < frameCount; ++j) {
        const std::uint32_t slot = firstSlot + j;
        writeNetSimLine(netSim, slot, seq, tsStart + slot * kTsPerFrame, rcvMs,
                        speech ? kSpeechFrameBytes : kSidFrameBytes);
      }
      if (!sample.lost) {
        Arrival arrival;
        arrival.rcvMs = rcvMs;
        arrival.firstSlot = firstSlot;
        arrival.seq = seq;
        arrival.frameCount = static_cast<std::uint8_t>(frameCount);
        arrival.kind = speech ? FrameKind::kSpeech : FrameKind::kSid;
        buffer.receive(arrival);
      }
      ++seq;
    }
    // Nothing sent later can arrive before the next packet is sent.
    buffer.playUntil((sendMs + packetMs) * kMicrosPerMs);
  }
  buffer.playToEnd();

  // All three files are complete under their temporary names before the
  // first one replaces an earlier condition, so a write failure leaves the
  // folder as it was.
  if (!profile.finish() || !netSim.finish() || !jbm.finish()) {
    return false;
  }
  return profile.publish() && netSim.publish() && jbm.publish();
}

}  // namespace jbmcheck::simulate
