// The stages of one run, each timed once in a process of its own: the stage
// benchmarks reuse their memory from one iteration to the next, so they do
// not see the kernel handing out fresh pages, which a real run pays for every
// list it fills. This program makes the checker's calls in the checker's order
// on one condition and prints the wall time of each stage, with the process's
// page faults and peak resident memory after it.
//
// Usage: jbmcheck-stage-times PROFILE FRAMES_PER_PACKET NETSIM SID JBM
// The plot files are written under $TMPDIR (or /tmp), not beside the trace.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation.h"
#include "input/traces.h"
#include "reference/reference_jbm.h"
#include "report/plot.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stages {
  Clock::time_point last = Clock::now();
  double total = 0.0;

  void done(const char* stage) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last).count();
    total += ms;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-34s %9.1f ms %9ld faults %9.1f MB peak\n", stage, ms, usage.ru_minflt,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    last = now;
  }
};

int fail(const char* what) {
  std::fprintf(stderr, "jbmcheck-stage-times: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jbmcheck;
  if (argc != 6) return fail("usage: PROFILE FRAMES_PER_PACKET NETSIM SID JBM");
  const auto framesPerPacket = parseFramesPerPacket(argv[2]);
  if (framesPerPacket != 1 && framesPerPacket != 2) return fail("framesPerPacket is 1 or 2");
  const char* tmp = std::getenv("TMPDIR");
  const std::string plotBase =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/jbmcheck-stage-times";

  Stages stages;
  std::vector<std::int32_t> profile;
  if (!readDelayAndErrorProfile(argv[1], profile)) return fail("profile");
  stages.done("read profile");
  std::vector<std::uint16_t> sidFrameSizes;
  if (!parseSidFrameSizes(argv[4], sidFrameSizes)) return fail("SID sizes");
  std::vector<NetSimEntry> netSim;
  if (!readNetSimTrace(argv[3], sidFrameSizes, netSim)) return fail("netSim trace");
  stages.done("read netSim trace");
  std::vector<JbmTraceEntry> jbm;
  if (!readJbmTrace(argv[5], jbm)) return fail("JBM trace");
  stages.done("read JBM trace");
  if (!validateJbmTrace(jbm)) return fail("JBM trace validation");
  stages.done("validate JBM trace");
  double inserted = 0, removed = 0, late = 0, jicoRate = 0;
  if (!calculateJicoRate(netSim, jbm, kRtpClockRate, inserted, removed, late, jicoRate)) {
    return fail("JICO rate");
  }
  stages.done("JICO rate (index and matching)");
  std::uint32_t packetCount = 0;
  if (!computePacketCount(netSim, profile.size(), framesPerPacket, packetCount)) {
    return fail("packet count");
  }
  std::vector<NetSimEntry>().swap(netSim);
  stages.done("packet count, free netSim trace");
  std::vector<double> cutDelays;
  cutDelays.reserve(jbm.size());
  collectCutDelays(jbm, cutDelays);
  stages.done("collect CuT delays");
  std::vector<JbmTraceEntry>().swap(jbm);
  stages.done("free JBM trace");
  ReferenceJbm model(kJitterWindowSize, kStepPercent, kLateLossThreshold,
                     static_cast<double>(framesPerPacket * kFrameDuration));
  model.loadProfile(std::move(profile), 0, packetCount);
  stages.done("reference model: load profile");
  std::vector<double> refDelays;
  model.computeReferenceDelays(refDelays);
  stages.done("reference model: compute");
  if (cutDelays.empty() || refDelays.empty()) return fail("a delay list is empty");
  sortDelays(cutDelays);
  sortDelays(refDelays);
  stages.done("sort both delay lists");
  double reserve = 0.0;
  calculateDelayReserve(refDelays, cutDelays, kQuantileSteps, reserve);
  stages.done("delay reserve");
  if (!writeDelayCdfPlot(plotBase, cutDelays, refDelays, "stage times", kDelayMargin, {})) {
    return fail("plot files");
  }
  stages.done("plot files");
  std::remove((plotBase + ".gnuplot.csv").c_str());
  std::remove((plotBase + ".gnuplot.txt").c_str());
  std::printf("%-34s %9.1f ms (reserve %.1f, JICO rate %f)\n", "total", stages.total, reserve,
              jicoRate);
  return 0;
}
