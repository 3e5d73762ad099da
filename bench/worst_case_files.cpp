// Writes a worst case of the frame matching and the packet counts as a whole
// condition, for bench/worst_cases.sh to time the checker on it:
//
//   jbmcheck-worst-case --list                   the cases it can write, one a line
//   jbmcheck-worst-case CASE ENTRIES OUT_DIR     profile.txt, netsim.txt and jbm.txt
//
// CASE is the benchmark name of a case of kMatchingWorstCases whose JBM trace
// the checker's validation accepts. The netSim trace and the JBM trace hold
// the case's lists as the generator writes its traces (the JBM timestamps on
// 32 bits, as the validation unwraps them, and every play time exactly, in
// the shortest form that reads back as the same number); the SID frames are
// those of 6 bytes (a SID frame size of 48 bits). The profile has one line per
// netSim entry: -1 for an entry that was not received, 40 ms plus a jitter of
// up to 6 ms otherwise. A shuffled list gets its smallest index first and its
// largest last, as the checker accepts no other (see keepIndexSpanValid).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "input/traces.h"
#include "testing/worst_cases.h"
#include "tools/simulate/text_writer.h"

namespace {

using jbmcheck::JbmTraceEntry;
using jbmcheck::NetSimEntry;
using jbmcheck::simulate::TextWriter;
using jbmcheck::testing_support::kMatchingWorstCases;
using jbmcheck::testing_support::MatchingWorstCase;

constexpr std::int32_t kProfileDelayMs = 40;
constexpr std::uint32_t kProfileJitterSteps = 7;

void putDouble(TextWriter& out, double value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.putText(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

// The checker refuses a netSim trace whose last index is below its first (its
// packet count would wrap), so a shuffled list as a condition has its smallest
// index first and its largest last: the two entries change places with those
// that held them, and the rest stays as shuffled as it was.
void keepIndexSpanValid(std::vector<NetSimEntry>& netSim) {
  if (netSim.size() < 2 || netSim.back().index >= netSim.front().index) return;
  const auto smallest = std::min_element(
      netSim.begin(), netSim.end(),
      [](const NetSimEntry& a, const NetSimEntry& b) { return a.index < b.index; });
  std::iter_swap(netSim.begin(), smallest);
  const auto largest = std::max_element(
      netSim.begin() + 1, netSim.end(),
      [](const NetSimEntry& a, const NetSimEntry& b) { return a.index < b.index; });
  std::iter_swap(netSim.end() - 1, largest);
}

bool writeFiles(const std::vector<NetSimEntry>& netSim, const std::vector<JbmTraceEntry>& jbm,
                const std::string& outDir) {
  TextWriter profile;
  TextWriter netSimFile;
  TextWriter jbmFile;
  if (!profile.open(outDir + "/profile.txt") || !netSimFile.open(outDir + "/netsim.txt") ||
      !jbmFile.open(outDir + "/jbm.txt")) {
    return false;
  }
  netSimFile.putText("# index;rtpSeqNo;rtpTs;rcvTime;frameSize\n");
  for (const NetSimEntry& e : netSim) {
    netSimFile.putUnsigned(e.index);
    netSimFile.putChar(';');
    netSimFile.putUnsigned(e.rtpSeqNo);
    netSimFile.putChar(';');
    netSimFile.putUnsigned(e.rtpTs);
    netSimFile.putChar(';');
    netSimFile.putSigned(e.rcvTime);
    netSimFile.putChar(';');
    netSimFile.putUnsigned(e.frameSize);
    netSimFile.putChar('\n');
    profile.putSigned(e.rcvTime < 0
                          ? std::int64_t{-1}
                          : std::int64_t{kProfileDelayMs} + e.index % kProfileJitterSteps);
    profile.putChar('\n');
  }
  jbmFile.putText("# rtpSeqNo;rtpTs;rcvTime;playTime;frameType\n");
  for (const JbmTraceEntry& e : jbm) {
    jbmFile.putUnsigned(e.rtpSeqNo);
    jbmFile.putChar(';');
    // The file holds the timestamps as the packets carry them, on 32 bits.
    jbmFile.putUnsigned(static_cast<std::uint32_t>(e.rtpTs));
    jbmFile.putChar(';');
    jbmFile.putSigned(e.rcvTime);
    jbmFile.putChar(';');
    putDouble(jbmFile, e.playTime);
    jbmFile.putText(";SPEECH\n");
  }
  if (!profile.finish() || !netSimFile.finish() || !jbmFile.finish()) return false;
  return profile.publish() && netSimFile.publish() && jbmFile.publish();
}

int usage() {
  std::fputs(
      "usage: jbmcheck-worst-case --list\n"
      "       jbmcheck-worst-case CASE ENTRIES OUT_DIR\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const MatchingWorstCase& c : kMatchingWorstCases) {
      if (c.validJbmTrace) std::printf("%s\n", c.benchmarkName);
    }
    return 0;
  }
  if (argc != 4) return usage();
  const std::string text = argv[2];
  std::uint32_t entries = 0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), entries);
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size() || entries < 3) {
    std::fprintf(stderr, "jbmcheck-worst-case: not a number of entries (3 or more): %s\n", argv[2]);
    return 2;
  }
  for (const MatchingWorstCase& c : kMatchingWorstCases) {
    if (std::strcmp(c.benchmarkName, argv[1]) != 0) continue;
    if (!c.validJbmTrace) {
      std::fprintf(stderr, "jbmcheck-worst-case: %s has no JBM trace that a file could hold\n",
                   argv[1]);
      return 2;
    }
    std::vector<NetSimEntry> netSim;
    std::vector<JbmTraceEntry> jbm;
    c.build(entries, netSim, jbm);
    keepIndexSpanValid(netSim);
    return writeFiles(netSim, jbm, argv[3]) ? 0 : 1;
  }
  std::fprintf(stderr, "jbmcheck-worst-case: no such case: %s\n", argv[1]);
  return 2;
}
