#include "input/traces.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/numbers.h"
#include "input/text_file.h"
#include "input/whole_file.h"

namespace jbmcheck {

namespace {

constexpr std::uint16_t kMaxSidSizeBits = 56;

bool isValidSidSize(std::uint16_t bits) {
  return bits != 0 && bits <= kMaxSidSizeBits && bits % 8 == 0;
}

// A profile's lines are some 3 bytes long; reserving for one per 2 bytes at
// most keeps a file whose first lines are shorter from reserving far more
// than it fills.
constexpr std::size_t kReserveLineBytes = 2;

// Reads profile lines from `p` as long as they are a plain value, [-]digits
// of at most 9 digits (see FastLineReader): the conversion
// gives the value of the digits whatever follows them on the line.
const char* readProfileLinesFast(const char* p, const char* const end, std::uintmax_t& lineNumber,
                                 std::vector<std::int32_t>& profile) {
  constexpr std::ptrdiff_t kMaxFastDigits = 9;  // below 10^9, no saturation
  while (p != end) {
    const bool negative = *p == '-';
    const char* const first = p + (negative ? 1 : 0);
    const char* q = first;
    std::int32_t magnitude = 0;
    for (unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'}; d < 10;
         d = static_cast<unsigned char>(*++q) - unsigned{'0'}) {
      if (q - first == kMaxFastDigits) return p;
      magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
    }
    if (q == first) return p;
    profile.push_back(negative ? -magnitude : magnitude);
    ++lineNumber;
    p = *q == '\n'
            ? q + 1
            : static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q))) + 1;
  }
  return p;
}

void reportInvalidSidSize(std::uint16_t bits) {
  std::fprintf(stderr, "Invalid SID frame size specified: %u\n", static_cast<unsigned>(bits));
}

}  // namespace

bool readDelayAndErrorProfile(const std::string& path, std::vector<std::int32_t>& profile) {
  profile.clear();
  // Room for the lines the file is estimated to hold, so that the list is
  // filled once rather than copied at each doubling.
  profile.reserve(estimateLineCount(path, kReserveLineBytes));
  // One value per line, however long the line: a line split into two values
  // would shift every later packet of the reference model.
  const ReadStatus status = forEachLine(
      path,
      [&](const char* p, const char* end, std::uintmax_t& lineNumber) {
        return readProfileLinesFast(p, end, lineNumber, profile);
      },
      [&](std::string_view line, std::uintmax_t) {
        profile.push_back(parseSigned32(line));
        return true;
      });
  if (status != ReadStatus::ok) return false;
  if (profile.empty()) {
    // The reference model takes its delays from the profile cyclically and
    // has nothing to take from an empty one.
    std::fprintf(stderr, "delayAndErrorProfile not valid, contains no values\n");
    return false;
  }
  return true;
}

std::uint32_t parseFramesPerPacket(const std::string& argument) {
  return static_cast<std::uint32_t>(parseSigned32(argument));
}

bool sidArgumentIsNumber(const std::string& sidSizeOrFileName) {
  std::size_t consumed = 0;
  parseUnsigned32(sidSizeOrFileName, &consumed);
  return consumed == sidSizeOrFileName.size();
}

bool parseSidFrameSizes(const std::string& sidSizeOrFileName,
                        std::vector<std::uint16_t>& sidFrameSizes) {
  if (sidArgumentIsNumber(sidSizeOrFileName)) {
    const auto bits = static_cast<std::uint16_t>(parseUnsigned32(sidSizeOrFileName));
    if (!isValidSidSize(bits)) {
      reportInvalidSidSize(bits);
      return false;
    }
    sidFrameSizes.push_back(bits / 8);
    return true;
  }

  std::string content;
  if (!readWholeFile(sidSizeOrFileName, content)) {
    std::fprintf(stderr, "Failed to open file containing SID frame sizes: %s\n",
                 sidSizeOrFileName.c_str());
    return false;
  }
  bool anyTaken = false;
  std::size_t pos = 0;
  std::uint16_t value = 0;
  // Sizes are read until the first token that is no 16-bit number; the rest of
  // the file is ignored.
  while (extractUnsigned16(content, pos, value)) {
    if (!isValidSidSize(value)) {
      reportInvalidSidSize(value);
      return false;
    }
    sidFrameSizes.push_back(value / 8);
    anyTaken = true;
  }
  if (!anyTaken) {
    std::fprintf(stderr, "Failed to read SID frame sizes from file: %s\n",
                 sidSizeOrFileName.c_str());
    return false;
  }
  return true;
}

}  // namespace jbmcheck
