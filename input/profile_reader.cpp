#include <cstdio>

#include "input/numbers.h"
#include "input/text_file.h"
#include "input/traces.h"

namespace jbmcheck {

namespace {

constexpr std::uint16_t kMaxSidSizeBits = 56;

bool isValidSidSize(std::uint16_t bits) {
  return bits != 0 && bits <= kMaxSidSizeBits && bits % 8 == 0;
}

void reportInvalidSidSize(std::uint16_t bits) {
  std::fprintf(stderr, "Invalid SID frame size specified: %u\n", static_cast<unsigned>(bits));
}

}  // namespace

bool readDelayAndErrorProfile(const std::string& path, std::vector<std::int32_t>& profile) {
  profile.clear();
  // One value per line, however long the line: a line split into two values
  // would shift every later packet of the reference model.
  const ReadStatus status = forEachLine(path, [&](std::string_view line) {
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

bool parseSidFrameSizes(const std::string& sidSizeOrFileName,
                        std::vector<std::uint16_t>& sidFrameSizes) {
  std::size_t consumed = 0;
  const auto bits = static_cast<std::uint16_t>(parseUnsigned32(sidSizeOrFileName, &consumed));
  if (consumed == sidSizeOrFileName.size()) {
    if (!isValidSidSize(bits)) {
      reportInvalidSidSize(bits);
      return false;
    }
    sidFrameSizes.push_back(bits / 8);
    return true;
  }

  std::string content;
  if (readWholeFile(sidSizeOrFileName, content) != ReadStatus::ok) {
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
