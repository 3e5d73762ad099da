#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>

#include "input/numbers.h"
#include "input/text_file.h"
#include "input/traces.h"

namespace jbmcheck {

namespace {

constexpr std::size_t kMinEntries = 3;

// The traces' lines are some 30 to 50 bytes long. A reader reserves room for
// the lines its file is estimated to hold, but for no more than one per this
// many bytes: the list is then never more than twice the file's size before
// it is filled, and a file of mostly shorter lines grows it as usual.
constexpr std::size_t kReserveLineBytes = 16;

// Room for the entries the file is estimated to give, with a margin for
// longer lines at its start: without it the list would grow by doubling,
// copying every entry read so far each time and for a moment holding both
// copies. Room that is never filled is never touched, so costs no memory.
template <typename Entry>
void reserveForFile(const std::string& path, std::vector<Entry>& entries) {
  const std::size_t estimate = estimateLineCount(path, kReserveLineBytes);
  entries.reserve(entries.size() + estimate + estimate / 16);
}

void reportReadFailure(ReadStatus status, const char* argumentName, const std::string& path) {
  // A directory "opens" as a stream and then fails on the first read; it is
  // reported as what it is to the user, a file that cannot be opened.
  std::fprintf(stderr, "Failed to %s %s: %s\n", status == ReadStatus::openFailed ? "open" : "read",
               argumentName, path.c_str());
}

// One line, as what it reports changes no result: the reading still ends at
// the short line, and the run goes on with the entries before it. The text:
//   warning: <argument> <path>: reading ended at line <L> (fewer than five
//   fields), lines after it not read: <N>
// on one line, where <L> is the file's 1-based line that ended the reading
// (comment lines counted) and <N> the number of the file's lines after it.
// Printed only when one of those lines is a data line: a file that merely
// ends in empty lines or comments lost nothing.
void warnOfUnreadLines(const char* argumentName, const std::string& path,
                       const StoppedReading& stop) {
  if (!stop.dataLineAfter) return;
  std::fprintf(stderr,
               "warning: %s %s: reading ended at line %ju (fewer than five fields), lines after "
               "it not read: %ju\n",
               argumentName, path.c_str(), stop.line, stop.linesAfter);
}

bool isComment(std::string_view line) { return !line.empty() && line[0] == '#'; }

// The fast paths below read the lines as the traces are written: each field
// plain decimal digits (a '-' where a column may be negative), ended by ';'.
// On such a field the general conversion gives exactly the value of the
// digits, so the fast path gives what splitting the line and converting each
// field gives. Anything else (white space, '+', more digits than the fast
// path takes, a missing field) makes the fast path give up on the line, which
// is then read the general way; a line is never read half one way, half the
// other.

// The most digits converted on the fast path: below 10^19 the value fits 64
// bits without any check.
constexpr int kMaxFastDigits = 18;

// Reads [-]digits from `p`, at most kMaxFastDigits of them, and returns the
// magnitude and sign. Returns false when there is no digit or too many.
bool scanFastDigits(const char*& p, const char* end, bool allowMinus, std::uint64_t& magnitude,
                    bool& negative) {
  negative = false;
  if (allowMinus && p < end && *p == '-') {
    negative = true;
    ++p;
  }
  const char* const first = p;
  std::uint64_t value = 0;
  while (p < end && isDigit(*p)) {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
    if (p - first > kMaxFastDigits) return false;
  }
  if (p == first) return false;
  magnitude = value;
  return true;
}

// A field of digits ended by ';' (consumed) whose value fits 32 bits.
bool fastUnsigned32Field(const char*& p, const char* end, std::uint32_t& value) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (!scanFastDigits(p, end, false, magnitude, negative)) return false;
  if (p == end || *p != ';' || magnitude > 0xFFFFFFFFu) return false;
  ++p;
  value = static_cast<std::uint32_t>(magnitude);
  return true;
}

// A field of [-]digits ended by ';' (consumed) whose value fits 32 bits.
bool fastSigned32Field(const char*& p, const char* end, std::int32_t& value) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (!scanFastDigits(p, end, true, magnitude, negative)) return false;
  if (p == end || *p != ';' || magnitude > INT32_MAX) return false;
  ++p;
  const auto positive = static_cast<std::int32_t>(magnitude);
  value = negative ? -positive : positive;
  return true;
}

// A field of [-]digits ended by ';' (consumed); 18 digits always fit 64 bits.
bool fastSigned64Field(const char*& p, const char* end, std::int64_t& value) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (!scanFastDigits(p, end, true, magnitude, negative)) return false;
  if (p == end || *p != ';') return false;
  ++p;
  const auto positive = static_cast<std::int64_t>(magnitude);
  value = negative ? -positive : positive;
  return true;
}

