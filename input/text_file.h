// Reading of the input files: in large blocks, split into lines without a copy
// per line, so that traces of millions of lines read in a fraction of a second.
// Used by the readers of this folder only.
#pragma once

#include <cstddef>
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

namespace text_file_detail {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Closes the file on every path out of the reading functions.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

}  // namespace text_file_detail

// Calls `onLine(std::string_view)` for each line of the file, in order, with
// the line's text: a line ends at LF, and a CR right before the LF belongs to
// the line end. A last line without LF counts as a line; there is no empty line
// after a final LF. Stops early when `onLine` returns false.
template <typename OnLine>
ReadStatus forEachLine(const std::string& path, OnLine&& onLine) {
  using namespace text_file_detail;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ReadStatus::openFailed;
  const FileCloser closer{file};
  std::setvbuf(file, nullptr, _IONBF, 0);

  // A small file needs no block of full size, which would only be cleared
  // for nothing; the buffer grows when a line needs more.
  std::error_code sizeUnknown;
  const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeUnknown);
  std::vector<char> buffer(sizeUnknown || fileSize >= kBlockSize
                               ? kBlockSize
                               : static_cast<std::size_t>(fileSize) + 1);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  bool anyRead = false;
  for (;;) {
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
    if (got == 0) {
      if (std::ferror(file)) return anyRead ? ReadStatus::readFailed : ReadStatus::openFailed;
      if (kept > 0) onLine(std::string_view(buffer.data(), kept));
      return ReadStatus::ok;
    }
    anyRead = true;
    const char* const begin = buffer.data();
    const char* const end = begin + kept + got;
    const char* lineStart = begin;
    while (lineStart < end) {
      const auto* lf = static_cast<const char*>(
          std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
      if (lf == nullptr) break;
      const char* lineEnd = lf;
      if (lineEnd > lineStart && lineEnd[-1] == '\r') --lineEnd;
      if (!onLine(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)))) {
        return ReadStatus::ok;
      }
      lineStart = lf + 1;
    }
    kept = static_cast<std::size_t>(end - lineStart);
    if (kept > 0 && lineStart != begin) std::memmove(buffer.data(), lineStart, kept);
  }
}

// A guess of the number of lines of the file for reserving room before it is
// read: its size times the share of line ends in its first block. Never more
// than one line per `minLineBytes` bytes, so that a file whose first lines are
// short cannot have a reader reserve far more than the file could fill; 0 when
// the file cannot be read.
std::size_t estimateLineCount(const std::string& path, std::size_t minLineBytes);

// Reads the whole file into `content`.
ReadStatus readWholeFile(const std::string& path, std::string& content);

// Splits a data line at ';' into its first five fields. The text between two
// separators is a field even when empty; the text after the last separator is
// a field only when it is not empty. Returns false when the line has fewer
// than five fields (an empty line has none).
bool splitFiveFields(std::string_view line, std::string_view (&fields)[5]);

}  // namespace jbmcheck
