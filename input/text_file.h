// Reading of the input files: in large blocks, split into lines without a copy
// per line, so that traces of millions of lines read in a fraction of a second.
// Used by the readers of this folder only.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace jbmcheck {

enum class ReadStatus {
  ok,
  openFailed,  // could not be opened, or the first read failed (a directory, say)
  readFailed,  // a read failed after the file had been read from
};

// What follows the line at which a reading by forEachLine stopped. The
// readers warn of a trace cut short by a stray line (a blank one, say), which
// would otherwise give a verdict on part of its data without a word.
struct StoppedReading {
  // The 1-based line at which onLine returned false; 0 when the reading went to
  // the end of the file, whatever onLine made of a last line without LF.
  std::uintmax_t line = 0;
  std::uintmax_t linesAfter = 0;  // lines of the file after that line
  // Whether one of those lines is a data line: its first character is not '#'
  // and it has at least five fields (see splitFiveFields). False as well when
  // the rest of the file could not be read to its end, as the count of the
  // lines after would then be wrong.
  bool dataLineAfter = false;
};

namespace text_file_detail {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Bytes after the buffer's room that are never read into, so that a fast path
// (see readLines) may load the 64 bytes from any byte up to the last LF.
constexpr std::size_t kWordReadSlack = 64;

// Closes the file on every path out of the reading functions.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

// The lines of a text that comes in pieces, tallied without keeping any of
// them: what follows the line that ended a reading can be millions of lines,
// or one line of any length. A line is cut where a piece ends; the state of
// its unfinished part is carried to the next piece.
struct LineTally {
  std::uintmax_t lines = 0;  // lines ended so far; after finishLineTally, all lines
  bool anyDataLine = false;  // one of them, or the unfinished one, is a data line
  // The unfinished line, of which at least one byte has been seen when
  // `started`; once a data line is known, only `started` is kept up to date.
  // `crOnly`: after its fourth ';' there has been only a CR so far, which is
  // the line end if LF or the end of the text comes next and a fifth field
  // otherwise.
  bool started = false;
  bool comment = false;
  int separators = 0;  // up to four
  bool crOnly = false;
};

// Tallies `piece`, the next bytes of the text.
void tallyLines(LineTally& tally, std::string_view piece);

// Tallies the end of the text: an unfinished line is a line.
void finishLineTally(LineTally& tally);

// Reads the rest of `file` with `buffer` after `buffered`, the bytes already
// read that follow the line at which the reading stopped, and fills
// stop.linesAfter and stop.dataLineAfter.
void tallyRestOfFile(std::FILE* file, std::vector<char>& buffer, std::string_view buffered,
                     StoppedReading& stop);

// Where the complete lines of `begin`..`end` end: one past their last LF, or
// `begin` when there is no LF. A block's last line is the only one that can
// be unfinished, so the search from the back is short.
inline const char* endOfCompleteLines(const char* begin, const char* end) {
  for (const char* p = end; p != begin; --p) {
    if (p[-1] == '\n') return p;
  }
  return begin;
}

}  // namespace text_file_detail

// A reader's fast path, given to forEachLine: called with the start of a line
// and one past the LF of the last complete line of the buffer, it reads as
// many whole lines from there as it can, adds their number to `lineNumber`
// and returns the start of the first line it leaves to onLine (`end` when it
// read them all). Every line it reads must read exactly as onLine would read
// it and must not be one at which onLine stops. As an LF lies at or after
// every line start before `end`, it may scan a line up to its LF without a
// bound check, and load text_file_detail::kWordReadSlack bytes from any byte up to that LF; the
// bytes so loaded after the LF are of no meaning. A fast path that returns
// its first argument leaves every line to onLine.
template <typename FastLines>
concept FastLineReader = requires(FastLines& fastLines, const char* p, std::uintmax_t& lineNumber) {
  { fastLines(p, p, lineNumber) } -> std::same_as<const char*>;
};

// What forEachLine calls for each line it does not leave to a fast path:
// `onLine(line, lineNumber)` with the line's text and its 1-based number in
// the file, returning false to stop the reading there.
template <typename OnLine>
concept LineReader = requires(OnLine& onLine, std::string_view line, std::uintmax_t lineNumber) {
  { onLine(line, lineNumber) } -> std::convertible_to<bool>;
};

namespace text_file_detail {

// The reading of the forEachLine functions below; `stop` is null when the
// caller does not ask what follows a stop.
template <FastLineReader FastLines, LineReader OnLine>
ReadStatus readLines(const std::string& path, FastLines& fastLines, OnLine& onLine,
                     StoppedReading* stop) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ReadStatus::openFailed;
  const FileCloser closer{file};
  std::setvbuf(file, nullptr, _IONBF, 0);

