#include "input/traces.h"

#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/control_escapes.h"
#include "input/numbers.h"
#include "input/text_file.h"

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

// The path's control characters are written escaped (\n, \r, \t, the other
// bytes below 0x20 as \xhh), so that a name holding a line end cannot split
// the warning in two: a harness takes each line of standard error by itself.
void warnOfUnreadLines(const char* argumentName, const std::string& path,
                       const StoppedReading& stop) {
  if (!stop.dataLineAfter) return;
  std::fprintf(stderr,
               "warning: %s %s: reading ended at line %ju (fewer than five fields), lines after "
               "it not read: %ju\n",
               argumentName, controlsEscaped(path).c_str(), stop.line, stop.linesAfter);
}

bool isComment(std::string_view line) { return !line.empty() && line[0] == '#'; }

// The fast paths below read the lines as the traces are written: each field
// plain decimal digits (a '-' where a column may be negative), ended by ';'.
// On such a field the general conversion gives exactly the value of the
// digits, so the fast path gives what splitting the line and converting each
// field gives. Anything else (white space, '+', more digits than the fast
// path takes, a missing field) makes the fast path give up on the line, which
// is then read the general way; a line is never read half one way, half the
// other. The fast paths read a whole buffer of lines in one pass, finding the
// fields' ends and the line's end as they go: each scan stops at a character
// that is not a digit, at the line's LF at the latest, so none needs a bound,
// and the words they load past a line's LF lie in the slack after the buffer
// (text_file_detail::kWordReadSlack).

// The most digits converted on the fast path, two words of them; the value
// fits 64 bits without any check.
constexpr std::ptrdiff_t kMaxFastDigits = 16;

constexpr std::uint64_t kMaxExactInteger = std::uint64_t{1} << 53;

// Exact in binary64 (as are the powers up to 10^22); the fast path takes up
// to 8 decimals.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The digits are found and converted 8 bytes at a time. A word holds the
// bytes in memory order from its lowest byte up, as on the little-endian
// machines the checker runs on; elsewhere the digits are taken one by one.
constexpr bool kWordsAreLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t kEachByte = 0x0101010101010101u;

