/*
 * Hashes bytes in memory or a file's content with OpenSSL's digest calls, in the order they
 * require: init, update, final. sha256Hex makes a single update, sha256File one for each block
 * read, and both end in finish, which turns the digest into hex. The context is freed by its
 * unique_ptr on every return, but the descriptor is a plain int, so each return after the open has
 * to close it first.
 */
#include "campaign/conditions/sha256.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace jbmcheck::campaign {

namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

std::string hexOf(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int k = 0; k < length; ++k) {
    // The high half of the byte comes first: 0xaf gives digit 10 and then digit 15, "af".
    hex += kDigits[digest[k] >> 4];
    hex += kDigits[digest[k] & 0xf];
  }
  return hex;
}

bool finish(EVP_MD_CTX* context, std::string& hex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) return false;
  hex = hexOf(digest, length);
  return true;
}

}  // namespace

// An empty result is the only sign of failure, since empty input still has a digest of 64 digits.
std::string sha256Hex(std::string_view bytes) {
  const Context context(EVP_MD_CTX_new());
  std::string hex;
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1) {
    finish(context.get(), hex);
  }
  return hex;
}

bool sha256File(const std::string& path, std::uint64_t& size, std::string& hex, std::string& error,
                const std::function<bool()>& stopped, FileStamp* opened, FileStamp* ended) {
  const Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    error = "the hash cannot be set up";
    return false;
  }
  const int fd = openRegularFile(path, error, opened);
  if (fd < 0) return false;
  // Large blocks: a 24-hour condition's traces are hundreds of MB, and the
  // hash then runs at the speed of the memory.
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<unsigned char> block(kBlock);
  size = 0;
  for (;;) {
    // An interrupted read comes back through this test, so a stop requested by the signal that
    // broke it is seen before the next read.
    if (stopped && stopped()) {
      error = "interrupted";
      close(fd);
      return false;
    }
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    // The size is the count of bytes hashed, so it matches the digest even if the file grows
    // meanwhile.
    size += static_cast<std::uint64_t>(got);
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) != 1) {
      error = "the hash failed";
      close(fd);
      return false;
    }
  }
  // Taken from the same descriptor, so comparing it with `opened` shows a change made during the
  // read. If fstat fails, the default stamp has `exists` false and differs from the opening one.
  if (ended != nullptr) {
    struct stat info {};
    *ended = fstat(fd, &info) == 0 ? stampOf(info) : FileStamp();
  }
  close(fd);
  if (!finish(context.get(), hex)) {
    error = "the hash failed";
    return false;
  }
  return true;
}

}  // namespace jbmcheck::campaign
