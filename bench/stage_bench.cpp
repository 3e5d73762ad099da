// Each stage of a run on generated conditions of 10^4, 10^5 and 10^6 packets.
// The readers report bytes per second, the other stages items (packets or
// frames) per second. The conditions are written once per size into a
// scratch folder and kept for the whole benchmark run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "input/traces.h"
#include "reference/reference_jbm.h"
#include "report/plot.h"
#include "testing/worst_cases.h"
#include "tools/simulate/condition.h"

namespace {

using namespace jbmcheck;

// One generated condition, kept both as files and as parsed lists: the reader benchmarks go back
// to the files in `dir`, while the later stages take the lists, so that no reading enters their
// times.
struct Condition {
  std::string dir;
  std::vector<std::int32_t> profile;
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;  // validated
  // File sizes in bytes; a reader benchmark multiplies its own by the iteration count to get its
  // throughput.
  std::uintmax_t profileBytes = 0, netSimBytes = 0, jbmBytes = 0;
};

// Builds a condition on the first call for a size and returns the stored one after that. The
// reference stays valid when other sizes are added, because a std::map does not move its elements.
// The first call writes, reads and validates whole files, so a benchmark must make it before its
// timed loop.
const Condition& conditionOf(std::uint32_t packets) {
  static std::map<std::uint32_t, Condition> conditions;
  auto found = conditions.find(packets);
  if (found != conditions.end()) return found->second;
  // This inserts an empty entry that is then filled in place. Each failure of a generator, reader
  // or validation call below aborts, so a later lookup cannot find it half filled.
  Condition& c = conditions[packets];
  // The packet count is part of the folder's name, so the sizes do not overwrite each other: 10000
  // packets go to jbmcheck_bench_10000.
  c.dir = (std::filesystem::temp_directory_path() / ("jbmcheck_bench_" + std::to_string(packets)))
              .string();
  std::filesystem::create_directories(c.dir);
  simulate::ConditionSettings settings;
  settings.packets = packets;
  settings.seed = 42;
  if (!simulate::writeCondition(settings, c.dir)) std::abort();
  const std::vector<std::uint16_t> sid = {6};
  // The validation comes last because it needs the list that was just read. The benchmarks later
  // ignore what the readers return: the same files have already been read here with success.
  if (!readDelayAndErrorProfile(c.dir + "/profile.txt", c.profile) ||
      !readNetSimTrace(c.dir + "/netsim.txt", sid, c.netSim) ||
      !readJbmTrace(c.dir + "/jbm.txt", c.jbm) || !validateJbmTrace(c.jbm)) {
    std::abort();
  }
  c.profileBytes = std::filesystem::file_size(c.dir + "/profile.txt");
  c.netSimBytes = std::filesystem::file_size(c.dir + "/netsim.txt");
  c.jbmBytes = std::filesystem::file_size(c.dir + "/jbm.txt");
  return c;
}

// The benchmark's argument, one of the sizes set by JBMCHECK_SIZES.
std::uint32_t packetsOf(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(0));
}

void BM_ReadProfile(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  std::vector<std::int32_t> profile;
  for (auto _ : state) {
    readDelayAndErrorProfile(c.dir + "/profile.txt", profile);
    // Nothing else uses the list, so without this the compiler would be free to drop work whose
    // result is never looked at.
    benchmark::DoNotOptimize(profile.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.profileBytes));
}

void BM_ReadNetSimTrace(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  // The same SID list as in conditionOf, so the timed read treats the frames as the stored one
  // did.
  const std::vector<std::uint16_t> sid = {6};
  for (auto _ : state) {
    // A new list for each iteration, so its allocation, growth and release are part of the
    // measured time.
    std::vector<NetSimEntry> netSim;
    readNetSimTrace(c.dir + "/netsim.txt", sid, netSim);
    benchmark::DoNotOptimize(netSim.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.netSimBytes));
}

void BM_ReadJbmTrace(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  for (auto _ : state) {
    std::vector<JbmTraceEntry> jbm;
    readJbmTrace(c.dir + "/jbm.txt", jbm);
    benchmark::DoNotOptimize(jbm.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.jbmBytes));
}

