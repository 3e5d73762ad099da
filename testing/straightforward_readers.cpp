/*
 * Turns the text of traces, profiles and SID files into entries with the standard library's own
 * splitting and conversions, then checks and compares such entries. Both trace readers hand a
 * callback to one shared loop, which splits the content, passes over comments and stops at the
 * first short line; the callback converts the fields and appends an entry. Validation is a
 * separate step on entries already read: it carries the last play time, the last timestamp and the
 * wrap offset from entry to entry and rewrites the timestamps as it goes. The number conversions
 * go through 64 bits and are then cut to the 32-bit rules, so the result does not depend on the
 * width of `long`.
 */
#include "testing/straightforward_readers.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::straightforward {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

constexpr std::size_t kMinEntries = 3;

// Wide enough for every sum of the validation (see validateJbmTrace).
__extension__ typedef __int128 Int128;

// Calls `onEntry(fields, lineNumber)` for each data line of a trace, up to
// the first line that is no comment and has fewer than five fields.
template <typename OnEntry>
void readDataLines(const std::string& content, StopOfReading* stop, OnEntry onEntry) {
  // Reset first, so that a struct used before reads as "went to the end" when no short line turns
  // up.
  if (stop != nullptr) *stop = StopOfReading();
  const std::vector<std::string> lines = splitLines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Tested before the fields are counted, or a comment with few ';' would end the reading.
    if (isCommentLine(lines[i])) continue;
    const std::vector<std::string> fields = splitFields(lines[i]);
    // An empty line has no fields and so ends the reading too; "1;2;3;4;" has four and does the
    // same.
    if (fields.size() < 5) {
      if (stop != nullptr) {
        stop->line = i + 1;
        stop->linesAfter = lines.size() - i - 1;
        stop->dataLineAfter = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          lines.end(), isDataLine);
      }
      return;
    }
    onEntry(fields, i + 1);
  }
}

}  // namespace

std::uint32_t cStrtoul32(const char* text, std::size_t* consumed) {
  // Built from the 64-bit strtoull.
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would pass for a new
  // one.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  const bool outOfRange = errno == ERANGE;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text);
  // Beyond 64 bits the result is the maximum whatever the sign, as the magnitude can no longer be
  // told from `value`.
  if (outOfRange) return static_cast<std::uint32_t>(kMax32);
  // Passes over the white space that strtoull skipped, to find the sign it saw.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // "-5" comes back as 2^64 - 5; its magnitude 5 is in range, and negated in 32 bits it gives
  // 4294967291. "-4294967296" has a magnitude out of range and gives 4294967295.
  const bool negative = *p == '-';
  // strtoull negates in 64 bits; undo that to get the magnitude.
  const unsigned long long magnitude = negative ? 0ull - value : value;
  if (magnitude > kMax32) return static_cast<std::uint32_t>(kMax32);
  return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                  : static_cast<std::uint32_t>(magnitude);
}

