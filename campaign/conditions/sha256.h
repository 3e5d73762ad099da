// SHA-256 of files and bytes, by OpenSSL's libcrypto: what identifies the
// inputs a campaign checked and the checker that checked them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "campaign/conditions/regular_file.h"

namespace jbmcheck::campaign {

// The SHA-256 of `bytes` as 64 lower-case hex digits, as sha256sum prints it.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 of the file `path` and its size in bytes, read in blocks. Only a
// regular file is read (openRegularFile). Where given, `stopped` is asked
// before each block, so that an interrupt ends the hash of a large file at
// once; `opened` and `ended` get the file's stamp (fstat) when it was opened
// and when its last byte was read. Returns false, with `error` set (the
// system's reason, "not a regular file (a FIFO)", "interrupted"), when it
// cannot be opened or read or was stopped; the outputs are then unspecified.
bool sha256File(const std::string& path, std::uint64_t& size, std::string& hex, std::string& error,
                const std::function<bool()>& stopped = nullptr, FileStamp* opened = nullptr,
                FileStamp* ended = nullptr);

}  // namespace jbmcheck::campaign
