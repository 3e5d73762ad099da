// The parsing floor: what merely reading a condition's three files and
// converting every number in them costs, for bench/scaling.sh to set the
// checker's time against. It reads each file in blocks of 1 MB, splits it into
// lines and fields at ';', and converts every field with std::from_chars: the
// profile's one integer per line, the netSim trace's five integers and the JBM
// trace's four numbers (the play time as a double; the frame type is text).
// Nothing is stored; a sum of the values is printed so that no conversion can
// be left out.
//
// Usage: jbmcheck-parse-floor PROFILE NETSIM JBM
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Converts the fields of one line: `doubleField` is the 0-based field that
// holds a double, or -1; fields from `textFrom` on are not numbers.
void parseLine(std::string_view line, int doubleField, int textFrom, double& sum) {
  if (line.empty() || line.front() == '#') return;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int field = 0; p < end && field < textFrom; ++field) {
    if (field == doubleField) {
      double value = 0.0;
      p = std::from_chars(p, end, value).ptr;
      sum += value;
    } else {
      long long value = 0;
      p = std::from_chars(p, end, value).ptr;
      sum += static_cast<double>(value);
    }
    while (p < end && *p != ';') ++p;
    if (p < end) ++p;
  }
}

bool parseFile(const char* path, int doubleField, int textFrom, double& sum) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return false;
  }
  std::vector<char> buffer(kBlockSize * 2);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  for (;;) {
    const ssize_t got = read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0) {
      std::perror(path);
      close(fd);
      return false;
    }
    const std::size_t filled = kept + static_cast<std::size_t>(got);
    std::string_view text(buffer.data(), filled);
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
      parseLine(text.substr(start, lf - start), doubleField, textFrom, sum);
    }
    if (got == 0) {
      parseLine(text.substr(start), doubleField, textFrom, sum);
      break;
    }
    kept = filled - start;
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // a very long line
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(start),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
  }
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: jbmcheck-parse-floor PROFILE NETSIM JBM\n", stderr);
    return 2;
  }
  double sum = 0.0;
  if (!parseFile(argv[1], -1, 1, sum) || !parseFile(argv[2], -1, 5, sum) ||
      !parseFile(argv[3], 3, 4, sum)) {
    return 1;
  }
  std::printf("%.17g\n", sum);
  return 0;
}