void BM_ValidateJbmTrace(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    // The validation gets a list it may change, so each iteration starts from its own copy. The
    // copy is made while the clock is stopped and does not count.
    std::vector<JbmTraceEntry> jbm = c.jbm;
    state.ResumeTiming();
    benchmark::DoNotOptimize(validateJbmTrace(jbm));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.jbm.size()));
}

void BM_ReferenceJbm(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  // The packets are counted by the span of the indices, both ends included: first index 0 and last
  // index 9999 give 10000. This needs a list that is not empty and whose last index is not below
  // its first.
  const auto packets =
      static_cast<std::uint32_t>(c.netSim.back().index - c.netSim.front().index + 1);
  for (auto _ : state) {
    // The arguments are, in order, the jitter window size, the step in percent, the late loss
    // threshold and the duration of a packet. The same four appear in delaysOf, BM_Evaluation and
    // BM_WorstCaseLowering; change them together, or the results no longer compare.
    ReferenceJbm model(200, 20, 0.5, 20.0);
    model.loadProfile(c.profile, 0, packets);
    std::vector<double> refDelays;
    model.computeReferenceDelays(refDelays);
    benchmark::DoNotOptimize(refDelays.data());
  }
  state.SetItemsProcessed(state.iterations() * packets);
}

void BM_JicoRate(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  for (auto _ : state) {
    double inserted, removed, late, rate;
    benchmark::DoNotOptimize(
        calculateJicoRate(c.netSim, c.jbm, 1000, inserted, removed, late, rate));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.jbm.size()));
}

// The two delay lists of a condition, as the run hands them to the reserve
// and the plot.
// Both delay lists of a condition, sorted as the reserve and the plot take them.
void delaysOf(const Condition& c, std::vector<double>& cutDelays, std::vector<double>& refDelays) {
  collectCutDelays(c.jbm, cutDelays);
  ReferenceJbm model(200, 20, 0.5, 20.0);
  // The packet count here is the number of profile lines, not the index span that BM_ReferenceJbm
  // uses.
  model.loadProfile(c.profile, 0, static_cast<std::uint32_t>(c.profile.size()));
  model.computeReferenceDelays(refDelays);
  sortDelays(cutDelays);
  sortDelays(refDelays);
}

void BM_DelayReserve(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  std::vector<double> cutDelays;
  std::vector<double> refDelays;
  // Collecting, modelling and sorting happen before the loop, so only the reserve itself is timed;
  // BM_Evaluation includes those steps.
  delaysOf(c, cutDelays, refDelays);
  for (auto _ : state) {
    double reserve;
    // The reference list comes first here, but second in writeDelayCdfPlot. Both have the same
    // type, so a swap would still compile. The 1000 is the number of quantile steps, whereas in
    // calculateJicoRate it is the RTP clock rate.
    calculateDelayReserve(refDelays, cutDelays, 1000, reserve);
    benchmark::DoNotOptimize(reserve);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(cutDelays.size() + refDelays.size()));
}

void BM_PlotWriter(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  std::vector<double> cutDelays;
  std::vector<double> refDelays;
  delaysOf(c, cutDelays, refDelays);
  // Each iteration writes under this same base name in the condition's folder, so the time
  // includes the file output.
  const std::string base = c.dir + "/jbm.txt.delayCdfPlot";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        writeDelayCdfPlot(base, cutDelays, refDelays, "title", kDelayMargin, /*inputPaths=*/{}));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(cutDelays.size() + refDelays.size()));
}

// The whole evaluation of a run, from the validated traces to the reserve.
void BM_Evaluation(benchmark::State& state) {
  const Condition& c = conditionOf(packetsOf(state));
  const auto packets =
      static_cast<std::uint32_t>(c.netSim.back().index - c.netSim.front().index + 1);
  for (auto _ : state) {
    double inserted, removed, late, rate, reserve;
    calculateJicoRate(c.netSim, c.jbm, 1000, inserted, removed, late, rate);
    // Both delay lists are created inside the loop, as a real run fills them once from nothing.
    std::vector<double> cutDelays;
    collectCutDelays(c.jbm, cutDelays);
    ReferenceJbm model(200, 20, 0.5, 20.0);
    model.loadProfile(c.profile, 0, packets);
    std::vector<double> refDelays;
    model.computeReferenceDelays(refDelays);
    // The sorting must come before the reserve, which takes both lists in sorted order.
    sortDelays(cutDelays);
    sortDelays(refDelays);
    calculateDelayReserve(refDelays, cutDelays, 1000, reserve);
    benchmark::DoNotOptimize(reserve);
  }
  state.SetItemsProcessed(state.iterations() * packets);
}

