#include "input/text_file.h"

namespace jbmcheck {

ReadStatus readWholeFile(const std::string& path, std::string& content) {
  using namespace text_file_detail;
  content.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ReadStatus::openFailed;
  const FileCloser closer{file};
  std::vector<char> block(kBlockSize);
  bool anyRead = false;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got == 0) {
      if (std::ferror(file)) return anyRead ? ReadStatus::readFailed : ReadStatus::openFailed;
      return ReadStatus::ok;
    }
    anyRead = true;
    content.append(block.data(), got);
  }
}

bool splitFiveFields(std::string_view line, std::string_view (&fields)[5]) {
  std::size_t pos = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t separator = line.find(';', pos);
    if (separator == std::string_view::npos) return false;
    fields[k] = line.substr(pos, separator - pos);
    pos = separator + 1;
  }
  const std::size_t separator = line.find(';', pos);
  if (separator == std::string_view::npos) {
    if (pos == line.size()) return false;
    fields[4] = line.substr(pos);
  } else {
    fields[4] = line.substr(pos, separator - pos);
  }
  return true;
}

}  // namespace jbmcheck