  // A small file needs no block of full size, which would only be cleared
  // for nothing; the buffer grows when a line needs more.
  std::error_code sizeUnknown;
  const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeUnknown);
  std::size_t room =
      sizeUnknown || fileSize >= kBlockSize ? kBlockSize : static_cast<std::size_t>(fileSize) + 1;
  std::vector<char> buffer(room + kWordReadSlack);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  bool anyRead = false;
  std::uintmax_t lineNumber = 0;
  for (;;) {
    if (kept == room) {
      room *= 2;
      buffer.resize(room + kWordReadSlack);
    }
    const std::size_t got = std::fread(buffer.data() + kept, 1, room - kept, file);
    if (got == 0) {
      if (std::ferror(file)) return anyRead ? ReadStatus::readFailed : ReadStatus::openFailed;
      // The end of the file ends the last line as an LF would, so a CR
      // right before it belongs to the line end too. Nothing follows the
      // last line, whatever onLine makes of it.
      if (kept > 0) {
        const std::size_t length = buffer[kept - 1] == '\r' ? kept - 1 : kept;
        onLine(std::string_view(buffer.data(), length), lineNumber + 1);
      }
      return ReadStatus::ok;
    }
    anyRead = true;
    const char* const begin = buffer.data();
    const char* const end = begin + kept + got;
    // The kept bytes hold no LF, so the new ones are searched alone.
    const char* const linesEnd = endOfCompleteLines(begin + kept, end);
    const char* lineStart = begin;
    if (linesEnd != begin + kept) {
      for (;;) {
        lineStart = fastLines(lineStart, linesEnd, lineNumber);
        if (lineStart == linesEnd) break;
        const auto* lf = static_cast<const char*>(
            std::memchr(lineStart, '\n', static_cast<std::size_t>(linesEnd - lineStart)));
        const char* lineEnd = lf;
        if (lineEnd > lineStart && lineEnd[-1] == '\r') --lineEnd;
        ++lineNumber;
        if (!onLine(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)),
                    lineNumber)) {
          if (stop != nullptr) {
            stop->line = lineNumber;
            tallyRestOfFile(file, buffer,
                            std::string_view(lf + 1, static_cast<std::size_t>(end - (lf + 1))),
                            *stop);
          }
          return ReadStatus::ok;
        }
        lineStart = lf + 1;
        if (lineStart == linesEnd) break;
      }
    }
    kept = static_cast<std::size_t>(end - lineStart);
    if (kept > 0 && lineStart != begin) std::memmove(buffer.data(), lineStart, kept);
  }
}

}  // namespace text_file_detail

// Calls `onLine(line, lineNumber)` for each line of the file, in order, with
// the line's text and number: a line ends at LF or at the end of the file, and
// a CR right before either belongs to the line end. A last line without LF
// counts as a line; there is no empty line after a final LF. Stops early when
// `onLine` returns false. The lines that `fastLines` takes are read by it
// instead of `onLine` (see FastLineReader).
template <FastLineReader FastLines, LineReader OnLine>
ReadStatus forEachLine(const std::string& path, FastLines&& fastLines, OnLine&& onLine) {
  return text_file_detail::readLines(path, fastLines, onLine, nullptr);
}

// Reads as forEachLine above. When `onLine` stopped the reading, reads on to
// the end of the file, without keeping it, and fills `stop` with what the
// lines after hold; only a reading that stops early pays for that. `stop` is
// left as it is when the reading went to the end of the file.
template <FastLineReader FastLines, LineReader OnLine>
ReadStatus forEachLine(const std::string& path, FastLines&& fastLines, OnLine&& onLine,
                       StoppedReading& stop) {
  return text_file_detail::readLines(path, fastLines, onLine, &stop);
}

// A guess of the number of lines of the file for reserving room before it is
// read: its size times the share of line ends in its first block. Never more
// than one line per `minLineBytes` bytes, so that a file whose first lines are
// short cannot have a reader reserve far more than the file could fill; 0 when
// the file cannot be read.
std::size_t estimateLineCount(const std::string& path, std::size_t minLineBytes);

// Splits a data line at ';' into its first five fields. The text between two
// separators is a field even when empty; the text after the last separator is
// a field only when it is not empty. Returns false when the line has fewer
// than five fields (an empty line has none).
bool splitFiveFields(std::string_view line, std::string_view (&fields)[5]);

}  // namespace jbmcheck
