#include "input/text_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace jbmcheck {

namespace {

// Enough lines of a trace for their mean length to stand for the whole file.
constexpr std::size_t kSampleBytes = std::size_t{1} << 16;

}  // namespace

std::size_t estimateLineCount(const std::string& path, std::size_t minLineBytes) {
  using namespace text_file_detail;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0) return 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const FileCloser closer{file};
  std::vector<char> sample(kSampleBytes);
  const std::size_t got = std::fread(sample.data(), 1, sample.size(), file);
  if (got == 0) return 0;
  const auto lineEnds =
      static_cast<std::uintmax_t>(std::count(sample.data(), sample.data() + got, '\n'));
  // At least one line: a block without a line end is part of a longer line.
  const std::uintmax_t estimate = std::max<std::uintmax_t>(1, size * lineEnds / got);
  const std::uintmax_t limit = size / std::max<std::size_t>(1, minLineBytes) + 1;
  return static_cast<std::size_t>(std::min(estimate, limit));
}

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
