#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/result_output.h"
#include "evaluation/evaluation.h"
#include "input/numbers.h"
#include "input/traces.h"
#include "reference/reference_jbm.h"

namespace jbmcheck {

namespace {

void reportFailure(const char* what, const std::string& argument) {
  std::fprintf(stderr, "%s%s\n", what, argument.c_str());
  std::fflush(stderr);
}

constexpr std::uint32_t kRtpClockRate = 1000;
constexpr std::uint32_t kQuantileSteps = 1000;
constexpr std::int32_t kJitterWindowSize = 200;
constexpr std::uint32_t kStepPercent = 20;
constexpr double kLateLossThreshold = 0.5;
constexpr std::uint32_t kFrameDuration = 20;  // ms

// A packet count is plausible up to this many packets per netSim entry. In
// discontinuous transmission a silence of 8 frames sends one SID frame, so a
// trace of long silences spans several packets per entry; far more than that,
// from a trace of a few lines, would only make the model allocate for packets
// that no input describes.
constexpr std::uint64_t kMaxPacketsPerNetSimEntry = 16;

// The number of packets the reference model runs over: the span of packet
// numbers from the first to the last netSim entry, in packets. A span that
// runs backwards or beyond 32 bits has no meaning. A span larger than both
// the profile and kMaxPacketsPerNetSimEntry times the trace is refused too:
// the model's memory then stays proportional to the inputs.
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

void printUsage(const char* programName) {
  std::fprintf(stderr,
               "Usage: %s [-v] <delayAndErrorProfile> <framesPerPacket>"
               " <netSimTraceFile> <sidSize(FileName)> <jbmTraceFile>\n"
               "  Return values: error < 0, PR passed = 0, PR not passed = 1\n",
               programName);
  std::fflush(stderr);
}

}  // namespace

int runJbmCheck(int argc, const char* const* argv) {
  if (argc != 6 && argc != 7) {
    printUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    return -1;
  }
  int next = 1;
  bool verbose = false;
  if (argc == 7) {
    verbose = std::string(argv[next++]) == "-v";
  }
  const std::string delayAndErrorProfile = argv[next++];
  const auto framesPerPacket = static_cast<std::uint32_t>(parseSigned32(argv[next++]));
  const std::string netSimTraceFile = argv[next++];
  const std::string sidSizeFileName = argv[next++];
  const std::string jbmTraceFile = argv[next++];
  const std::string plotBaseName = jbmTraceFile + ".delayCdfPlot";

  if (framesPerPacket != 1 && framesPerPacket != 2) {
    std::fprintf(stderr, "Unexpected framesPerPacket: %u\n", framesPerPacket);
    std::fflush(stderr);
    return -1;
  }

  // The profile's name is the first field of the result line: a line end in
  // it would split that line, and let a file name forge a whole result.
  if (delayAndErrorProfile.find_first_of("\r\n") != std::string::npos) {
    std::fputs("delayAndErrorProfile not valid, its name holds a line end\n", stderr);
    reportFailure("Failed to parse delayAndErrorProfile: ", delayAndErrorProfile);
    return -1;
  }
  std::vector<std::int32_t> profile;
  if (!readDelayAndErrorProfile(delayAndErrorProfile, profile)) {
    reportFailure("Failed to parse delayAndErrorProfile: ", delayAndErrorProfile);
    return -1;
  }
  std::vector<std::uint16_t> sidFrameSizes;
  if (!parseSidFrameSizes(sidSizeFileName, sidFrameSizes)) {
    reportFailure("Failed to parse the SID frame size(s): ", sidSizeFileName);
    return -1;
  }
  std::vector<NetSimEntry> netSim;
  if (!readNetSimTrace(netSimTraceFile, sidFrameSizes, netSim)) {
    reportFailure("Failed to parse netSimTraceFile: ", netSimTraceFile);
    return -1;
  }
  std::vector<JbmTraceEntry> jbm;
  if (!readJbmTrace(jbmTraceFile, jbm)) {
    reportFailure("Failed to parse jbmTraceFile: ", jbmTraceFile);
    return -1;
  }
  if (!validateJbmTrace(jbm)) {
    reportFailure("Failed to validate jbmTraceFile: ", jbmTraceFile);
    return -1;
  }

  RunOutcome outcome;
  if (!calculateJicoRate(netSim, jbm, kRtpClockRate, outcome.inserted, outcome.removed,
                         outcome.late, outcome.jicoRate)) {
    reportFailure("Failed to calculate the JICO rate from the CuT JBM trace: ", jbmTraceFile);
    return -1;
  }
  collectCutDelays(jbm, outcome.cutDelays);
  // The JBM trace has given all it is read for; its memory goes before the
  // reference model takes its own.
  std::vector<JbmTraceEntry>().swap(jbm);

  std::uint32_t packetCount = 0;
  if (!computePacketCount(netSim, profile.size(), framesPerPacket, packetCount)) {
    reportFailure("Failed to parse netSimTraceFile: ", netSimTraceFile);
    return -1;
  }
  std::vector<NetSimEntry>().swap(netSim);  // not needed after the packet count
  ReferenceJbm referenceJbm(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                            static_cast<double>(framesPerPacket * kFrameDuration));
  referenceJbm.loadProfile(profile, 0, packetCount);
  std::vector<std::int32_t>().swap(profile);  // the model holds its own delays now
  referenceJbm.computeReferenceDelays(outcome.refDelays);

  // The reserve and the plot need a value in each list.
  if (outcome.cutDelays.empty()) {
    std::fputs("Failed to calculate the delay reserve: no frame was received and played\n", stderr);
    return -1;
  }
  if (outcome.refDelays.empty()) {
    std::fputs("Failed to calculate the delay reserve: the netSim trace spans no whole packet\n",
               stderr);
    return -1;
  }
  // The reserve, the plot and the statistics all read the lists in ascending
  // order, and only the order of the run's lists is ever printed from: one
  // sorting of each, in place, serves all three.
  sortDelays(outcome.cutDelays);
  sortDelays(outcome.refDelays);
  calculateDelayReserveSorted(outcome.refDelays, outcome.cutDelays, kQuantileSteps,
                              outcome.reserve);

  outcome.verbose = verbose;
  outcome.delayAndErrorProfile = delayAndErrorProfile;
  outcome.framesPerPacket = framesPerPacket;
  outcome.jbmTraceFile = jbmTraceFile;
  outcome.plotBaseName = plotBaseName;
  outcome.inputPaths = {delayAndErrorProfile, netSimTraceFile, sidSizeFileName, jbmTraceFile};
  return writeVerdictAndResult(outcome);
}

}  // namespace jbmcheck
