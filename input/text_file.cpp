#include "input/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace jbmcheck {

namespace {

// Enough lines of a trace for their mean length to stand for the whole file.
constexpr std::size_t kSampleBytes = std::size_t{1} << 16;

// Tallies bytes of the unfinished line, none of them LF. A line's fifth field
// is what follows its fourth ';', so the line is a data line as soon as a byte
// follows that ';', unless it is a CR and the line ends right after it (at an
// LF or at the end of the text).
void tallyLinePart(text_file_detail::LineTally& tally, const char* p, const char* end) {
  if (p == end) return;
  if (!tally.started) {
    tally.started = true;
    tally.comment = *p == '#';
  }
  if (tally.comment) return;
  while (tally.separators < 4) {
    const auto* separator =
        static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
    if (separator == nullptr) return;
    ++tally.separators;
    p = separator + 1;
  }
  if (p == end) return;
  if (tally.crOnly || end - p > 1 || *p != '\r') {
    tally.anyDataLine = true;
  } else {
    tally.crOnly = true;
  }
}

void endLine(text_file_detail::LineTally& tally) {
  ++tally.lines;
  tally.started = false;
  tally.comment = false;
  tally.separators = 0;
  tally.crOnly = false;
}

}  // namespace

namespace text_file_detail {

void tallyLines(LineTally& tally, std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (!tally.anyDataLine) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    tallyLinePart(tally, p, lf == nullptr ? end : lf);
    if (lf == nullptr) return;
    endLine(tally);
    p = lf + 1;
  }
  // Once a data line is known, what the later lines hold no longer matters,
  // only their number: the count of line ends, which runs at memory speed.
  if (p == end) return;
  tally.lines += static_cast<std::uintmax_t>(std::count(p, end, '\n'));
  tally.started = end[-1] != '\n';
}

void finishLineTally(LineTally& tally) {
  if (!tally.started) return;
  // A CR right before the end of the text is the line end, as before an LF,
  // so a line of four fields and that CR stays a line of four fields.
  endLine(tally);
}

void tallyRestOfFile(std::FILE* file, std::vector<char>& buffer, std::string_view buffered,
                     StoppedReading& stop) {
  LineTally tally;
  tallyLines(tally, buffered);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got == 0) break;
    tallyLines(tally, std::string_view(buffer.data(), got));
  }
  if (std::ferror(file)) return;
  finishLineTally(tally);
  stop.linesAfter = tally.lines;
  stop.dataLineAfter = tally.anyDataLine;
}

}  // namespace text_file_detail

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
