/*
 * Collects text in a 1 MiB buffer and passes it to a temporary file whenever the next append might
 * not fit. The order is open(), the put calls, finish(), then publish(). A failed write only sets
 * failed_, so the put calls return nothing and finish() gives the verdict. Destroying or reopening
 * the writer deletes whatever was not published.
 */
#include "tools/simulate/text_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace jbmcheck::simulate {
namespace {

// Large enough that even tens of millions of lines cost only a few hundred
// write calls.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// The longest number written: 20 digits of a 64-bit value and a sign.
constexpr std::size_t kMaxNumberChars = 24;

constexpr const char* kTempSuffix = ".tmp";

// Writes the decimal digits of `value` backwards, ending just before `end`,
// and returns the position of the first digit.
char* formatDigitsBackwards(std::uint64_t value, char* end) {
  char* p = end;
  // Tests after the first digit, so that 0 still yields one character.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

void reportFailure(const char* what, const std::string& path) {
  std::fprintf(stderr, "jbmcheck-simulate: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

}  // namespace

TextWriter::TextWriter() : buffer_(kBufferSize) {}

TextWriter::~TextWriter() { discard(); }

bool TextWriter::open(const std::string& path) {
  // Must come before the paths change, since it deletes an unpublished earlier file through the
  // old tempPath_.
  discard();
  path_ = path;
  tempPath_ = path + kTempSuffix;
  used_ = 0;
  failed_ = false;
  file_ = std::fopen(tempPath_.c_str(), "wb");
  if (file_ == nullptr) {
    reportFailure("cannot create", tempPath_);
    return false;
  }
  return true;
}

void TextWriter::putText(std::string_view text) {
  for (const char c : text) {
    putChar(c);
  }
}

void TextWriter::putUnsigned(std::uint64_t value) {
  // Guarantees room for the whole copy below, which does not check the buffer's end.
  reserve(kMaxNumberChars);
  char digits[kMaxNumberChars];
  char* const end = digits + kMaxNumberChars;
  const char* first = formatDigitsBackwards(value, end);
  const auto count = static_cast<std::size_t>(end - first);
  std::memcpy(buffer_.data() + used_, first, count);
  used_ += count;
}

void TextWriter::putSigned(std::int64_t value) {
  if (value < 0) {
    putChar('-');
    // Negating in unsigned arithmetic is defined for the most negative value.
    putUnsigned(0 - static_cast<std::uint64_t>(value));
  } else {
    putUnsigned(static_cast<std::uint64_t>(value));
  }
}

void TextWriter::putMicrosAsMillis(std::int64_t micros) {
  constexpr std::int64_t kMicrosPerMilli = 1000;
  const auto magnitude = static_cast<std::uint64_t>(micros < 0 ? 0 : micros);
  putUnsigned(magnitude / kMicrosPerMilli);
  // The remainder is padded to three digits: 1005 leaves 5, whose digits 0, 0 and 5 give 1.005.
  const auto fraction = static_cast<unsigned>(magnitude % kMicrosPerMilli);
  reserve(4);
  buffer_[used_++] = '.';
  buffer_[used_++] = static_cast<char>('0' + fraction / 100);
  buffer_[used_++] = static_cast<char>('0' + fraction / 10 % 10);
  buffer_[used_++] = static_cast<char>('0' + fraction % 10);
}

void TextWriter::drain() {
  if (file_ != nullptr && used_ != 0 && !failed_) {
    if (std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      failed_ = true;
    }
  }
  // Emptied even after a failure or without a file, because putChar() and reserve() rely on
  // drain() to make room.
  used_ = 0;
}

bool TextWriter::finish() {
  if (file_ == nullptr) {
    return false;
  }
  drain();
  bool ok = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (!ok) {
    reportFailure("cannot write", tempPath_);
  }
  // Closing can still fail on delayed writes, so its result counts too; it runs even after an
  // error to release the handle.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (ok && !closed) {
    reportFailure("cannot close", tempPath_);
    ok = false;
  }
  if (ok) {
    finished_ = true;
  } else {
    std::remove(tempPath_.c_str());
  }
  return ok;
}

bool TextWriter::publish() {
  if (!finished_) {
    return false;
  }
  // Cleared first, so that neither outcome leaves discard() a file to remove.
  finished_ = false;
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    reportFailure("cannot rename to", path_);
    std::remove(tempPath_.c_str());
    return false;
  }
  return true;
}

void TextWriter::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(tempPath_.c_str());
  }
  if (finished_) {
    finished_ = false;
    std::remove(tempPath_.c_str());
  }
}

}  // namespace jbmcheck::simulate
