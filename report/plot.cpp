#include "report/plot.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>

#include "report/replace_files.h"

namespace jbmcheck {

namespace {

constexpr std::uint32_t kRows = 1000;
constexpr double kXRangeFactor = 1.05;

// Positions ⌊size × row / rows⌋ in 64 bits: the 32-bit product would wrap for
// lists beyond 4.3 million values.
std::size_t quantilePosition(std::size_t size, std::uint32_t row) {
  const std::uint64_t position = static_cast<std::uint64_t>(size) * row / kRows;
  return std::min<std::uint64_t>(position, size - 1);
}

// A file name as a gnuplot string expression that names exactly that file.
// Single quotes are the only context in which gnuplot takes every character
// as it stands (inside double quotes it runs backquoted commands). A quote in
// the name is written as "'" joined on with gnuplot's '.' operator: doubling
// it inside the single quotes, which gnuplot also reads as one quote, fails
// in gnuplot 5.4 when the name begins with a quote or holds two in a row.
// A name that begins with '|' (set output pipes into a command), '<' (plot
// reads the output of a command), '~' (expanded to the home folder) or '$'
// (plot reads a data block) gets a leading "./": the same file, read as a
// plain name.
std::string quotedForGnuplot(const std::string& name) {
  const bool readAsCommand =
      !name.empty() && std::string_view("|<~$").find(name[0]) != std::string_view::npos;
  std::string quoted;
  bool inPiece = false;  // inside a single-quoted piece
  const auto add = [&](char c) {
    if (c == '\'') {
      if (inPiece) quoted += '\'';
      inPiece = false;
      if (!quoted.empty()) quoted += '.';
      quoted += "\"'\"";
      return;
    }
    if (!inPiece) {
      if (!quoted.empty()) quoted += '.';
      quoted += '\'';
      inPiece = true;
    }
    quoted += c;
  };
  if (readAsCommand) {
    add('.');
    add('/');
  }
  for (const char c : name) add(c);
  if (inPiece) quoted += '\'';
  return quoted.empty() ? "''" : quoted;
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

// Refuses, with a message, a plot file that cannot be put in place (a folder
// of that name) or that is one of the run's inputs: replacing it would
// destroy the input, and gnuplot would write the image over it.
bool checkPlotFileName(const std::string& name, const char* kind,
                       const std::vector<std::string>& inputPaths) {
  struct stat plotFile {};
  if (stat(name.c_str(), &plotFile) != 0) return true;
  for (const std::string& input : inputPaths) {
    struct stat inputFile {};
    if (stat(input.c_str(), &inputFile) == 0 && inputFile.st_dev == plotFile.st_dev &&
        inputFile.st_ino == plotFile.st_ino) {
      std::fprintf(stderr, "Failed to create gnuplot %s file, it is one of the inputs: %s\n", kind,
                   name.c_str());
      return false;
    }
  }
  if (S_ISDIR(plotFile.st_mode)) {
    std::fprintf(stderr, "Failed to create gnuplot %s file: %s\n", kind, name.c_str());
    return false;
  }
  return true;
}

// Appends `value` with six decimals as printf's "%f" writes it, when the value
// is finite and below 2^63 in size, and returns true; returns false otherwise.
// The six decimals are the exact binary value times 10^6, rounded half to even
// as printf rounds; the product of a 53-bit significand and 10^6 takes 73 bits,
// held in two words. At about 30 ns a value this is a third of what
// std::to_chars takes for the same bytes and a sixteenth of snprintf: the 3000
// values of the data file were a fifth of a short run.
bool appendSixDecimals(std::string& out, double value) {
  constexpr std::uint64_t kMillion = 1000000;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (biasedExponent == 0x7FF) return false;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand =
      biasedExponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  // value = ±significand × 2^exponent
  const int exponent = (biasedExponent == 0 ? 1 : biasedExponent) - 1075;
  std::uint64_t whole = 0;
  std::uint64_t decimals = 0;  // the six decimals as one number below 10^6
  if (exponent >= 0) {
    if (exponent > 10) return false;
    whole = significand << exponent;
  } else {
    const int shift = -exponent;
    const std::uint64_t below =  // the bits after the binary point
        shift < 64 ? significand & ((std::uint64_t{1} << shift) - 1) : significand;
    whole = shift < 64 ? significand >> shift : 0;
    // below × 10^6 as high and low word: below < 2^53, so the high part of
    // the split product is below 2^41 and the sum carries at most once.
    const std::uint64_t upperProduct = (below >> 32) * kMillion;
    const std::uint64_t lowerProduct = (below & 0xFFFFFFFF) * kMillion;
    const std::uint64_t low = (upperProduct << 32) + lowerProduct;
    const std::uint64_t high = (upperProduct >> 32) + (low < lowerProduct ? 1 : 0);
    // decimals = product >> shift, rounded on the bits shifted out against
    // their half. A product below 2^73 shifted by 74 or more is below half.
    bool roundUp = false;
    if (shift < 64) {
      decimals = (low >> shift) | (high << (64 - shift));
      const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      roundUp = rest > half || (rest == half && (decimals & 1) != 0);
    } else if (shift < 74) {
      // Only a fraction of an odd multiple of 1/128 lies halfway between two
      // sixth decimals, and these values are below 2^-11: no tie to break.
      const int highShift = shift - 64;
      decimals = high >> highShift;
      const std::uint64_t restHigh = high & ((std::uint64_t{1} << highShift) - 1);
      // The half is 2^(shift - 1): in the low word for a shift of 64, else
      // in the high word.
      roundUp = highShift == 0 ? low > std::uint64_t{1} << 63
                               : restHigh > std::uint64_t{1} << (highShift - 1) ||
                                     (restHigh == std::uint64_t{1} << (highShift - 1) && low > 0);
    }
    if (roundUp && ++decimals == kMillion) {
      decimals = 0;
      ++whole;
    }
  }
  char buffer[32];
  char* end = buffer;
  if ((bits >> 63) != 0) *end++ = '-';  // also for -0.0 and what rounds to 0
  end = std::to_chars(end, buffer + sizeof buffer, whole).ptr;
  *end++ = '.';
  for (int digit = 5; digit >= 0; --digit) {
    end[digit] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  out.append(buffer, end + 6);
  return true;
}

// Appends `value` as printf's "%f" writes it. Beyond 2^63, std::to_chars in
// fixed notation with six digits gives the same bytes (both round exactly);
// the infinities and values that are not a number keep printf's spelling.
void appendFixed(std::string& out, double value) {
  if (appendSixDecimals(out, value)) return;
  if (std::isfinite(value)) {
    // Room for the largest double: 309 digits, the point, six decimals, a sign.
    char buffer[320];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error == std::errc()) {
      out.append(buffer, end);
      return;
    }
  }
  out += formatted("%f", value);
}

std::string dataFileContent(const std::vector<double>& cutDelays,
                            const std::vector<double>& refDelays, double margin) {
  std::string content;
  content.reserve(kRows * 40);
  for (std::uint32_t i = 0; i < kRows; ++i) {
    const double percent = i * 100.0 / 1000.0;
    const double cut = cutDelays[quantilePosition(cutDelays.size(), i)];
    const double ref = refDelays[quantilePosition(refDelays.size(), i)] + margin;
    appendFixed(content, percent);
    content += ';';
    appendFixed(content, cut);
    content += ';';
    appendFixed(content, ref);
    content += '\n';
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

bool writeDelayCdfPlot(const std::string& plotBaseName, const std::vector<double>& cutDelays,
                       const std::vector<double>& refDelays, const std::string& title,
                       double margin, const std::vector<std::string>& inputPaths) {
  if (cutDelays.empty() || refDelays.empty()) return false;
  const std::string dataFileName = plotBaseName + ".gnuplot.csv";
  const std::string scriptFileName = plotBaseName + ".gnuplot.txt";
  if (plotBaseName.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "Failed to create gnuplot data file, its name holds a line end: %s\n",
                 dataFileName.c_str());
    return false;
  }
  if (!checkPlotFileName(dataFileName, "data", inputPaths) ||
      !checkPlotFileName(scriptFileName, "config", inputPaths) ||
      !checkPlotFileName(plotBaseName + ".png", "image", inputPaths)) {
    return false;
  }
  double xRangeEnd = std::max(cutDelays.back(), refDelays.back() + margin) * kXRangeFactor;
  // Delays near the largest double overflow the factor; gnuplot draws nothing
  // for a range that ends at inf.
  if (std::isinf(xRangeEnd)) xRangeEnd = std::numeric_limits<double>::max();
  const std::string data = dataFileContent(cutDelays, refDelays, margin);
  const std::string script = scriptContent(plotBaseName, dataFileName, xRangeEnd, title);
  // Both files are put in place only once both are complete on disk, so that
  // a failure never leaves a new data file beside an old script or the other
  // way round.
  const std::vector<NewFile> files = {{dataFileName, data}, {scriptFileName, script}};
  const char* const kinds[] = {"data", "config"};
  ReplaceFailure failure;
  if (replaceFiles(files, ".jbmcheck-plot.", failure)) return true;
  const char* const kind = kinds[failure.file];
  const char* const name = files[failure.file].name.c_str();
  if (failure.step == ReplaceStep::write) {
    std::fprintf(stderr, "Failed to write gnuplot %s file: %s\n", kind, name);
  } else {
    std::fprintf(stderr, "Failed to create gnuplot %s file: %s\n", kind, name);
  }
  return false;
}

}  // namespace jbmcheck