inline std::uint64_t loadWord(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of each byte of `word` that is not a digit, and no other bit.
// The low 7 bits of each byte are compared apart from the high one, so that
// no byte carries into the next.
inline std::uint64_t nonDigitBytes(std::uint64_t word) {
  const std::uint64_t low = word & 0x7F * kEachByte;
  const std::uint64_t aboveNine = low + (0x80 - '9' - 1) * kEachByte;
  const std::uint64_t fromZero = (low | 0x80 * kEachByte) - '0' * kEachByte;
  return (aboveNine | ~fromZero | word) & 0x80 * kEachByte;
}

// The number of the 8 digit values (0 to 9) of `values`, its lowest byte the
// first digit.
inline std::uint64_t eightDigitsValue(std::uint64_t values) {
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFu;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFu;
  return (values * 10000 + (values >> 32)) & 0xFFFFFFFFu;
}

// The value of the first `count` (1 to 8) digit values of `values`: shifted
// up so that they stand last, after zeros.
inline std::uint64_t leadingDigitsValue(std::uint64_t values, int count) {
  return eightDigitsValue(values << (64 - 8 * count));
}

constexpr std::uint64_t kPowersOfTenInteger[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

// Reads the digits at `p`, returning one past them. Runs of more than 16
// digits end at the 17th: the callers refuse them by their length.
inline const char* scanDigits(const char* p, std::uint64_t& value) {
  if constexpr (kWordsAreLittleEndian) {
    const std::uint64_t firstWord = loadWord(p);
    const std::uint64_t firstEnd = nonDigitBytes(firstWord);
    const std::uint64_t first = firstWord ^ '0' * kEachByte;
    if (firstEnd != 0) {
      const int count = std::countr_zero(firstEnd) / 8;
      value = count == 0 ? 0 : leadingDigitsValue(first, count);
      return p + count;
    }
    const std::uint64_t high = eightDigitsValue(first);
    const std::uint64_t secondWord = loadWord(p + 8);
    const std::uint64_t secondEnd = nonDigitBytes(secondWord);
    const std::uint64_t second = secondWord ^ '0' * kEachByte;
    const int count = secondEnd == 0 ? 8 : std::countr_zero(secondEnd) / 8;
    value =
        count == 0 ? high : high * kPowersOfTenInteger[count] + leadingDigitsValue(second, count);
    return p + 8 + count + (secondEnd == 0 ? 1 : 0);
  } else {
    std::uint64_t v = 0;
    const char* const first = p;
    for (; isDigit(*p) && p - first <= kMaxFastDigits; ++p) {
      v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    value = v;
    return p;
  }
}

// One past the LF of the line that `p` is in.
inline const char* afterLineEnd(const char* p, const char* end) {
  if constexpr (kWordsAreLittleEndian) {
    for (;; p += 8) {
      const std::uint64_t t = loadWord(p) ^ '\n' * kEachByte;
      // The lowest byte flagged is the first LF; bytes above it may be
      // flagged wrongly by the borrow, which does not matter.
      const std::uint64_t found = (t - kEachByte) & ~t & 0x80 * kEachByte;
      if (found != 0) return p + std::countr_zero(found) / 8 + 1;
    }
  } else {
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
  }
}

// A field's 1 to kMaxFastDigits digits whose value is at most `limit`.
// Returns one past the digits, or null.
inline const char* fastUnsignedDigits(const char* p, std::uint64_t limit, std::uint64_t& value) {
  const char* const end = scanDigits(p, value);
  if (end == p || end - p > kMaxFastDigits || value > limit) return nullptr;
  return end;
}

// A field of digits ended by ';' whose value fits 32 bits; returns one past
// the ';', or null.
inline const char* fastUnsigned32Field(const char* p, std::uint32_t& value) {
  std::uint64_t v = 0;
  p = fastUnsignedDigits(p, 0xFFFFFFFFu, v);
  if (p == nullptr || *p != ';') return nullptr;
  value = static_cast<std::uint32_t>(v);
  return p + 1;
}

// A field of [-]digits ended by ';' whose magnitude is at most `limit`;
// returns one past the ';', or null.
inline const char* fastSignedField(const char* p, std::uint64_t limit, std::int64_t& value) {
  const bool negative = *p == '-';
  std::uint64_t magnitude = 0;
  p = fastUnsignedDigits(p + (negative ? 1 : 0), limit, magnitude);
  if (p == nullptr || *p != ';') return nullptr;
  const auto positive = static_cast<std::int64_t>(magnitude);
  value = negative ? -positive : positive;
  return p + 1;
}

// The play-out time in its plain form, [-]digits[.digits] ended by ';', where
// the general conversion gives a mantissa below 2^53 divided by an exact power
// of ten: that one correctly rounded operation is what the general conversion
// computes for this form. Returns one past the ';', or null.
inline const char* fastPlayTimeField(const char* p, double& value) {
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* const first = p;
  std::uint64_t mantissa = 0;
  p = scanDigits(p, mantissa);
  if (p == first) return nullptr;
  std::ptrdiff_t fractionDigits = 0;
  if (*p == '.') {
    const char* const fraction = p + 1;
    std::uint64_t fractionValue = 0;
    p = scanDigits(fraction, fractionValue);
    fractionDigits = p - fraction;
    if (fractionDigits > 8) return nullptr;
    mantissa = mantissa * kPowersOfTenInteger[fractionDigits] + fractionValue;
  }
  if (*p != ';' || p - first > kMaxFastDigits || mantissa > kMaxExactInteger) return nullptr;
  const double magnitude =
      static_cast<double>(mantissa) / kPowersOfTen[static_cast<std::size_t>(fractionDigits)];
  value = negative ? -magnitude : magnitude;
  return p + 1;
}

// The lines of plain fields are read by the places of all their separators
// at once: the non-digit bytes of the line's first words, found in parallel,
// give where each field ends, and then each field is converted on its own.
// Reading field after field would wait for the end of one field before it
// could look for the end of the next.

// Bit i set when byte i of the `words` words at `p` is not a digit.
template <int words>
inline std::uint64_t nonDigitBits(const char* p) {
  static_assert(words * 8 <= 64 && words * 8 <= static_cast<int>(text_file_detail::kWordReadSlack));
  std::uint64_t bits = 0;
  for (int k = 0; k < words; ++k) {
    const std::uint64_t flags = nonDigitBytes(loadWord(p + 8 * k)) >> 7;
    // Gathers the flag at bit 8i of each byte i into bit 56 + i.
    bits |= (flags * 0x0102040810204080u >> 56) << (8 * k);
  }
  return bits;
}

// The places of the first `count` non-digit bytes of `bits`; false when
// there are fewer.
template <int count>
inline bool firstNonDigits(std::uint64_t bits, unsigned (&places)[count]) {
  for (unsigned& place : places) {
    if (bits == 0) return false;
    place = static_cast<unsigned>(std::countr_zero(bits));
    bits &= bits - 1;
  }
  return true;
}

// The value of the `count` (1 to 16) digits at `p`.
inline std::uint64_t digitsValue(const char* p, unsigned count) {
  const std::uint64_t first = loadWord(p) ^ '0' * kEachByte;
  if (count <= 8) return leadingDigitsValue(first, static_cast<int>(count));
  const std::uint64_t second = loadWord(p + 8) ^ '0' * kEachByte;
  return eightDigitsValue(first) * kPowersOfTenInteger[count - 8] +
         leadingDigitsValue(second, static_cast<int>(count - 8));
}

// A field of 1 to `maxDigits` digits from `start` to the non-digit at `end`,
// which must be `separator`.
inline bool plainField(const char* p, unsigned start, unsigned end, unsigned maxDigits,
                       char separator, std::uint64_t& value) {
  if (end == start || end - start > maxDigits || p[end] != separator) return false;
  value = digitsValue(p + start, end - start);
  return true;
}

// Reads the netSim line at `p` when its five fields are plain digits within
// its first 40 bytes, the fifth ending the line; returns the start of the
// next line, or null to leave the line to readNetSimLinesFast's field-by-field
// reading.
inline const char* readNetSimLineAtOnce(const char* p, NetSimEntry& entry) {
  unsigned ends[5];
  if (!firstNonDigits(nonDigitBits<5>(p), ends)) return nullptr;
  std::uint64_t values[5];
  if (!plainField(p, 0, ends[0], 10, ';', values[0]) ||
      !plainField(p, ends[0] + 1, ends[1], 10, ';', values[1]) ||
      !plainField(p, ends[1] + 1, ends[2], 10, ';', values[2]) ||
      !plainField(p, ends[2] + 1, ends[3], 10, ';', values[3]) ||
      !plainField(p, ends[3] + 1, ends[4], 10, p[ends[4]], values[4])) {
    return nullptr;
  }
  if ((values[0] | values[1] | values[2] | values[4]) > 0xFFFFFFFFu || values[3] > INT32_MAX) {
    return nullptr;
  }
  const char* next = p + ends[4];
  if (*next == '\r') ++next;
  if (*next != '\n') return nullptr;
  entry.index = static_cast<std::uint32_t>(values[0]);
  entry.rtpSeqNo = static_cast<std::uint16_t>(values[1]);
  entry.rtpTs = static_cast<std::uint32_t>(values[2]);
  entry.rcvTime = static_cast<std::int32_t>(values[3]);
  entry.frameSize = static_cast<std::uint16_t>(values[4]);
  return next + 1;
}

// Reads the JBM line at `p` when its first four fields are plain digits,
// the fourth with or without decimals, within its first 40 bytes; returns the
// start of the next line, or null to leave the line to readJbmLinesFast's
// field-by-field reading.
inline const char* readJbmLineAtOnce(const char* p, const char* end, JbmTraceEntry& entry) {
  unsigned ends[5];
  if (!firstNonDigits(nonDigitBits<5>(p), ends)) return nullptr;
  std::uint64_t rtpSeqNo = 0;
  std::uint64_t rtpTs = 0;
  std::uint64_t rcvTime = 0;
  std::uint64_t integerPart = 0;
  if (!plainField(p, 0, ends[0], 10, ';', rtpSeqNo) ||
      !plainField(p, ends[0] + 1, ends[1], 16, ';', rtpTs) ||
      !plainField(p, ends[1] + 1, ends[2], 10, ';', rcvTime) ||
      !plainField(p, ends[2] + 1, ends[3], 16, p[ends[3]], integerPart)) {
    return nullptr;
  }
  if (rtpSeqNo > 0xFFFFFFFFu || rcvTime > INT32_MAX) return nullptr;
  // The play-out time as fastPlayTimeField takes it.
  unsigned fifthField = ends[3] + 1;
  std::uint64_t mantissa = integerPart;
  unsigned fractionDigits = 0;
  if (p[ends[3]] == '.') {
    fractionDigits = ends[4] - fifthField;
    if (p[ends[4]] != ';' || fractionDigits > 8) return nullptr;
    if (fractionDigits > 0) {
      mantissa = mantissa * kPowersOfTenInteger[fractionDigits] +
                 digitsValue(p + fifthField, fractionDigits);
    }
    fifthField = ends[4] + 1;
  } else if (p[ends[3]] != ';') {
    return nullptr;
  }
  if (fifthField - (ends[2] + 1) - 1 > kMaxFastDigits || mantissa > kMaxExactInteger) {
    return nullptr;
  }
  // A fifth field must follow, which a line end right after the ';' is not.
  const char* const fifth = p + fifthField;
  if (*fifth == '\n' || (*fifth == '\r' && fifth[1] == '\n')) return nullptr;
  const char* const next = afterLineEnd(fifth, end);
  entry.rtpSeqNo = static_cast<std::uint32_t>(rtpSeqNo);
  entry.rtpTs = static_cast<std::int64_t>(rtpTs);
  entry.rcvTime = static_cast<std::int32_t>(rcvTime);
  entry.playTime = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
  return next;
}

// Reads netSim lines from `p` as long as they take the fast path (see
// FastLineReader).
const char* readNetSimLinesFast(const char* p, const char* const end, std::uintmax_t& lineNumber,
                                const std::bitset<65536>& isSidSize,
                                std::vector<NetSimEntry>& netSim) {
  std::uintmax_t lines = lineNumber;
  while (p != end) {
    if (*p == '#') {
      p = afterLineEnd(p, end);
      ++lines;
      continue;
    }
    NetSimEntry entry;
    if constexpr (kWordsAreLittleEndian) {
      if (const char* const next = readNetSimLineAtOnce(p, entry)) {
        entry.isSid = isSidSize.test(entry.frameSize);
        netSim.push_back(entry);
        ++lines;
        p = next;
        continue;
      }
    }
    std::uint32_t rtpSeqNo = 0;
    std::int64_t rcvTime = 0;
    std::uint64_t frameSize = 0;
    const char* q = fastUnsigned32Field(p, entry.index);
    if (q != nullptr) q = fastUnsigned32Field(q, rtpSeqNo);
    if (q != nullptr) q = fastUnsigned32Field(q, entry.rtpTs);
    if (q != nullptr) q = fastSignedField(q, INT32_MAX, rcvTime);
    if (q != nullptr) q = fastUnsignedDigits(q, 0xFFFFFFFFu, frameSize);
    if (q == nullptr) break;
    // The fifth field ends the line or is followed by more fields.
    if (*q == '\n') {
      ++q;
    } else if (*q == '\r' && q[1] == '\n') {
      q += 2;
    } else if (*q == ';') {
      q = afterLineEnd(q, end);
    } else {
      break;
    }
    entry.rtpSeqNo = static_cast<std::uint16_t>(rtpSeqNo);
    entry.rcvTime = static_cast<std::int32_t>(rcvTime);
    entry.frameSize = static_cast<std::uint16_t>(frameSize);
    entry.isSid = isSidSize.test(entry.frameSize);
    netSim.push_back(entry);
    ++lines;
    p = q;
  }
  lineNumber = lines;
  return p;
}

// The counted line number as a JbmTraceEntry holds it.
std::int32_t entryLineNo(std::uintmax_t lineNumber) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lineNumber));
}

