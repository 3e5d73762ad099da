#include <bitset>
#include <cstdio>

#include "input/numbers.h"
#include "input/text_file.h"
#include "input/traces.h"

namespace jbmcheck {

namespace {

constexpr std::size_t kMinEntries = 3;

void reportMessage(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

void reportReadFailure(ReadStatus status, const char* argumentName, const std::string& path) {
  // A directory "opens" as a stream and then fails on the first read; it is
  // reported as what it is to the user, a file that cannot be opened.
  std::fprintf(stderr, "Failed to %s %s: %s\n", status == ReadStatus::openFailed ? "open" : "read",
               argumentName, path.c_str());
  std::fflush(stderr);
}

bool isComment(std::string_view line) { return !line.empty() && line[0] == '#'; }

}  // namespace

bool readNetSimTrace(const std::string& path, const std::vector<std::uint16_t>& sidFrameSizes,
                     std::vector<NetSimEntry>& netSim) {
  // A set of the sizes gives every line the answer of a search of the list in
  // constant time, however long the list.
  std::bitset<65536> isSidSize;
  for (const std::uint16_t size : sidFrameSizes) isSidSize.set(size);

  std::string_view fields[5];
  const ReadStatus status = forEachLine(path, [&](std::string_view line) {
    if (isComment(line)) return true;
    if (!splitFiveFields(line, fields)) return false;
    NetSimEntry entry;
    entry.index = parseUnsigned32(fields[0]);
    entry.rtpSeqNo = static_cast<std::uint16_t>(parseUnsigned32(fields[1]));
    entry.rtpTs = parseUnsigned32(fields[2]);
    entry.rcvTime = parseSigned32(fields[3]);
    entry.frameSize = static_cast<std::uint16_t>(parseUnsigned32(fields[4]));
    entry.isSid = isSidSize.test(entry.frameSize);
    netSim.push_back(entry);
    return true;
  });
  if (status != ReadStatus::ok) {
    reportReadFailure(status, "netSimTraceFile", path);
    return false;
  }
  if (netSim.size() < kMinEntries) {
    reportMessage("netSimTraceFile not valid, contains too few entries");
    return false;
  }
  return true;
}

bool readJbmTrace(const std::string& path, std::vector<JbmTraceEntry>& jbm) {
  std::uint32_t lineCounter = 0;
  std::string_view fields[5];
  const ReadStatus status = forEachLine(path, [&](std::string_view line) {
    ++lineCounter;
    if (isComment(line)) return true;
    if (!splitFiveFields(line, fields)) return false;
    JbmTraceEntry entry;
    entry.lineNo = static_cast<std::int32_t>(lineCounter);
    entry.rtpSeqNo = parseUnsigned32(fields[0]);
    entry.rtpTs = parseSigned64(fields[1]);
    entry.rcvTime = parseSigned32(fields[2]);
    entry.playTime = parseDouble(fields[3]);
    jbm.push_back(entry);
    return true;
  });
  if (status != ReadStatus::ok) {
    reportReadFailure(status, "jbmTraceFile", path);
    return false;
  }
  if (jbm.size() < kMinEntries) {
    reportMessage("jbmTraceFile not valid, contains too few entries");
    return false;
  }
  return true;
}

}  // namespace jbmcheck
