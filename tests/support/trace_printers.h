// How GoogleTest prints the trace records in a failed expectation: every
// field by name, the play time with all its digits, instead of the bytes of
// the object.
#pragma once

#include <ios>
#include <limits>
#include <ostream>

#include "input/traces.h"

namespace jbmcheck {

inline void PrintTo(const NetSimEntry& e, std::ostream* out) {
  *out << "{index " << e.index << ", rtpSeqNo " << e.rtpSeqNo << ", rtpTs " << e.rtpTs
       << ", rcvTime " << e.rcvTime << ", frameSize " << e.frameSize << ", isSid " << e.isSid
       << "}";
}

inline void PrintTo(const JbmTraceEntry& e, std::ostream* out) {
  const std::streamsize precision = out->precision(std::numeric_limits<double>::max_digits10);
  *out << "{lineNo " << e.lineNo << ", rtpSeqNo " << e.rtpSeqNo << ", rtpTs " << e.rtpTs
       << ", rcvTime " << e.rcvTime << ", playTime " << e.playTime << "}";
  out->precision(precision);
}

}  // namespace jbmcheck