// strtoll saturates at the 64-bit limits, which lie outside the 32-bit ones, so the two
// comparisons catch that case as well: "3000000000" and a number of 40 digits both give INT32_MAX.
std::int32_t cStrtol32(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int64_t cStrtoll(const char* text) {
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

bool sameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Takes off one CR at most: "5\r\r\n" leaves "5\r". Empty lines within the content are kept, so
// that a position plus 1 is the line number.
std::vector<std::string> splitLines(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    // Whether the LF or the end of the content ended it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "1;;3;" gives "1", "" and "3"; an empty line gives no field at all.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ';')) fields.push_back(field);
  return fields;
}

bool isCommentLine(const std::string& line) { return !line.empty() && line[0] == '#'; }

bool isDataLine(const std::string& line) {
  return !isCommentLine(line) && splitFields(line).size() >= 5;
}

bool readNetSimTrace(const std::string& content, const std::vector<std::uint16_t>& sidFrameSizes,
                     std::vector<NetSimEntry>& netSim, StopOfReading* stop) {
  readDataLines(content, stop, [&](const std::vector<std::string>& fields, std::size_t) {
    NetSimEntry entry;
    entry.index = cStrtoul32(fields[0].c_str());
    // The cut to 16 bits comes after the 32-bit saturation: "65537" gives 1, while "4294967296"
    // saturates first and gives 65535.
    entry.rtpSeqNo = static_cast<std::uint16_t>(cStrtoul32(fields[1].c_str()));
    entry.rtpTs = cStrtoul32(fields[2].c_str());
    entry.rcvTime = cStrtol32(fields[3].c_str());
    entry.frameSize = static_cast<std::uint16_t>(cStrtoul32(fields[4].c_str()));
    // Compared with the size as cut to 16 bits; `sidFrameSizes` has to be in the unit of that
    // field.
    for (const std::uint16_t size : sidFrameSizes) {
      entry.isSid = entry.isSid || size == entry.frameSize;
    }
    netSim.push_back(entry);
  });
  // Counts what the vector held before the call as well, so it has to come in empty for the count
  // to be that of this content.
  return netSim.size() >= kMinEntries;
}

bool readJbmTrace(const std::string& content, std::vector<JbmTraceEntry>& jbm,
                  StopOfReading* stop) {
  // Uses four fields, though a line needs five to get here.
  readDataLines(content, stop, [&](const std::vector<std::string>& fields, std::size_t line) {
    JbmTraceEntry entry;
    entry.lineNo = static_cast<std::int32_t>(line);
    entry.rtpSeqNo = cStrtoul32(fields[0].c_str());
    entry.rtpTs = cStrtoll(fields[1].c_str());
    entry.rcvTime = cStrtol32(fields[2].c_str());
    // strtod also takes "inf" and "nan"; validateJbmTrace refuses both later.
    entry.playTime = std::strtod(fields[3].c_str(), nullptr);
    jbm.push_back(entry);
  });
  return jbm.size() >= kMinEntries;
}

// Unlike in the traces, no line is passed over: an empty line or one that starts with '#' converts
// to 0 and counts as a value.
bool readDelayAndErrorProfile(const std::string& content, std::vector<std::int32_t>& profile) {
  profile.clear();
  for (const std::string& line : splitLines(content)) profile.push_back(cStrtol32(line.c_str()));
  return !profile.empty();
}

// 0 has to be ruled out by itself, since it is a multiple of 8 as well.
bool isValidSidBits(std::uint16_t bits) { return bits != 0 && bits <= 56 && bits % 8 == 0; }

bool readSidFile(const std::string& content, std::vector<std::uint16_t>& sizes) {
  std::istringstream in(content);
  std::uint16_t bits = 0;
  bool anyTaken = false;
  // A number too large for 16 bits, such as 70000, fails the extraction and ends the loop just as
  // a word does.
  while (in >> bits) {
    // The sizes before the invalid one stay in `sizes`.
    if (!isValidSidBits(bits)) return false;
    sizes.push_back(static_cast<std::uint16_t>(bits / 8));
    anyTaken = true;
  }
  return anyTaken;
}

bool validateJbmTrace(std::vector<JbmTraceEntry>& jbm) {
  constexpr Int128 kWrap = Int128{1} << 32;
  constexpr Int128 kHalfWrap = Int128{1} << 31;
  // Below 0, so that a first play time of 0.0 passes the strict comparison.
  double previousPlayTime = -1.0;
  Int128 previousTs = -1;
  Int128 wrapOffset = 0;
  for (JbmTraceEntry& entry : jbm) {
    if (entry.playTime < 0) return false;
    // Written as a negation so that a NaN, which passed the test before, fails here.
    if (!(entry.playTime > previousPlayTime)) return false;
    previousPlayTime = entry.playTime;
    if (std::isinf(entry.playTime)) return false;
    if (entry.rcvTime >= 0 && entry.playTime < static_cast<double>(entry.rcvTime)) return false;
    if (entry.rtpTs < 0) {
      // -1 stands for no timestamp: the play time has been checked, and the unwrapping goes on
      // from the entry before.
      if (entry.rtpTs == -1) continue;
      return false;
    }
    Int128 candidate = entry.rtpTs + wrapOffset;
    if (candidate == previousTs) return false;
    if (candidate < previousTs) {
      // A step back counts as a wrap only when it is larger than 2^31. After 4294967200 a 100 lies
      // 4294967100 back, so it becomes 4294967396; after 1000 a 500 is refused.
      if (previousTs - candidate <= kHalfWrap) return false;
      // Kept for the entries that follow, which are all raised by the same offset.
      wrapOffset += kWrap;
      candidate += kWrap;
    }
    if (candidate > INT64_MAX) return false;
    entry.rtpTs = static_cast<std::int64_t>(candidate);
    previousTs = candidate;
  }
  return true;
}

// Setting the play times of the copies to 0 lets the defaulted == do the other fields, so a field
// added to the type is compared without a change here. NaNs with different bits differ, unlike in
// sameDouble.
bool sameBits(const JbmTraceEntry& a, const JbmTraceEntry& b) {
  JbmTraceEntry aWithoutPlayTime = a;
  JbmTraceEntry bWithoutPlayTime = b;
  aWithoutPlayTime.playTime = 0.0;
  bWithoutPlayTime.playTime = 0.0;
  return aWithoutPlayTime == bWithoutPlayTime &&
         std::bit_cast<std::uint64_t>(a.playTime) == std::bit_cast<std::uint64_t>(b.playTime);
}

// The sizes go first: std::equal with three iterators would read past the end of a shorter `b`.
bool sameBits(const std::vector<JbmTraceEntry>& a, const std::vector<JbmTraceEntry>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const JbmTraceEntry& x, const JbmTraceEntry& y) { return sameBits(x, y); });
}

}  // namespace jbmcheck::straightforward
