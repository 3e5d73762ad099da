// The input layer read the plain way, the yardstick that the tests and the
// fuzz targets hold the checker's readers to: the content split into lines
// with std::getline, each line into fields at ';' one by one, every number
// converted by the C library itself. The readers read in blocks, find the
// fields and line ends of a whole block in one scan and convert with their own
// code, so an input on which the two disagree is a fault in one of them.
//
// The rules, as the readers follow them: a line ends at an LF or at the end of
// the content, and a CR right before either belongs to the line end; a last
// line without LF is a line, and there is no empty line after a final LF. A
// line whose first character is '#' is a comment. The text between two ';' is
// a field even when empty, the text after the last ';' only when it is not
// empty. The traces' reading ends at the first other line of fewer than five
// fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/traces.h"

namespace jbmcheck::straightforward {

// strtoul, base 10, on a platform whose `long` has 32 bits: a magnitude
// beyond 2^32 - 1 saturates, '-' negates modulo 2^32. `consumed`, when given,
// receives the length that strtoul's end pointer gives.
std::uint32_t cStrtoul32(const char* text, std::size_t* consumed = nullptr);

// strtol, base 10, on a platform whose `long` has 32 bits (atoi alike).
std::int32_t cStrtol32(const char* text);

// strtoll, base 10.
std::int64_t cStrtoll(const char* text);

// Bit for bit, except that any NaN equals any NaN.
bool sameDouble(double a, double b);

// The lines of `content` (see the top of this file).
std::vector<std::string> splitLines(const std::string& content);

// The fields of a line (see the top of this file).
std::vector<std::string> splitFields(const std::string& line);

bool isCommentLine(const std::string& line);

// Not a comment, and at least five fields.
bool isDataLine(const std::string& line);

// Where a trace's reading ended, which the readers warn of when a data line
// follows.
struct StopOfReading {
  std::size_t line = 0;        // 1-based, comment lines counted; 0: the reading went to the end
  std::size_t linesAfter = 0;  // the lines of the content after that line
  bool dataLineAfter = false;  // one of them is a data line
};

// The readers of the traces on the content of a file: the entries of its
// data lines are appended; true when there are at least three. `stop`, when
// given, receives where the reading ended.
bool readNetSimTrace(const std::string& content, const std::vector<std::uint16_t>& sidFrameSizes,
                     std::vector<NetSimEntry>& netSim, StopOfReading* stop = nullptr);
bool readJbmTrace(const std::string& content, std::vector<JbmTraceEntry>& jbm,
                  StopOfReading* stop = nullptr);

// One value per line, strtol on the whole line; `profile` is emptied first.
// True when there is a line.
bool readDelayAndErrorProfile(const std::string& content, std::vector<std::int32_t>& profile);

// A SID frame size in bits that the checker takes: 8 to 56, a multiple of 8.
bool isValidSidBits(std::uint16_t bits);

// The SID file: 16-bit numbers by stream extraction until the first token
// that is none, each appended to `sizes` in bytes; the first invalid one ends
// the reading with false. True when a size was taken and none was invalid.
bool readSidFile(const std::string& content, std::vector<std::uint16_t>& sizes);

// The validation step by step, unwrapping the timestamps in place. Sums are
// formed in 128 bits, so that a timestamp whose unwrapped value leaves the
// signed 64-bit range (which the checker refuses) shows as such instead of
// wrapping. Entries before a failing one keep their rewritten timestamps.
bool validateJbmTrace(std::vector<JbmTraceEntry>& jbm);

// Bit for bit: the defaulted == compares the play times as numbers (-0.0
// equals 0.0, a NaN equals nothing), so they are compared by their bits here,
// and the other fields by ==.
bool sameBits(const JbmTraceEntry& a, const JbmTraceEntry& b);
bool sameBits(const std::vector<JbmTraceEntry>& a, const std::vector<JbmTraceEntry>& b);

}  // namespace jbmcheck::straightforward
