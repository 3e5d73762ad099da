#include "report/plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace jbmcheck {

namespace {

constexpr std::uint32_t kRows = 1000;
constexpr double kMargin = 60.0;
constexpr double kXRangeFactor = 1.05;

// Positions ⌊size × row / rows⌋ in 64 bits: the 32-bit product would wrap for
// lists beyond 4.3 million values.
std::size_t quantilePosition(std::size_t size, std::uint32_t row) {
  const std::uint64_t position = static_cast<std::uint64_t>(size) * row / kRows;
  return std::min<std::uint64_t>(position, size - 1);
}

// gnuplot reads two single quotes inside a single-quoted string as one quote;
// without the doubling a quote in a file name would end the string and let
// the rest of the name be read as commands.
std::string quotedForGnuplot(const std::string& name) {
  std::string quoted = "'";
  for (const char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

std::string formatted(const char* format, double value) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), format, value);
  large.resize(static_cast<std::size_t>(length));
  return large;
}

void report(const char* what, const std::string& fileName) {
  std::fprintf(stderr, "%s%s\n", what, fileName.c_str());
  std::fflush(stderr);
}

enum class WriteResult { ok, createFailed, writeFailed };

// Writes `content` to `fileName` through a temporary file in the same folder
// that is flushed to disk and then renamed over `fileName`: a run that fails
// midway never leaves a half-written file where a good one was.
WriteResult replaceFile(const std::string& fileName, std::string_view content) {
  // A short name of its own in the same folder: the rename must not cross file
  // systems, and a name of the file's length plus a suffix could exceed the
  // longest name the folder takes.
  const std::size_t slash = fileName.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1)) +
      ".jbmcheck-plot.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return WriteResult::createFailed;
  // mkstemp creates the file for its owner only; a plot file gets the
  // permissions of any file the user creates.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  std::size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      ok = false;
    } else {
      written += static_cast<std::size_t>(n);
    }
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temporary.c_str());
    return WriteResult::writeFailed;
  }
  if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    unlink(temporary.c_str());
    return WriteResult::createFailed;
  }
  return WriteResult::ok;
}

bool writeFile(const std::string& fileName, std::string_view content, const char* kind) {
  switch (replaceFile(fileName, content)) {
    case WriteResult::ok:
      return true;
    case WriteResult::createFailed:
      report((std::string("Failed to create gnuplot ") + kind + " file: ").c_str(), fileName);
      return false;
    case WriteResult::writeFailed:
      report((std::string("Failed to write gnuplot ") + kind + " file: ").c_str(), fileName);
      return false;
  }
  return false;
}

std::string dataFileContent(const std::vector<double>& cutDelays,
                            const std::vector<double>& refDelays) {
  std::string content;
  content.reserve(kRows * 40);
  char row[1024];
  for (std::uint32_t i = 0; i < kRows; ++i) {
    const double percent = i * 100.0 / 1000.0;
    const double cut = cutDelays[quantilePosition(cutDelays.size(), i)];
    const double ref = refDelays[quantilePosition(refDelays.size(), i)] + kMargin;
    const int length = std::snprintf(row, sizeof row, "%f;%f;%f\n", percent, cut, ref);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof row) {
      content.append(row, static_cast<std::size_t>(length));
    } else {
      // Only delays of hundreds of digits (1e300 ms) need more room.
      content +=
          formatted("%f", percent) + ";" + formatted("%f", cut) + ";" + formatted("%f", ref) + "\n";
    }
  }
  return content;
}

std::string scriptContent(const std::string& plotBaseName, const std::string& dataFileName,
                          double xRangeEnd, const std::string& title) {
  const std::string x = formatted("%g", xRangeEnd);
  const std::string data = quotedForGnuplot(dataFileName);
  return "set term png size 800,600\n"
         "set out " +
         quotedForGnuplot(plotBaseName + ".png") +
         "\n"
         "set key right bottom\n"
         "set grid\n"
         "set title \"" +
         title +
         "\"\n"
         "set xlabel ''\n"
         "set ylabel ''\n"
         "set xrange [0:" +
         x +
         "]\n"
         "set yrange [0:100]\n"
         "set format x '%gms'\n"
         "set format y '%g%%'\n"
         "set arrow from 0,90 to " +
         x +
         ",90 nohead\n"
         "set datafile separator \";\"\n"
         "plot " +
         data +
         " using 2:1 with line title 'CuT', \\\n"
         "     " +
         data + " using 3:1 with line title 'Ref + 60ms'\n";
}

}  // namespace

bool writeSortedDelayCdfPlot(const std::string& plotBaseName, const std::vector<double>& cutDelays,
                             const std::vector<double>& refDelays, const std::string& title) {
  if (cutDelays.empty() || refDelays.empty()) return false;
  const std::string dataFileName = plotBaseName + ".gnuplot.csv";
  const std::string scriptFileName = plotBaseName + ".gnuplot.txt";
  if (plotBaseName.find_first_of("\r\n") != std::string::npos) {
    report("Failed to create gnuplot data file, its name holds a line end: ", dataFileName);
    return false;
  }
  if (!writeFile(dataFileName, dataFileContent(cutDelays, refDelays), "data")) return false;
  const double xRangeEnd = std::max(cutDelays.back(), refDelays.back() + kMargin) * kXRangeFactor;
  return writeFile(scriptFileName, scriptContent(plotBaseName, dataFileName, xRangeEnd, title),
                   "config");
}

bool writeDelayCdfPlot(const std::string& plotBaseName, std::vector<double> cutDelays,
                       std::vector<double> refDelays, const std::string& title) {
  // Plain < is no strict weak order once a value is not a number, which the
  // sort requires; such values go last, as everywhere in the checker.
  const auto less = [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); };
  std::sort(cutDelays.begin(), cutDelays.end(), less);
  std::sort(refDelays.begin(), refDelays.end(), less);
  return writeSortedDelayCdfPlot(plotBaseName, cutDelays, refDelays, title);
}

}  // namespace jbmcheck
