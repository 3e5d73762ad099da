#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver/evaluate_condition.h"
#include "driver/result_output.h"
#include "evaluation/evaluation.h"
#include "input/traces.h"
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

// The driver's line for a refused condition, which names the input by its
// argument as typed; the step's own message, if any, came before it.
void reportEvaluationFailure(EvaluationFailure failure, const Arguments& args) {
  switch (failure) {
    case EvaluationFailure::none:
      return;
    case EvaluationFailure::profile:
      return reportFailure("Failed to parse delayAndErrorProfile: ", args.delayAndErrorProfile);
    case EvaluationFailure::sidFrameSizes:
      return reportFailure("Failed to parse the SID frame size(s): ", args.sidSizeFileName);
    case EvaluationFailure::netSimTrace:
    case EvaluationFailure::packetCount:
      return reportFailure("Failed to parse netSimTraceFile: ", args.netSimTraceFile);
    case EvaluationFailure::jbmTrace:
      return reportFailure("Failed to parse jbmTraceFile: ", args.jbmTraceFile);
    case EvaluationFailure::jbmValidation:
      return reportFailure("Failed to validate jbmTraceFile: ", args.jbmTraceFile);
    case EvaluationFailure::jicoRate:
      return reportFailure("Failed to calculate the JICO rate from the CuT JBM trace: ",
                           args.jbmTraceFile);
    case EvaluationFailure::noCutDelay:
      std::fputs("Failed to calculate the delay reserve: no frame was received and played\n",
                 stderr);
      return;
    case EvaluationFailure::noReferenceDelay:
      std::fputs("Failed to calculate the delay reserve: the netSim trace spans no whole packet\n",
                 stderr);
      return;
  }
}

}  // namespace

int runJbmCheck(int argc, const char* const* argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) return -1;

  const ConditionArguments condition{args.delayAndErrorProfile, args.framesPerPacket,
                                     args.netSimTraceFile, args.sidSizeFileName, args.jbmTraceFile};
  ConditionEvaluation evaluation;
  const EvaluationFailure failure = evaluateCondition(condition, evaluation, nullptr);
  if (failure != EvaluationFailure::none) {
    reportEvaluationFailure(failure, args);
    return -1;
  }

  // The plot files are complete on disk before anything goes to standard
  // output; a failed plot step has printed its own message, if any.
  const Verdicts verdicts = judgeCriteria(evaluation.reserve, evaluation.jicoRate);
  if (!writeDelayCdfPlot(args.jbmTraceFile + ".delayCdfPlot", evaluation.cutDelays,
                         evaluation.refDelays,
                         plotTitle(verdicts, evaluation.reserve, evaluation.jicoRate), kDelayMargin,
                         {args.delayAndErrorProfile, args.netSimTraceFile, args.sidSizeFileName,
                          args.jbmTraceFile})) {
    return -1;
  }

  RunOutcome outcome;
  outcome.verbose = args.verbose;
  outcome.delayAndErrorProfile = args.delayAndErrorProfile;
  outcome.framesPerPacket = args.framesPerPacket;
  outcome.jbmTraceFile = args.jbmTraceFile;
  outcome.evaluation = std::move(evaluation);
  return printResult(outcome, verdicts);
}

}  // namespace jbmcheck
