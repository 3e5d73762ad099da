// A whole run of the checker on one condition made from the input:
//
//   byte 0      framesPerPacket (bit 0: 1 or 2), the SID argument (bits 1-3,
//               a table below, one entry naming a SID file) and the option
//               word (bits 4-5: none, "-v", or another word)
//   the rest    the profile, the netSim trace, the JBM trace and the SID file,
//               separated by "@@"; missing parts are empty files
//
// Besides what the sanitizers see, the run must end with a status of -1, 0 or
// 1, leave both plot files (the data file with its 1000 rows) exactly when it
// ends with 0 or 1, and leave no other file behind. On conditions small enough
// for it, the status and the numbers of the result line are compared with the
// evaluation and the reference model computed the plain way (the yardsticks
// of the tests), over the inputs as the checker's readers give them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "evaluation/evaluation.h"
#include "fuzz/fuzz_support.h"
#include "input/traces.h"
#include "input/whole_file.h"
#include "reference/reference_jbm.h"
#include "testing/straightforward_evaluation.h"
#include "testing/straightforward_reference_jbm.h"

namespace {

constexpr std::string_view kSeparator = "@@";
constexpr std::size_t kParts = 4;
constexpr std::size_t kPlotRows = 1000;

constexpr std::string_view kProfileName = "profile.txt";
constexpr std::string_view kNetSimName = "netsim.txt";
constexpr std::string_view kJbmName = "jbm.txt";
constexpr std::string_view kSidName = "sid.txt";
constexpr std::string_view kDataName = "jbm.txt.delayCdfPlot.gnuplot.csv";
constexpr std::string_view kScriptName = "jbm.txt.delayCdfPlot.gnuplot.txt";
constexpr std::string_view kStdoutName = "stdout.txt";

// The plain evaluation scans the netSim list once per frame, which for the
// largest inputs (some 6000 short lines) would slow the target tenfold.
constexpr std::size_t kMaxComparedEntries = 1500;
// The plain reference model lowers the depths one sweep over the packets per
// packet duration of the largest depth, which grows with the packet count.
constexpr std::uint64_t kMaxComparedPackets = 3000;

// nullptr: the SID file of the input.
constexpr const char* kSidArguments[] = {"48", "48", "8", "56", "16", "40", "12", nullptr};
constexpr const char* kOptionWords[] = {nullptr, "-v", "-x", "-v"};

bool fileExists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path) {
  std::string content;
  jbmcheck::readWholeFile(path, content);
  return content;
}

std::size_t countLines(std::string_view text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Runs the checker with its standard output going to `stdoutPath`.
int runCapturingStdout(const std::vector<const char*>& argv, const std::string& stdoutPath) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int capture = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || capture < 0 || dup2(capture, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "fuzz harness: cannot capture standard output\n");
    std::abort();
  }
  close(capture);
  const int status = jbmcheck::runJbmCheck(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return status;
}

// What the run gives, computed the plain way: the exit status and, for 0 and
// 1, the last three fields of the result line. Returns false when the
// condition is too large to compare.
bool plainOutcome(const std::string& profilePath, std::uint32_t framesPerPacket,
                  const std::string& netSimPath, const std::string& sid, const std::string& jbmPath,
                  int& status, std::string& resultTail) {
  using namespace jbmcheck;
  status = -1;
  std::vector<std::int32_t> profile;
  if (!readDelayAndErrorProfile(profilePath, profile)) return true;
  std::vector<std::uint16_t> sidFrameSizes;
  if (!parseSidFrameSizes(sid, sidFrameSizes)) return true;
  std::vector<NetSimEntry> netSim;
  if (!readNetSimTrace(netSimPath, sidFrameSizes, netSim)) return true;
  std::vector<JbmTraceEntry> jbm;
  if (!readJbmTrace(jbmPath, jbm)) return true;
  if (!validateJbmTrace(jbm)) return true;
  if (netSim.size() > kMaxComparedEntries || jbm.size() > kMaxComparedEntries) return false;

  double inserted = 0.0;
  double removed = 0.0;
  double late = 0.0;
  double jicoRate = 0.0;
  if (!straightforward::calculateJicoRate(netSim, jbm, kRtpClockRate, inserted, removed, late,
                                          jicoRate)) {
    return true;
  }
  std::vector<double> cutDelays;
  for (const JbmTraceEntry& entry : jbm) {
    if (entry.playTime >= 0 && entry.rcvTime >= 0) {
      cutDelays.push_back(entry.playTime - static_cast<double>(entry.rcvTime) + 0.0);
    }
  }
  std::uint32_t packetCount = 0;
  if (!computePacketCount(netSim, profile.size(), framesPerPacket, packetCount)) return true;
  if (packetCount > kMaxComparedPackets) return false;

  StraightforwardReferenceJbm reference(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                                        static_cast<double>(framesPerPacket * kFrameDuration));
  reference.loadProfile(profile, 0, packetCount);
  std::vector<double> refDelays;
  reference.computeReferenceDelays(refDelays);
  if (cutDelays.empty() || refDelays.empty()) return true;
  double reserve = 0.0;
  straightforward::calculateDelayReserve(refDelays, cutDelays, kQuantileSteps, reserve);

  const bool passed = reserve >= 0.0 && jicoRate <= 1.0;
  status = passed ? 0 : 1;
  std::vector<char> tail(static_cast<std::size_t>(
      std::snprintf(nullptr, 0, "%.1f;%f;%d\n", reserve, jicoRate, passed ? 1 : 0) + 1));
  std::snprintf(tail.data(), tail.size(), "%.1f;%f;%d\n", reserve, jicoRate, passed ? 1 : 0);
  resultTail = tail.data();
  return true;
}

