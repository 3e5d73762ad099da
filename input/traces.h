// Trace input: the records of the network simulator trace and of the codec's
// JBM trace, and the readers of the four inputs of a condition.
//
// Every reader writes its own message to standard error when it fails and
// returns false; the caller adds the line that names the failed argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbmcheck {

// One speech frame lasts this long; a packet carries one or two frames.
inline constexpr std::uint32_t kFrameDuration = 20;  // ms

// One line (one frame) of the network simulator trace.
struct NetSimEntry {
  std::uint32_t index = 0;     // packet number
  std::uint16_t rtpSeqNo = 0;  // low 16 bits of the column
  std::uint32_t rtpTs = 0;
  std::int32_t rcvTime = 0;     // ms; negative: the packet was lost
  std::uint16_t frameSize = 0;  // bytes, low 16 bits of the column
  bool isSid = false;           // frameSize is one of the SID frame sizes

  friend bool operator==(const NetSimEntry&, const NetSimEntry&) = default;
};

// One played frame of the codec's JBM trace.
struct JbmTraceEntry {
  std::int32_t lineNo = 0;     // 1-based file line, comment lines counted
  std::uint32_t rtpSeqNo = 0;  // full width; compared on 16 bits
  std::int64_t rtpTs = -1;     // -1: no timestamp; unwrapped by validateJbmTrace
  std::int32_t rcvTime = 0;    // ms; negative: no receive time
  double playTime = 0.0;       // ms

  // The play times compare as numbers: -0.0 equals 0.0 and NaN nothing. A
  // comparison of the bits is the caller's.
  friend bool operator==(const JbmTraceEntry&, const JbmTraceEntry&) = default;
};

// The framesPerPacket argument as the checker takes it: converted as atoi
// does and held as an unsigned 32-bit number (-1 gives 4294967295). Only 1
// and 2 are valid.
std::uint32_t parseFramesPerPacket(const std::string& argument);

// Whether the SID argument is a size in bits rather than a file name: it is
// when the conversion of strtoul takes all of it (an empty argument too).
bool sidArgumentIsNumber(const std::string& sidSizeOrFileName);

// Reads one signed value per line into `profile`, which is emptied first.
// Returns false, without a message, when the file cannot be opened or read;
// returns false with a message when it holds no line at all.
bool readDelayAndErrorProfile(const std::string& path, std::vector<std::int32_t>& profile);

// Turns the SID size argument (bits, or the name of a file of sizes in bits)
// into SID frame sizes in bytes, appended to `sidFrameSizes`. Returns true when
// at least one size was taken and none was invalid. After false the list may
// hold the sizes taken before the invalid one.
bool parseSidFrameSizes(const std::string& sidSizeOrFileName,
                        std::vector<std::uint16_t>& sidFrameSizes);

// Appends one entry per data line to `netSim`, marking SID frames by
// `sidFrameSizes`. Reading ends at the first data line of fewer than five
// fields; when a data line follows it, a warning on standard error names the
// file, that line and how many lines were not read. Returns true when the file
// was read and gave at least three entries.
bool readNetSimTrace(const std::string& path, const std::vector<std::uint16_t>& sidFrameSizes,
                     std::vector<NetSimEntry>& netSim);

// Appends one entry per data line to `jbm`. Reading ends, and is warned of, as
// for the netSim trace. Returns true when the file was read and gave at least
// three entries.
bool readJbmTrace(const std::string& path, std::vector<JbmTraceEntry>& jbm);

// Checks the play-out and timestamp order and unwraps the 32-bit timestamps in
// place. Returns false at the first entry that fails a check; entries before it
// keep their rewritten timestamps.
bool validateJbmTrace(std::vector<JbmTraceEntry>& jbm);

// The number of packets the reference model runs over: the span of packet
// numbers from the first to the last netSim entry (in list order), in
// packets of `framesPerPacket` frames. Returns false, with a message, when the
// span runs backwards, exceeds 32 bits, or exceeds both the profile and 16
// packets per netSim entry (the model's memory then stays proportional to the
// inputs); `packetCount` is then not written.
// REQUIRES: `netSim` is not empty and `framesPerPacket` is not 0.
bool computePacketCount(const std::vector<NetSimEntry>& netSim, std::size_t profileLength,
                        std::uint32_t framesPerPacket, std::uint32_t& packetCount);

}  // namespace jbmcheck
