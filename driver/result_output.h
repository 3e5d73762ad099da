// The last phase of a run: the verdicts, the plot files and the result line.
// Internal to the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbmcheck {

// What the evaluation of one condition gave, and the arguments the output
// names.
struct RunOutcome {
  bool verbose = false;
  std::string delayAndErrorProfile;
  std::uint32_t framesPerPacket = 0;
  std::string jbmTraceFile;
  std::string plotBaseName;
  std::vector<std::string> inputPaths;  // no plot file may be one of them
  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  double jicoRate = 0.0;
  std::vector<double> cutDelays;  // ascending
  std::vector<double> refDelays;  // ascending
  double reserve = 0.0;
};

// Writes the plot files, then (only when they are written) the verbose block
// and the result line. Returns the exit status: 0 when both criteria pass, 1
// when one fails, -1 when the plot files or the result could not be written.
int writeVerdictAndResult(const RunOutcome& outcome);

}  // namespace jbmcheck
