#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/numbers.h"
#include "input/traces.h"

namespace jbmcheck {

namespace {

void reportFailure(const char* what, const std::string& argument) {
  std::fprintf(stderr, "%s%s\n", what, argument.c_str());
  std::fflush(stderr);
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
  (void)verbose;
  (void)plotBaseName;

  if (framesPerPacket != 1 && framesPerPacket != 2) {
    std::fprintf(stderr, "Unexpected framesPerPacket: %u\n", framesPerPacket);
    std::fflush(stderr);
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

  std::fputs("The inputs are valid, but the evaluation is not built yet: no verdict\n", stderr);
  return -1;
}

}  // namespace jbmcheck
