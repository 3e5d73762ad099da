// The input layer written the plain way, as the oracle of the fuzz targets:
// line reading with std::getline, fields split one by one, numbers converted
// by the C library itself. The readers of the checker read in blocks and
// convert with their own code, so any input on which the two disagree is a
// fault in one of them.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::fuzz {

inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// strtoul, base 10, on a platform whose `long` has 32 bits, built from the
// 64-bit strtoull: a magnitude beyond 2^32 - 1 saturates, '-' negates modulo
// 2^32. `consumed` receives the length strtoul's end pointer gives.
inline std::uint32_t cStrtoul32(const char* text, std::size_t* consumed = nullptr) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  const bool outOfRange = errno == ERANGE;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text);
  if (outOfRange) return static_cast<std::uint32_t>(kMax32);
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  // strtoull negates in 64 bits; undo that to get the magnitude.
  const unsigned long long magnitude = negative ? 0ull - value : value;
  if (magnitude > kMax32) return static_cast<std::uint32_t>(kMax32);
  return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                  : static_cast<std::uint32_t>(magnitude);
}

// strtol, base 10, on a platform whose `long` has 32 bits (atoi alike).
inline std::int32_t cStrtol32(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

inline std::int64_t cStrtoll(const char* text) {
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

// Bit for bit, except that any NaN equals any NaN.
inline bool sameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The lines of a text file as std::getline gives them, with the CR of a CR LF
// line end removed. A last line without LF is a line; a final LF is followed
// by no further line.
inline std::vector<std::string> modelLines(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    const bool endedByLf = !in.eof();
    if (endedByLf && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The fields of a data line: the text between two ';' is a field even when
// empty, the text after the last ';' only when it is not empty.
inline std::vector<std::string> modelFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ';')) fields.push_back(field);
  return fields;
}

inline bool isCommentLine(const std::string& line) { return !line.empty() && line[0] == '#'; }

inline bool modelReadProfile(const std::string& content, std::vector<std::int32_t>& profile) {
  profile.clear();
  for (const std::string& line : modelLines(content)) profile.push_back(cStrtol32(line.c_str()));
  return !profile.empty();
}

inline bool isValidSidBits(std::uint16_t bits) { return bits != 0 && bits <= 56 && bits % 8 == 0; }

// The SID file: 16-bit numbers by stream extraction until the first token that
// is none; the first invalid one ends the reading with false.
inline bool modelReadSidFile(const std::string& content, std::vector<std::uint16_t>& sizes) {
  std::istringstream in(content);
  std::uint16_t bits = 0;
  bool anyTaken = false;
  while (in >> bits) {
    if (!isValidSidBits(bits)) return false;
    sizes.push_back(static_cast<std::uint16_t>(bits / 8));
    anyTaken = true;
  }
  return anyTaken;
}

inline bool modelReadNetSim(const std::string& content, const std::vector<std::uint16_t>& sidSizes,
                            std::vector<NetSimEntry>& netSim) {
  for (const std::string& line : modelLines(content)) {
    if (isCommentLine(line)) continue;
    const std::vector<std::string> fields = modelFields(line);
    if (fields.size() < 5) break;
    NetSimEntry entry;
    entry.index = cStrtoul32(fields[0].c_str());
    entry.rtpSeqNo = static_cast<std::uint16_t>(cStrtoul32(fields[1].c_str()));
    entry.rtpTs = cStrtoul32(fields[2].c_str());
    entry.rcvTime = cStrtol32(fields[3].c_str());
    entry.frameSize = static_cast<std::uint16_t>(cStrtoul32(fields[4].c_str()));
    for (const std::uint16_t size : sidSizes) entry.isSid = entry.isSid || size == entry.frameSize;
    netSim.push_back(entry);
  }
  return netSim.size() >= 3;
}

inline bool modelReadJbm(const std::string& content, std::vector<JbmTraceEntry>& jbm) {
  std::int32_t lineNo = 0;
  for (const std::string& line : modelLines(content)) {
    ++lineNo;
    if (isCommentLine(line)) continue;
    const std::vector<std::string> fields = modelFields(line);
    if (fields.size() < 5) break;
    JbmTraceEntry entry;
    entry.lineNo = lineNo;
    entry.rtpSeqNo = cStrtoul32(fields[0].c_str());
    entry.rtpTs = cStrtoll(fields[1].c_str());
    entry.rcvTime = cStrtol32(fields[2].c_str());
    entry.playTime = std::strtod(fields[3].c_str(), nullptr);
    jbm.push_back(entry);
  }
  return jbm.size() >= 3;
}

// The validation step by step. Sums are formed in 128 bits, so that a
// timestamp whose unwrapped value leaves the signed 64-bit range (which the
// checker refuses) shows as such instead of wrapping.
inline bool modelValidateJbm(std::vector<JbmTraceEntry>& jbm) {
  constexpr __int128 kWrap = __int128{1} << 32;
  constexpr __int128 kHalfWrap = __int128{1} << 31;
  double previousPlayTime = -1.0;
  __int128 previousTs = -1;
  __int128 wrapOffset = 0;
  for (JbmTraceEntry& entry : jbm) {
    if (entry.playTime < 0) return false;
    if (!(entry.playTime > previousPlayTime)) return false;
    previousPlayTime = entry.playTime;
    if (std::isinf(entry.playTime)) return false;
    if (entry.rcvTime >= 0 && entry.playTime < static_cast<double>(entry.rcvTime)) return false;
    if (entry.rtpTs < 0) {
      if (entry.rtpTs == -1) continue;
      return false;
    }
    __int128 candidate = entry.rtpTs + wrapOffset;
    if (candidate == previousTs) return false;
    if (candidate < previousTs) {
      if (previousTs - candidate <= kHalfWrap) return false;
      wrapOffset += kWrap;
      candidate += kWrap;
    }
    if (candidate > INT64_MAX) return false;
    entry.rtpTs = static_cast<std::int64_t>(candidate);
    previousTs = candidate;
  }
  return true;
}

inline bool sameNetSimEntry(const NetSimEntry& a, const NetSimEntry& b) {
  return a.index == b.index && a.rtpSeqNo == b.rtpSeqNo && a.rtpTs == b.rtpTs &&
         a.rcvTime == b.rcvTime && a.frameSize == b.frameSize && a.isSid == b.isSid;
}

inline bool sameJbmEntry(const JbmTraceEntry& a, const JbmTraceEntry& b) {
  return a.lineNo == b.lineNo && a.rtpSeqNo == b.rtpSeqNo && a.rtpTs == b.rtpTs &&
         a.rcvTime == b.rcvTime && sameDouble(a.playTime, b.playTime);
}

}  // namespace jbmcheck::fuzz
