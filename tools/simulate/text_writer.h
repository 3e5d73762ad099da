// Buffered writer of one output text file of the condition generator.
//
// The file is written under a temporary name next to its final name and only
// renamed into place once everything reached the disk, so an interrupted or
// failed run never leaves a truncated trace behind under the final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace jbmcheck::simulate {

class TextWriter {
 public:
  TextWriter();
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the temporary file for `path`. Writes a message to standard error
  // and returns false when it cannot be created.
  bool open(const std::string& path);

  void putChar(char c) {
    if (used_ == buffer_.size()) {
      drain();
    }
    buffer_[used_++] = c;
  }
  void putText(std::string_view text);
  void putUnsigned(std::uint64_t value);
  void putSigned(std::int64_t value);
  // Writes a non-negative time held in microseconds as milliseconds with
  // three decimals, e.g. 1234567 as 1234.567.
  void putMicrosAsMillis(std::int64_t micros);

  // Flushes and closes the temporary file. Writes a message to standard error,
  // deletes the temporary file and returns false on any failure.
  bool finish();
  // Renames the finished temporary file to its final name. Writes a message to
  // standard error and returns false on failure.
  bool publish();
  // Closes and deletes the temporary file without touching the final name.
  void discard();

 private:
  void drain();
  void reserve(std::size_t bytes) {
    if (buffer_.size() - used_ < bytes) {
      drain();
    }
  }

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string tempPath_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool finished_ = false;  // closed, waiting under its temporary name
};

}  // namespace jbmcheck::simulate
