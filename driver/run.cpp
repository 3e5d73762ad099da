#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver/result_output.h"
#include "evaluation/evaluation.h"
#include "input/traces.h"
#include "reference/reference_jbm.h"
#include "report/plot.h"

namespace jbmcheck {

namespace {

void reportFailure(const char* what, const std::string& argument) {
  std::fprintf(stderr, "%s%s\n", what, argument.c_str());
}

void printUsage(const char* programName) {
  std::fprintf(stderr,
               "Usage: %s [-v] <delayAndErrorProfile> <framesPerPacket>"
               " <netSimTraceFile> <sidSize(FileName)> <jbmTraceFile>\n"
               "  Return values: error < 0, PR passed = 0, PR not passed = 1\n",
               programName);
}

struct Arguments {
  bool verbose = false;
  std::string delayAndErrorProfile;
  std::uint32_t framesPerPacket = 0;
  std::string netSimTraceFile;
  std::string sidSizeFileName;
  std::string jbmTraceFile;
};

// Takes the command line apart. Returns false, with a message, when it is
// not one the run can start from; no input has been opened then.
bool parseArguments(int argc, const char* const* argv, Arguments& args) {
  if (argc != 6 && argc != 7) {
    printUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    return false;
  }
  int next = 1;
  if (argc == 7) args.verbose = std::string(argv[next++]) == "-v";
  args.delayAndErrorProfile = argv[next++];
  args.framesPerPacket = parseFramesPerPacket(argv[next++]);
  args.netSimTraceFile = argv[next++];
  args.sidSizeFileName = argv[next++];
  args.jbmTraceFile = argv[next++];
  if (args.framesPerPacket != 1 && args.framesPerPacket != 2) {
    std::fprintf(stderr, "Unexpected framesPerPacket: %u\n", args.framesPerPacket);
    return false;
  }
  // The profile's name is the first field of the result line: a line end in
  // it would split that line, and let a file name forge a whole result.
  if (args.delayAndErrorProfile.find_first_of("\r\n") != std::string::npos) {
    std::fputs("delayAndErrorProfile not valid, its name holds a line end\n", stderr);
    reportFailure("Failed to parse delayAndErrorProfile: ", args.delayAndErrorProfile);
    return false;
  }
  return true;
}

}  // namespace

int runJbmCheck(int argc, const char* const* argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) return -1;

  std::vector<std::int32_t> profile;
  if (!readDelayAndErrorProfile(args.delayAndErrorProfile, profile)) {
    reportFailure("Failed to parse delayAndErrorProfile: ", args.delayAndErrorProfile);
    return -1;
  }
  std::vector<std::uint16_t> sidFrameSizes;
  if (!parseSidFrameSizes(args.sidSizeFileName, sidFrameSizes)) {
    reportFailure("Failed to parse the SID frame size(s): ", args.sidSizeFileName);
    return -1;
  }
  std::vector<NetSimEntry> netSim;
  if (!readNetSimTrace(args.netSimTraceFile, sidFrameSizes, netSim)) {
    reportFailure("Failed to parse netSimTraceFile: ", args.netSimTraceFile);
    return -1;
  }
  std::vector<JbmTraceEntry> jbm;
  if (!readJbmTrace(args.jbmTraceFile, jbm)) {
    reportFailure("Failed to parse jbmTraceFile: ", args.jbmTraceFile);
    return -1;
  }
  if (!validateJbmTrace(jbm)) {
    reportFailure("Failed to validate jbmTraceFile: ", args.jbmTraceFile);
    return -1;
  }

  RunOutcome outcome;
  if (!calculateJicoRate(netSim, jbm, kRtpClockRate, outcome.inserted, outcome.removed,
                         outcome.late, outcome.jicoRate)) {
    reportFailure("Failed to calculate the JICO rate from the CuT JBM trace: ", args.jbmTraceFile);
    return -1;
  }
  // Each list goes as soon as the run is done with it, before the next one
  // is made: the netSim list once the packet count is known, the JBM trace
  // once the CuT delays are out of it, the profile into the model.
  std::uint32_t packetCount = 0;
  if (!computePacketCount(netSim, profile.size(), args.framesPerPacket, packetCount)) {
    reportFailure("Failed to parse netSimTraceFile: ", args.netSimTraceFile);
    return -1;
  }
  std::vector<NetSimEntry>().swap(netSim);
  // At most one CuT delay per frame: reserved, the list is never copied while
  // it grows, and the part no frame fills is never touched.
  outcome.cutDelays.reserve(jbm.size());
  collectCutDelays(jbm, outcome.cutDelays);
  std::vector<JbmTraceEntry>().swap(jbm);

  ReferenceJbm referenceJbm(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                            static_cast<double>(args.framesPerPacket * kFrameDuration));
  referenceJbm.loadProfile(std::move(profile), 0, packetCount);  // the model's delays now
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
  calculateDelayReserve(outcome.refDelays, outcome.cutDelays, kQuantileSteps, outcome.reserve);

  // The plot files are complete on disk before anything goes to standard
  // output; a failed plot step has printed its own message, if any.
  const Verdicts verdicts = judgeCriteria(outcome.reserve, outcome.jicoRate);
  if (!writeDelayCdfPlot(args.jbmTraceFile + ".delayCdfPlot", outcome.cutDelays, outcome.refDelays,
                         plotTitle(verdicts, outcome.reserve, outcome.jicoRate), kDelayMargin,
                         {args.delayAndErrorProfile, args.netSimTraceFile, args.sidSizeFileName,
                          args.jbmTraceFile})) {
    return -1;
  }

  outcome.verbose = args.verbose;
  outcome.delayAndErrorProfile = args.delayAndErrorProfile;
  outcome.framesPerPacket = args.framesPerPacket;
  outcome.jbmTraceFile = args.jbmTraceFile;
  return printResult(outcome, verdicts);
}

}  // namespace jbmcheck
