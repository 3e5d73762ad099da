// Shared pieces of the fuzz targets: a scratch folder per process for the
// files the readers open, and the trap that reports a wrong result.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace jbmcheck::fuzz {

// A wrong result is reported like a crash, so that libFuzzer keeps the input.
#define JBMCHECK_FUZZ_CHECK(condition)                                                         \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::fflush(stderr);                                                                     \
      __builtin_trap();                                                                        \
    }                                                                                          \
  } while (false)

// One folder per process (parallel fuzzing jobs must not share files), made
// below $TMPDIR on first use and removed with its content when the process
// ends normally. The targets empty it after every input.
class ScratchFolder {
 public:
  static ScratchFolder& get() {
    static ScratchFolder folder;
    return folder;
  }

  std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }

  // Writes `size` bytes to the file `name` of the folder; returns its path.
  std::string write(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    const std::string file = path(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "fuzz harness: cannot create %s\n", file.c_str());
      std::abort();
    }
    const bool ok = (size == 0 || std::fwrite(data, 1, size, out) == size);
    if (std::fclose(out) != 0 || !ok) {
      std::fprintf(stderr, "fuzz harness: cannot write %s\n", file.c_str());
      std::abort();
    }
    return file;
  }

  std::string write(std::string_view name, std::string_view content) const {
    return write(name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  }

  // Removes every file of the folder and returns how many there were.
  std::size_t empty() const {
    std::size_t removed = 0;
    DIR* dir = opendir(root_.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unlink(path(name).c_str());
      ++removed;
    }
    closedir(dir);
    return removed;
  }

  // Counts the files of the folder whose names are not in `expected`.
  template <std::size_t N>
  std::size_t countOthers(const std::string_view (&expected)[N]) const {
    std::size_t others = 0;
    DIR* dir = opendir(root_.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool known = false;
      for (const std::string_view e : expected) known = known || name == e;
      if (!known) ++others;
    }
    closedir(dir);
    return others;
  }

  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/jbmcheck-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "fuzz harness: cannot create a folder from %s\n", pattern.c_str());
      std::abort();
    }
    root_ = pattern;
  }
  ~ScratchFolder() {
    empty();
    rmdir(root_.c_str());
  }

  std::string root_;
};

// The readers read their files in blocks, and the inputs of the fuzzer are far
// smaller than one. For one input in eight (by its length, so that the choice
// is the same whenever the input is run) the file content is a comment line
// that ends just before the first block boundary, so that the input itself
// straddles the boundary. Every reader, and every model of one, reads the
// comment line like any other line of the content.
inline std::string fileContent(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The readers' block: 1 MiB (input/text_file.h, private to the readers).
  // Were it to change, the inputs would only stop straddling a boundary.
  constexpr std::size_t kBoundary = std::size_t{1} << 20;
  if (size == 0 || size % 8 != 0 || size / 2 + 2 > kBoundary) return input;
  const std::size_t paddingLength = kBoundary - size / 2;
  std::string content = "#";
  content.append(paddingLength - 2, 'p');
  content += '\n';
  return content + input;
}

// Removes the files a target wrote for one input when it goes out of scope,
// on every path out of the target.
struct EmptyOnExit {
  ~EmptyOnExit() { ScratchFolder::get().empty(); }
};

}  // namespace jbmcheck::fuzz