// A netSim data line read the fast way; false leaves it to the general way.
bool readNetSimLineFast(std::string_view line, NetSimEntry& entry) {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::uint32_t rtpSeqNo = 0;
  if (!fastUnsigned32Field(p, end, entry.index) || !fastUnsigned32Field(p, end, rtpSeqNo) ||
      !fastUnsigned32Field(p, end, entry.rtpTs) || !fastSigned32Field(p, end, entry.rcvTime)) {
    return false;
  }
  // The last field ends the line or is followed by more fields.
  std::uint64_t frameSize = 0;
  bool negative = false;
  if (!scanFastDigits(p, end, false, frameSize, negative)) return false;
  if ((p != end && *p != ';') || frameSize > 0xFFFFFFFFu) return false;
  entry.rtpSeqNo = static_cast<std::uint16_t>(rtpSeqNo);
  entry.frameSize = static_cast<std::uint16_t>(frameSize);
  return true;
}

// A JBM data line read the fast way; false leaves it to the general way.
bool readJbmLineFast(std::string_view line, JbmTraceEntry& entry) {
  const char* p = line.data();
  const char* const end = p + line.size();
  if (!fastUnsigned32Field(p, end, entry.rtpSeqNo) || !fastSigned64Field(p, end, entry.rtpTs) ||
      !fastSigned32Field(p, end, entry.rcvTime)) {
    return false;
  }
  // The play-out time goes to the general conversion, which has its own fast
  // path for this form; here only its end is found.
  const char* const playTime = p;
  if (p < end && *p == '-') ++p;
  while (p < end && (isDigit(*p) || *p == '.')) ++p;
  if (p == end || *p != ';') return false;
  entry.playTime = parseDouble(std::string_view(playTime, static_cast<std::size_t>(p - playTime)));
  ++p;
  // A fifth field must follow: text, or an empty field ended by ';'.
  return p < end;
}

}  // namespace

bool readNetSimTrace(const std::string& path, const std::vector<std::uint16_t>& sidFrameSizes,
                     std::vector<NetSimEntry>& netSim) {
  // A set of the sizes gives every line the answer of a search of the list in
  // constant time, however long the list.
  std::bitset<65536> isSidSize;
  for (const std::uint16_t size : sidFrameSizes) isSidSize.set(size);

  reserveForFile(path, netSim);
  std::string_view fields[5];
  StoppedReading stop;
  const auto readLine = [&](std::string_view line) {
    if (isComment(line)) return true;
    NetSimEntry entry;
    if (readNetSimLineFast(line, entry)) {
      entry.isSid = isSidSize.test(entry.frameSize);
      netSim.push_back(entry);
      return true;
    }
    if (!splitFiveFields(line, fields)) return false;
    entry = NetSimEntry{};
    entry.index = parseUnsigned32(fields[0]);
    entry.rtpSeqNo = static_cast<std::uint16_t>(parseUnsigned32(fields[1]));
    entry.rtpTs = parseUnsigned32(fields[2]);
    entry.rcvTime = parseSigned32(fields[3]);
    entry.frameSize = static_cast<std::uint16_t>(parseUnsigned32(fields[4]));
    entry.isSid = isSidSize.test(entry.frameSize);
    netSim.push_back(entry);
    return true;
  };
  const ReadStatus status = forEachLine(path, readLine, stop);
  if (status != ReadStatus::ok) {
    reportReadFailure(status, "netSimTraceFile", path);
    return false;
  }
  // Before the verdict on the entries, as it tells why there may be too few.
  warnOfUnreadLines("netSimTraceFile", path, stop);
  if (netSim.size() < kMinEntries) {
    std::fputs("netSimTraceFile not valid, contains too few entries\n", stderr);
    return false;
  }
  return true;
}

bool readJbmTrace(const std::string& path, std::vector<JbmTraceEntry>& jbm) {
  reserveForFile(path, jbm);
  std::uint32_t lineCounter = 0;
  std::string_view fields[5];
  StoppedReading stop;
  const auto readLine = [&](std::string_view line) {
    ++lineCounter;
    if (isComment(line)) return true;
    JbmTraceEntry entry;
    entry.lineNo = static_cast<std::int32_t>(lineCounter);
    if (readJbmLineFast(line, entry)) {
      jbm.push_back(entry);
      return true;
    }
    if (!splitFiveFields(line, fields)) return false;
    entry.rtpSeqNo = parseUnsigned32(fields[0]);
    entry.rtpTs = parseSigned64(fields[1]);
    entry.rcvTime = parseSigned32(fields[2]);
    entry.playTime = parseDouble(fields[3]);
    jbm.push_back(entry);
    return true;
  };
  const ReadStatus status = forEachLine(path, readLine, stop);
  if (status != ReadStatus::ok) {
    reportReadFailure(status, "jbmTraceFile", path);
    return false;
  }
  warnOfUnreadLines("jbmTraceFile", path, stop);
  if (jbm.size() < kMinEntries) {
    std::fputs("jbmTraceFile not valid, contains too few entries\n", stderr);
    return false;
  }
  return true;
}

}  // namespace jbmcheck
