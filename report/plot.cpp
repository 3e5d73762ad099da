#include "report/plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>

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

// One plot file on its way: written in full under a temporary name in its own
// folder, then renamed over `name`, so that a run that fails midway never
// leaves a half-written file where a good one was.
struct PendingFile {
  const char* kind;  // "data" or "config", as the messages name the file
  std::string name;
  std::string content;
  std::string temporary;  // empty while no temporary exists
  int fd = -1;            // the temporary, open until it is flushed to disk
};

// The temporaries that exist at this moment, for the signal handler: an
// interrupted run removes them before it ends. Changed only while the
// signals are blocked.
constexpr int kPendingFiles = 2;
const char* volatile gTemporaries[kPendingFiles] = {};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporariesAndResignal(int signalNumber) {
  for (const char* temporary : gTemporaries) {
    if (temporary != nullptr) unlink(temporary);
  }
  // The handler was installed to run once: the signal raised again takes its
  // usual action as soon as the handler returns.
  raise(signalNumber);
}

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kCleanupSignals) sigaddset(&set, signalNumber);
  return set;
}

// While the plot files are written: SIGINT, SIGTERM and SIGHUP remove the
// temporaries and then end the run as they would have (a signal the caller
// ignores stays ignored), and SIGXFSZ is ignored, so that a file size limit
// fails the write like a full disk, with a message and the old files kept,
// instead of killing the run with a partial temporary. Restores the
// previous handling when it goes.
class SignalCleanup {
 public:
  SignalCleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporariesAndResignal;
    cleanup.sa_mask = cleanupSignalSet();
    cleanup.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &cleanup, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  }
  ~SignalCleanup() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    }
    sigaction(SIGXFSZ, &savedFileSize_, nullptr);
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

 private:
  struct sigaction saved_[std::size(kCleanupSignals)]{};
  struct sigaction savedFileSize_ {};
};

// Holds the cleanup signals back for a section in which the list of
// temporaries and the files on disk change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

void removeTemporary(PendingFile& file, int slot) {
  const SignalsHeld held;
  unlink(file.temporary.c_str());
  gTemporaries[slot] = nullptr;
  file.temporary.clear();
}

bool writeAll(int fd, std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void closeTemporary(PendingFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

// Writes the file's content in full to a new temporary beside it, left open,
// and starts its write to disk. Returns false, with a message, when that
// fails; no temporary is then left.
bool writeTemporary(PendingFile& file, int slot) {
  // A short name of its own in the same folder: the rename must not cross file
  // systems, and a name of the file's length plus a suffix could exceed the
  // longest name the folder takes.
  const std::size_t slash = file.name.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : file.name.substr(0, slash + 1)) +
      ".jbmcheck-plot.XXXXXX";
  {
    const SignalsHeld held;
    file.fd = mkstemp(temporary.data());
    if (file.fd >= 0) {
      file.temporary = temporary;
      gTemporaries[slot] = file.temporary.c_str();
    }
  }
  if (file.fd < 0) {
    std::fprintf(stderr, "Failed to create gnuplot %s file: %s\n", file.kind, file.name.c_str());
    return false;
  }
  // mkstemp creates the file for its owner only; a plot file gets the
  // permissions of any file the user creates.
  const mode_t mask = umask(0);
  umask(mask);
  const bool ok = fchmod(file.fd, 0666 & ~mask) == 0 && writeAll(file.fd, file.content);
  if (!ok) {
    closeTemporary(file);
    removeTemporary(file, slot);
    std::fprintf(stderr, "Failed to write gnuplot %s file: %s\n", file.kind, file.name.c_str());
    return false;
  }
  // Only a hint: the disk starts on this file while the next is written, so
  // that the two flushes below wait for the disk about once, not twice.
  sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

// Flushes a written temporary to disk and closes it. Returns false, with a
// message, when that fails; the temporary is then closed but still there.
bool flushTemporary(PendingFile& file) {
  bool ok = fsync(file.fd) == 0;
  ok = close(file.fd) == 0 && ok;
  file.fd = -1;
  if (!ok)
    std::fprintf(stderr, "Failed to write gnuplot %s file: %s\n", file.kind, file.name.c_str());
  return ok;
}

// Puts both files in place once both are complete on disk, so that a failure
// never leaves a new data file beside an old script or the other way round.
// Returns false, with a message, when a file cannot be written or put in
// place; neither new file is then left.
bool writeBothFiles(PendingFile (&files)[kPendingFiles]) {
  const SignalCleanup cleanup;
  const auto removeAll = [&files] {
    for (int slot = 0; slot < kPendingFiles; ++slot) {
      closeTemporary(files[slot]);
      if (!files[slot].temporary.empty()) removeTemporary(files[slot], slot);
    }
  };
  for (int slot = 0; slot < kPendingFiles; ++slot) {
    if (!writeTemporary(files[slot], slot)) {
      removeAll();
      return false;
    }
  }
  for (int slot = 0; slot < kPendingFiles; ++slot) {
    if (!flushTemporary(files[slot])) {
      removeAll();
      return false;
    }
  }
  const SignalsHeld held;
  for (int slot = 0; slot < kPendingFiles; ++slot) {
    PendingFile& file = files[slot];
    if (std::rename(file.temporary.c_str(), file.name.c_str()) != 0) {
      // The folder was checked before anything was written, so this is rare;
      // a data file already renamed goes too, rather than stand beside an
      // old script.
      for (int renamed = 0; renamed < slot; ++renamed) unlink(files[renamed].name.c_str());
      for (int pending = slot; pending < kPendingFiles; ++pending) {
        unlink(files[pending].temporary.c_str());
        gTemporaries[pending] = nullptr;
      }
      std::fprintf(stderr, "Failed to create gnuplot %s file: %s\n", file.kind, file.name.c_str());
      return false;
    }
    gTemporaries[slot] = nullptr;
  }
  return true;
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
  PendingFile files[kPendingFiles] = {
      {"data", dataFileName, dataFileContent(cutDelays, refDelays, margin), {}},
      {"config", scriptFileName, scriptContent(plotBaseName, dataFileName, xRangeEnd, title), {}},
  };
  return writeBothFiles(files);
}

}  // namespace jbmcheck
