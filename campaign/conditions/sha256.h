// SHA-256 of files and bytes, by OpenSSL's libcrypto: what identifies the
// inputs a campaign checked and the checker that checked them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// The SHA-256 of `bytes` as 64 lower-case hex digits, as sha256sum prints it.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 of the file `path` and its size in bytes, read in blocks.
// Returns false, with `error` set (the system's reason), when it cannot be
// opened or read; the outputs are then unspecified.
bool sha256File(const std::string& path, std::uint64_t& size, std::string& hex, std::string& error);

}  // namespace jbmcheck::campaign