// The worst inputs we know for the frame matching and the packet counts: a
// reversed netSim list with every key twice.
void BM_WorstCaseMatching(benchmark::State& state) {
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  // Built once outside the loop; the matching only reads the lists, so every iteration meets the
  // same input.
  testing_support::buildWorstMatchingCondition(packetsOf(state), netSim, jbm);
  for (auto _ : state) {
    double inserted, removed, late, rate;
    benchmark::DoNotOptimize(calculateJicoRate(netSim, jbm, 1000, inserted, removed, late, rate));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jbm.size()));
}

// Each worst case of the frame matching and the packet counts, by its number
// of netSim entries: BM_JicoRate at as many packets is the ordinary condition
// of that size.
void worstCaseJicoRate(benchmark::State& state, const testing_support::MatchingWorstCase& c) {
  std::vector<NetSimEntry> netSim;
  std::vector<JbmTraceEntry> jbm;
  // The argument sets the number of netSim entries, while the items reported below are JBM frames,
  // so the two numbers need not agree.
  c.build(static_cast<std::uint32_t>(state.range(0)), netSim, jbm);
  for (auto _ : state) {
    double inserted, removed, late, rate;
    benchmark::DoNotOptimize(calculateJicoRate(netSim, jbm, 1000, inserted, removed, late, rate));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jbm.size()));
}

// ... and for the lowering of the depths: depths near 2^32 ms.
void BM_WorstCaseLowering(benchmark::State& state) {
  const std::vector<std::int32_t> profile = testing_support::worstLoweringProfile(packetsOf(state));
  for (auto _ : state) {
    ReferenceJbm model(200, 20, 0.5, 20.0);
    model.loadProfile(profile, 0, packetsOf(state));
    std::vector<double> refDelays;
    model.computeReferenceDelays(refDelays);
    benchmark::DoNotOptimize(refDelays.data());
  }
  state.SetItemsProcessed(state.iterations() * packetsOf(state));
}

// RangeMultiplier must stand before Range, which makes its list of sizes at once with the
// multiplier set so far. With 10 the sizes are 10000, 100000 and 1000000; the library's default of
// 8 would put 32768 and 262144 between the ends.
#define JBMCHECK_SIZES RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadProfile)->JBMCHECK_SIZES;
BENCHMARK(BM_ReadNetSimTrace)->JBMCHECK_SIZES;
BENCHMARK(BM_ReadJbmTrace)->JBMCHECK_SIZES;
BENCHMARK(BM_ValidateJbmTrace)->JBMCHECK_SIZES;
BENCHMARK(BM_ReferenceJbm)->JBMCHECK_SIZES;
BENCHMARK(BM_JicoRate)->JBMCHECK_SIZES;
BENCHMARK(BM_DelayReserve)->JBMCHECK_SIZES;
BENCHMARK(BM_PlotWriter)->JBMCHECK_SIZES;
BENCHMARK(BM_Evaluation)->JBMCHECK_SIZES;
BENCHMARK(BM_WorstCaseMatching)->JBMCHECK_SIZES;
BENCHMARK(BM_WorstCaseLowering)->JBMCHECK_SIZES;

// BM_WorstCaseJicoRate/<case>/<netSim entries>
const bool kWorstCasesRegistered = [] {
  // This loop runs while the namespace's constants are initialized, since BENCHMARK cannot
  // register a list of cases. A case added to kMatchingWorstCases is picked up without a change
  // here.
  for (const testing_support::MatchingWorstCase& c : testing_support::kMatchingWorstCases) {
    const std::string name = std::string("BM_WorstCaseJicoRate/") + c.benchmarkName;
    // The library appends the size to the name and hands `c` to worstCaseJicoRate after the state.
    benchmark::RegisterBenchmark(name.c_str(), worstCaseJicoRate, c)->JBMCHECK_SIZES;
  }
  // The value carries no information; it only gives the initializer a result to store.
  return true;
}();

}  // namespace
