/*
 * Checks known digests in two ways, from bytes in memory and from a file that holds the same
 * bytes, so that both must give the same text. A missing path and a folder must each fail with the
 * system's reason.
 */
#include "campaign/conditions/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

// The FIPS 180-2 examples, and a length that spans blocks of the file reader.
TEST(Sha256, BytesAndFilesHashAsTheStandardSays) {
  // The 56-byte text leaves no room in its 64-byte block for the padding and the length, so it
  // takes a second one.
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  testing_support::ScratchDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.bytes), c.hex);
    const std::string path = dir.write("input", c.bytes);
    // No case is 7 bytes long, so a size left unwritten shows, even for the empty file.
    std::uint64_t size = 7;
    std::string hex;
    std::string error;
    ASSERT_TRUE(sha256File(path, size, hex, error)) << error;
    EXPECT_EQ(hex, c.hex);
    EXPECT_EQ(size, c.bytes.size());
  }
}

TEST(Sha256, AFileThatCannotBeReadSaysWhy) {
  testing_support::ScratchDir dir;
  std::uint64_t size = 0;
  std::string hex;
  std::string error;
  EXPECT_FALSE(sha256File(dir.path("missing"), size, hex, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(sha256File(dir.root().string(), size, hex, error));  // a folder
  EXPECT_EQ(error, "Is a directory");
}

}  // namespace
}  // namespace jbmcheck::campaign