// The part of the result line (the last line of the output) after its third
// ';': the file names before it hold no ';' here.
std::string_view resultLineTail(std::string_view output) {
  if (output.empty() || output.back() != '\n') return {};
  const std::size_t lineStart = output.rfind('\n', output.size() - 2);
  std::string_view line = output.substr(lineStart == output.npos ? 0 : lineStart + 1);
  for (int k = 0; k < 3; ++k) {
    const std::size_t separator = line.find(';');
    if (separator == line.npos) return {};
    line.remove_prefix(separator + 1);
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jbmcheck::fuzz;
  if (size == 0) return 0;
  const EmptyOnExit cleanup;
  const ScratchFolder& folder = ScratchFolder::get();

  const std::uint8_t control = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view parts[kParts];
  std::size_t start = 0;
  for (std::size_t k = 0; k < kParts && start <= rest.size(); ++k) {
    const std::size_t separator = k + 1 < kParts ? rest.find(kSeparator, start) : rest.npos;
    const std::size_t end = separator == rest.npos ? rest.size() : separator;
    parts[k] = rest.substr(start, end - start);
    start = end + kSeparator.size();
  }

  const std::string profile = folder.write(kProfileName, parts[0]);
  const std::string netSim = folder.write(kNetSimName, parts[1]);
  const std::string jbm = folder.write(kJbmName, parts[2]);
  const std::string sidFile = folder.write(kSidName, parts[3]);

  const std::uint32_t framesPerPacket = (control & 1) != 0 ? 2 : 1;
  const char* sid = kSidArguments[(control >> 1) & 7];
  if (sid == nullptr) sid = sidFile.c_str();
  const char* const option = kOptionWords[(control >> 4) & 3];

  std::vector<const char*> argv = {"jbmcheck"};
  if (option != nullptr) argv.push_back(option);
  argv.insert(argv.end(), {profile.c_str(), framesPerPacket == 2 ? "2" : "1", netSim.c_str(), sid,
                           jbm.c_str()});
  const int status = runCapturingStdout(argv, folder.path(kStdoutName));
  const std::string output = readFile(folder.path(kStdoutName));

  JBMCHECK_FUZZ_CHECK(status == -1 || status == 0 || status == 1);
  const bool dataWritten = fileExists(folder.path(kDataName));
  const bool scriptWritten = fileExists(folder.path(kScriptName));
  if (status >= 0) {
    JBMCHECK_FUZZ_CHECK(dataWritten && scriptWritten);
    JBMCHECK_FUZZ_CHECK(countLines(readFile(folder.path(kDataName))) == kPlotRows);
  } else {
    // Every failure comes before the plot step here (its folder is writable),
    // and an error prints nothing on standard output.
    JBMCHECK_FUZZ_CHECK(!dataWritten && !scriptWritten);
    JBMCHECK_FUZZ_CHECK(output.empty());
  }

  int expectedStatus = -1;
  std::string expectedTail;
  if (plainOutcome(profile, framesPerPacket, netSim, sid, jbm, expectedStatus, expectedTail)) {
    JBMCHECK_FUZZ_CHECK(status == expectedStatus);
    if (status >= 0) JBMCHECK_FUZZ_CHECK(resultLineTail(output) == expectedTail);
  }

  constexpr std::string_view kExpectedFiles[] = {kProfileName, kNetSimName, kJbmName,   kSidName,
                                                 kDataName,    kScriptName, kStdoutName};
  JBMCHECK_FUZZ_CHECK(folder.countOthers(kExpectedFiles) == 0);
  return 0;
}
