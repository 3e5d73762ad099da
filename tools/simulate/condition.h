// Generation of one test condition: a network model gives one delay (or a
// loss) per packet, a sender turns speech and silence into RTP packets, and a
// simple adaptive jitter buffer plays them out as the codec under test would.
// The three resulting files are a delay-and-error profile, the network
// simulator trace and the codec's JBM trace.
#pragma once

#include <cstdint>
#include <string>

namespace jbmcheck::simulate {

// How the jitter buffer of the simulated codec chooses its play-out delay.
enum class BufferMode {
  // Follows a high quantile of the recent delays with some margin and
  // hysteresis, adapting preferably in silence.
  kAdaptive,
  // Holds the delay of the first packet plus a fixed depth.
  kDeep,
  // Follows the largest of the last few delays with neither margin nor
  // hysteresis, so it keeps inserting and removing frames.
  kNervous,
};

struct ConditionSettings {
  std::uint32_t packets = 3000;
  std::uint32_t framesPerPacket = 1;
  std::uint64_t seed = 1;

  // Network: every delay is base + drift + jitter + spike, in ms.
  double baseDelayMs = 40.0;
  double jitterMs = 10.0;        // scale of the random part
  double driftMs = 10.0;         // amplitude of the slow sine drift
  double driftPeriodS = 60.0;    // its period
  double spikesPer1000 = 0.2;    // mean number of delay spikes per 1000 packets
  double spikeHeightMs = 250.0;  // largest spike height
  double lossPercent = 1.0;      // long-run share of lost packets
  double meanBurst = 1.5;        // mean length of a run of lost packets

  // Share of the time spent in silence, sent as SID updates (0: no DTX).
  double silencePercent = 0.0;

  BufferMode buffer = BufferMode::kAdaptive;
  std::int32_t targetDepthMs = 200;  // depth of the deep buffer

  // First RTP timestamp and sequence number; drawn from the seed when unset.
  bool hasTsStart = false;
  std::uint32_t tsStart = 0;
  bool hasSeqStart = false;
  std::uint16_t seqStart = 0;
};

// Payload size in bytes of the SID frames in the traces; the checker's SID
// size argument for them is 8 times that, in bits.
constexpr std::uint16_t kSidFrameBytes = 6;

// The paths of the three files of a condition in `outDir`: `outDir` as given,
// joined with the file's name.
struct ConditionFiles {
  std::string profile;
  std::string netsim;
  std::string jbm;
};
ConditionFiles conditionFiles(const std::string& outDir);

// The largest packet count for which every receive time still fits the
// signed 32-bit millisecond field of the traces.
std::uint32_t maxPacketsFor(std::uint32_t framesPerPacket);

// Writes profile.txt, netsim.txt and jbm.txt into `outDir`, which must exist.
// Writes a message to standard error and returns false on any failure; the
// final names are then left as they were.
bool writeCondition(const ConditionSettings& settings, const std::string& outDir);

}  // namespace jbmcheck::simulate
