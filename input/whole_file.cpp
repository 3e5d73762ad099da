#include "input/whole_file.h"

#include <cstddef>

namespace jbmcheck {

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 16;

}  // namespace

bool readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool ok = readRestOfFile(file, content);
  std::fclose(file);
  return ok;
}

bool readRestOfFile(std::FILE* file, std::string& content) {
  content.clear();
  // Read straight into the string: fread stops short of a whole block only
  // at the end of the file or on an error.
  for (;;) {
    const std::size_t size = content.size();
    content.resize(size + kReadBlock);
    const std::size_t got = std::fread(content.data() + size, 1, kReadBlock, file);
    content.resize(size + got);
    if (got < kReadBlock) break;
  }
  if (std::ferror(file) == 0) return true;
  content.clear();
  return false;
}

}  // namespace jbmcheck
