#include "campaign/output/gzip_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace jbmcheck::campaign {
namespace {

std::string gzipped(const std::string& text) {
  std::string data;
  std::string error;
  EXPECT_TRUE(gzipText(text, data, error)) << error;
  return data;
}

// Bytes that do not repeat, which deflate cannot shrink: they take stored
// blocks, of at most 64 KB each.
std::string noise(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// The copies read back as they were written, from one file of the same bytes
// every time: the header records no name and no time, so that two reports of
// the same conditions are the same bytes.
TEST(GzipText, ReadsBackWhatItWroteInTheSameBytesEveryTime) {
  const std::string texts[] = {"", "# position 7: c\n0;20;80\n", std::string(300000, 'x'),
                               noise(200000)};
  for (const std::string& text : texts) {
    const std::string data = gzipped(text);
    EXPECT_EQ(gzipped(text), data) << text.size();
    // ID1 ID2, deflate, no flags (no name, no comment, no extra), time 0.
    ASSERT_GE(data.size(), 18u);
    EXPECT_EQ(data.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    std::string read;
    std::string error;
    ASSERT_TRUE(gunzipText(data, text.size(), read, error)) << error;
    EXPECT_TRUE(read == text) << text.size();
  }
  // A text that repeats takes a small part of its size.
  EXPECT_LT(gzipped(std::string(300000, 'x')).size(), 1000u);
}

// What is no copy as the campaign writes it is refused with the reason, and
// inflating stops at the bound whatever the data would give.
TEST(GzipText, RefusesDataThatIsCorruptOrInflatesPastTheBound) {
  const std::string text = "# position 7: c\n0;20;80\n50;30.5;85\n";
  const std::string data = gzipped(text);
  std::string flipped = data;
  flipped[flipped.size() - 6] ^= 0x01;  // the CRC-32
  std::string body = data;
  body[12] ^= 0x40;
  const struct {
    const char* label;
    std::string data;
    std::size_t bound;
    const char* error;
  } cases[] = {
      {"plain text", text, kCopyTextBound, "not gzip data or corrupt: incorrect header check"},
      {"empty", "", kCopyTextBound, "truncated gzip data"},
      {"cut short", data.substr(0, data.size() - 5), kCopyTextBound, "truncated gzip data"},
      {"its check sum changed", flipped, kCopyTextBound,
       "not gzip data or corrupt: incorrect data check"},
      {"bytes after its end", data + "x", kCopyTextBound,
       "not gzip data or corrupt: 1 bytes after its end"},
      {"one byte past the bound", data, text.size() - 1, "more than 34 bytes uncompressed"},
      {"a small file of a large text", gzipped(std::string(10000000, '0')), 1000000,
       "more than 1000000 bytes uncompressed"},
  };
  for (const auto& c : cases) {
    std::string read;
    std::string error;
    EXPECT_FALSE(gunzipText(c.data, c.bound, read, error)) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
  // A changed byte of the compressed blocks is seen, whichever way.
  std::string read;
  std::string error;
  EXPECT_FALSE(gunzipText(body, kCopyTextBound, read, error) && read == text);
  // Exactly the bound is within it.
  EXPECT_TRUE(gunzipText(data, text.size(), read, error)) << error;
  EXPECT_EQ(read, text);
}

}  // namespace
}  // namespace jbmcheck::campaign
