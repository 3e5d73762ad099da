#include "input/traces.h"

#include <cmath>
#include <cstdio>

namespace jbmcheck {

namespace {

constexpr std::int64_t kTimestampWrap = std::int64_t{1} << 32;
constexpr std::int64_t kHalfWrap = std::int64_t{1} << 31;

bool fail(const JbmTraceEntry& entry, const char* what) {
  std::fprintf(stderr, "Error in JBM trace file at line %d: %s\n", entry.lineNo, what);
  return false;
}

}  // namespace

bool validateJbmTrace(std::vector<JbmTraceEntry>& jbm) {
  double previousPlayTime = -1.0;
  std::int64_t previousTs = -1;
  std::int64_t wrapOffset = 0;
  for (JbmTraceEntry& entry : jbm) {
    if (entry.playTime < 0) return fail(entry, "playTime < 0");
    if (!(entry.playTime > previousPlayTime)) {
      return fail(entry, "playTime not strictly increasing");
    }
    previousPlayTime = entry.playTime;
    // Only inf gets here (-inf is < 0, and nan increases on nothing): the
    // delays and the plot's range would be infinite.
    if (!std::isfinite(entry.playTime)) return fail(entry, "playTime not finite");
    if (entry.rcvTime >= 0 && entry.playTime < static_cast<double>(entry.rcvTime)) {
      std::fprintf(stderr, "Error in JBM trace file at line %d: playTime(%f) < rcvTime(%d)\n",
                   entry.lineNo, entry.playTime, entry.rcvTime);
      return false;
    }
    if (entry.rtpTs < 0) {
      if (entry.rtpTs == -1) continue;
      std::fprintf(stderr, "Error in JBM trace file at line %d: unexpected rtpTs: %d\n",
                   entry.lineNo,
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.rtpTs)));
      return false;
    }
    // Both terms are non-negative, so the sum leaves the 64-bit range only by
    // exceeding its maximum; a timestamp that far out can't be unwrapped.
    if (entry.rtpTs > INT64_MAX - wrapOffset) return fail(entry, "rtpTs out of range");
    std::int64_t candidate = entry.rtpTs + wrapOffset;
    if (candidate == previousTs) return fail(entry, "duplicated rtpTs found");
    if (candidate < previousTs) {
      if (previousTs - candidate <= kHalfWrap) return fail(entry, "rtpTs not strictly increasing");
      if (candidate > INT64_MAX - kTimestampWrap) return fail(entry, "rtpTs out of range");
      wrapOffset += kTimestampWrap;
      candidate += kTimestampWrap;
    }
    entry.rtpTs = candidate;
    previousTs = candidate;
  }
  return true;
}

}  // namespace jbmcheck
