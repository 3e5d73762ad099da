/*
 * Compresses a text into one gzip member in memory and inflates such a member back, both through
 * zlib's streaming interface. Each direction keeps two cursors, one for the input handed over and
 * one for the output filled, and lets the output string grow as zlib fills it. Inflating stops
 * once the text passes the caller's bound, and refuses data that ends early or goes on after the
 * member. The zlib state lives within one call, so nothing is shared between calls.
 */
#include "campaign/output/gzip_text.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace jbmcheck::campaign {

namespace {

// zlib's window of 2^15 bytes, plus 16: a gzip wrapper, not zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;  // zlib's default
// zlib counts in unsigned int: the input is handed over in parts of this.
constexpr std::size_t kPart = std::size_t{1} << 30;
constexpr std::size_t kChunk = std::size_t{64} << 10;

// Must be given the stream of the failed call: zlib's own message is the more exact one, and the
// status text stands in where it left none.
std::string zlibReason(const z_stream& stream, int status) {
  if (stream.msg != nullptr) return stream.msg;
  return zError(status);
}

}  // namespace

bool gzipText(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  z_stream stream{};
  // zlib's own gzip header: no name, no comment, modification time 0.
  int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                            kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    error = zlibReason(stream, status);
    return false;
  }
  std::size_t at = 0;
  out.resize(deflateBound(&stream, static_cast<uLong>(std::min(text.size(), kPart))) + 32);
  std::size_t filled = 0;
  // Runs once even for an empty text, so that Z_FINISH still writes a header and trailer.
  do {
    const std::size_t part = std::min(text.size() - at, kPart);
    // zlib reads, not writes, the input; its interface lacks the const.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    stream.avail_in = static_cast<uInt>(part);
    at += part;
    const int flush = at == text.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      // The first size covers one part only, so a text over 1 GiB may need more room.
      if (filled == out.size()) out.resize(out.size() * 2);
      const std::size_t room = std::min(out.size() - filled, kPart);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
      stream.avail_out = static_cast<uInt>(room);
      status = deflate(&stream, flush);
      filled += room - stream.avail_out;
      if (status == Z_STREAM_ERROR) {
        error = zlibReason(stream, status);
        deflateEnd(&stream);
        return false;
      }
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  } while (at < text.size());
  deflateEnd(&stream);
  out.resize(filled);
  return true;
}

bool gunzipText(std::string_view data, std::size_t bound, std::string& text, std::string& error) {
  text.clear();
  z_stream stream{};
  int status = inflateInit2(&stream, kGzipWindowBits);
  if (status != Z_OK) {
    error = zlibReason(stream, status);
    return false;
  }
  std::size_t at = 0;
  std::size_t filled = 0;
  status = Z_OK;
  while (status != Z_STREAM_END) {
    // Data that ends before the member does, empty data included, leaves the loop with Z_OK, which
    // is reported below as truncated.
    if (stream.avail_in == 0) {
      if (at == data.size()) break;
      const std::size_t part = std::min(data.size() - at, kPart);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
      stream.avail_in = static_cast<uInt>(part);
      at += part;
    }
    // One byte past the bound is room enough to tell that it is passed.
    if (filled == text.size()) {
      if (filled > bound) break;
      // With a bound of 100000 the sizes are 65536, then 100001 rather than 131072.
      text.resize(std::min(std::max(kChunk, filled * 2), bound + 1));
    }
    stream.next_out = reinterpret_cast<Bytef*>(text.data() + filled);
    stream.avail_out = static_cast<uInt>(text.size() - filled);
    const uInt before = stream.avail_out;
    status = inflate(&stream, Z_NO_FLUSH);
    filled += before - stream.avail_out;
    if (status == Z_BUF_ERROR) status = Z_OK;  // no progress this turn: more input or room
    if (status != Z_OK && status != Z_STREAM_END) {
      error = "not gzip data or corrupt: " + zlibReason(stream, status);
      inflateEnd(&stream);
      return false;
    }
  }
  const std::size_t left = stream.avail_in + (data.size() - at);
  inflateEnd(&stream);
  // Tested before the status: passing the bound also leaves the loop without Z_STREAM_END, and
  // would otherwise be called truncated.
  if (filled > bound) {
    error = "more than " + std::to_string(bound) + " bytes uncompressed";
    return false;
  }
  if (status != Z_STREAM_END) {
    error = "truncated gzip data";
    return false;
  }
  // A second gzip member counts as bytes left over too.
  if (left != 0) {
    error = "not gzip data or corrupt: " + std::to_string(left) + " bytes after its end";
    return false;
  }
  text.resize(filled);
  return true;
}

}  // namespace jbmcheck::campaign