// Reads JBM lines from `p` as long as they take the fast path (see
// FastLineReader).
const char* readJbmLinesFast(const char* p, const char* const end, std::uintmax_t& lineNumber,
                             std::vector<JbmTraceEntry>& jbm) {
  std::uintmax_t lines = lineNumber;
  while (p != end) {
    if (*p == '#') {
      p = afterLineEnd(p, end);
      ++lines;
      continue;
    }
    JbmTraceEntry entry;
    if constexpr (kWordsAreLittleEndian) {
      if (const char* const next = readJbmLineAtOnce(p, end, entry)) {
        ++lines;
        entry.lineNo = entryLineNo(lines);
        jbm.push_back(entry);
        p = next;
        continue;
      }
    }
    std::int64_t rcvTime = 0;
    const char* q = fastUnsigned32Field(p, entry.rtpSeqNo);
    if (q != nullptr) q = fastSignedField(q, INT64_MAX, entry.rtpTs);
    if (q != nullptr) q = fastSignedField(q, INT32_MAX, rcvTime);
    if (q != nullptr) q = fastPlayTimeField(q, entry.playTime);
    // A fifth field must follow, which a line end right after the ';' is not.
    if (q == nullptr || *q == '\n' || (*q == '\r' && q[1] == '\n')) break;
    ++lines;
    entry.lineNo = entryLineNo(lines);
    entry.rcvTime = static_cast<std::int32_t>(rcvTime);
    jbm.push_back(entry);
    p = afterLineEnd(q, end);
  }
  lineNumber = lines;
  return p;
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
  const auto readLinesFast = [&](const char* p, const char* end, std::uintmax_t& lineNumber) {
    return readNetSimLinesFast(p, end, lineNumber, isSidSize, netSim);
  };
  const auto readLine = [&](std::string_view line, std::uintmax_t) {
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
  };
  const ReadStatus status = forEachLine(path, readLinesFast, readLine, stop);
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
  // Every line counts, comment lines too.
  std::string_view fields[5];
  StoppedReading stop;
  const auto readLinesFast = [&](const char* p, const char* end, std::uintmax_t& lineNumber) {
    return readJbmLinesFast(p, end, lineNumber, jbm);
  };
  const auto readLine = [&](std::string_view line, std::uintmax_t lineNumber) {
    if (isComment(line)) return true;
    if (!splitFiveFields(line, fields)) return false;
    JbmTraceEntry entry;
    entry.lineNo = entryLineNo(lineNumber);
    entry.rtpSeqNo = parseUnsigned32(fields[0]);
    entry.rtpTs = parseSigned64(fields[1]);
    entry.rcvTime = parseSigned32(fields[2]);
    entry.playTime = parseDouble(fields[3]);
    jbm.push_back(entry);
    return true;
  };
  const ReadStatus status = forEachLine(path, readLinesFast, readLine, stop);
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
