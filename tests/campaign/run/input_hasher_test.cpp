// The input hasher on real files and threads: its hashes are sha256File's
// and the standard's, a file it cannot read keeps no hash, each condition
// gets its own files' hashes in their order, and waiting for one condition
// hashes it at once or waits for the thread that is hashing it, also after
// stop(). The hasher's beforeFile hook holds a hash thread in the middle of
// a condition for as long as a test needs.
#include "campaign/run/input_hasher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "campaign/conditions/sha256.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

using testing_support::ScratchDir;

constexpr const char* kAbcSha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Bytes that differ with `seed` in every block of the file reader.
std::string bytesOf(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

InputFile inputAt(const std::string& argument, const std::string& path) {
  InputFile file;
  file.argument = argument;
  file.path = path;
  return file;
}

// A file whose hash thread is held just before it opens it, until the test
// lets it go: the hasher's beforeFile hook waits here for the held file.
class HeldInput {
 public:
  explicit HeldInput(const ScratchDir& dir) : path_(dir.write("held", "abc")) {}
  ~HeldInput() { release(""); }

  const std::string& path() const { return path_; }

  // The hasher's beforeFile: holds the thread that is about to open the file.
  std::function<void(std::size_t, std::size_t)> hook(
      const std::vector<std::vector<InputFile>>& files) {
    return [this, &files](std::size_t k, std::size_t f) {
      if (files[k][f].path != path_) return;
      std::unique_lock<std::mutex> lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }

  // Returns once a thread is held at the file.
  bool waitForReader() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return reached_; });
  }

  // Lets the held thread go on (the file holds "abc").
  void release(const std::string&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// Lets the held reader go before the hasher that waits for it is destroyed,
// also when a test ends early: declared after the hasher.
struct ReleasedFirst {
  HeldInput& held;
  ~ReleasedFirst() { held.release(""); }
};

// Their hashes agree with sha256File's, and with the standard's for "abc",
// for files of no bytes, of a few, and of more than one block of the reader.
TEST(InputHasher, HashesAsSha256FileAndTheStandardDo) {
  ScratchDir dir;
  const std::string abc = dir.write("abc", "abc");
  const std::string empty = dir.write("empty", "");
  const std::string large = dir.write("large", bytesOf((3 << 20) + 17, 1));
  const std::string small = dir.write("small", bytesOf(1000, 2));
  std::vector<std::vector<InputFile>> files = {
      {inputAt("profile", abc), inputAt("netsim", large), inputAt("jbm", empty)},
      {inputAt("profile", small), inputAt("netsim", abc), inputAt("sid", large),
       inputAt("jbm", small)},
  };
  const std::vector<std::vector<InputFile>> given = files;
  {
    InputHasher hasher(files, 2);
    hasher.wait();
  }
  ASSERT_EQ(files.size(), given.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    ASSERT_EQ(files[k].size(), given[k].size());
    for (std::size_t j = 0; j < files[k].size(); ++j) {
      SCOPED_TRACE("condition " + std::to_string(k) + " file " + std::to_string(j));
      std::uint64_t size = 0;
      std::string hex;
      std::string error;
      ASSERT_TRUE(sha256File(given[k][j].path, size, hex, error)) << error;
      EXPECT_EQ(files[k][j].argument, given[k][j].argument);
      EXPECT_EQ(files[k][j].path, given[k][j].path);
      EXPECT_EQ(files[k][j].size, size);
      EXPECT_EQ(files[k][j].sha256, hex);
    }
  }
  EXPECT_EQ(files[0][0].sha256, kAbcSha256);
  EXPECT_EQ(files[0][0].size, 3u);
  EXPECT_EQ(files[1][1].sha256, kAbcSha256);
  EXPECT_EQ(files[0][2].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(files[0][1].size, (3u << 20) + 17);
}

// A missing file and a folder give no size and an empty hash, whatever the
// entry held before; the files beside them are hashed all the same.
TEST(InputHasher, AFileThatCannotBeReadKeepsNoHash) {
  for (const std::size_t threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ScratchDir dir;
    const std::string abc = dir.write("abc", "abc");
    std::vector<std::vector<InputFile>> files = {
        {inputAt("profile", dir.path("missing")), inputAt("jbm", abc)},
        {inputAt("profile", abc), inputAt("netsim", dir.root().string())},
    };
    for (std::vector<InputFile>& condition : files) {
      for (InputFile& file : condition) {
        file.size = 99;
        file.sha256 = std::string(64, 'f');
      }
    }
    {
      InputHasher hasher(files, threads);
      hasher.wait();
    }
    EXPECT_EQ(files[0][0].size, 0u);
    EXPECT_EQ(files[0][0].sha256, "");
    EXPECT_EQ(files[0][1].size, 3u);
    EXPECT_EQ(files[0][1].sha256, kAbcSha256);
    EXPECT_EQ(files[1][0].size, 3u);
    EXPECT_EQ(files[1][0].sha256, kAbcSha256);
    EXPECT_EQ(files[1][1].size, 0u);
    EXPECT_EQ(files[1][1].sha256, "");
  }
}

// A FIFO that no one writes and a device that never ends are not read: they
// keep no hash, at once, and hold no thread (this test would hang).
TEST(InputHasher, AFifoOrADeviceIsNotRead) {
  ScratchDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string abc = dir.write("abc", "abc");
  for (const std::size_t threads : {0, 2}) {
    std::vector<std::vector<InputFile>> files = {
        {inputAt("profile", fifo), inputAt("jbm", abc)},
        {inputAt("profile", abc), inputAt("jbm", "/dev/zero")},
    };
    InputHasher hasher(files, threads);
    hasher.wait();
    EXPECT_EQ(files[0][0].sha256, "");
    EXPECT_EQ(files[0][1].sha256, kAbcSha256);
    EXPECT_EQ(files[1][0].sha256, kAbcSha256);
    EXPECT_EQ(files[1][1].sha256, "");
    EXPECT_EQ(files[1][1].size, 0u);
  }
}

// Many conditions of a few files each on several threads, some files shared
// by conditions: each entry gets the hash of its own file, in its place, and
// waitFor(k) in the campaign's order gives condition k complete while the
// threads go on with the others.
TEST(InputHasher, EachConditionGetsItsOwnFilesHashesInOrder) {
  ScratchDir dir;
  constexpr std::size_t kConditions = 150;
  constexpr std::size_t kDistinct = 40;
  std::vector<std::string> paths;
  std::vector<std::string> hashes;
  std::vector<std::uint64_t> sizes;
  for (std::size_t f = 0; f < kDistinct; ++f) {
    // Mostly small, a few over a block of the reader.
    const std::size_t size = f % 13 == 5 ? (1 << 20) + 1000 * f : 37 * f;
    const std::string bytes = bytesOf(size, static_cast<unsigned>(f + 10));
    paths.push_back(dir.write("input" + std::to_string(f), bytes));
    hashes.push_back(sha256Hex(bytes));
    sizes.push_back(size);
  }
  const char* const kArguments[] = {"profile", "netsim", "sid", "jbm"};
  std::vector<std::vector<std::size_t>> which(kConditions);  // the distinct file of each entry
  std::vector<std::vector<InputFile>> files(kConditions);
  for (std::size_t k = 0; k < kConditions; ++k) {
    const std::size_t count = k % 5;  // none to four files
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t f = (k * 7 + j * 3) % kDistinct;
      which[k].push_back(f);
      files[k].push_back(inputAt(kArguments[j], paths[f]));
    }
  }
  const auto check = [&](std::size_t k) {
    ASSERT_EQ(files[k].size(), which[k].size());
    for (std::size_t j = 0; j < files[k].size(); ++j) {
      const std::size_t f = which[k][j];
      EXPECT_EQ(files[k][j].path, paths[f]) << "condition " << k << " file " << j;
      EXPECT_EQ(files[k][j].argument, kArguments[j]) << "condition " << k << " file " << j;
      EXPECT_EQ(files[k][j].size, sizes[f]) << "condition " << k << " file " << j;
      EXPECT_EQ(files[k][j].sha256, hashes[f]) << "condition " << k << " file " << j;
    }
  };
  InputHasher hasher(files, 3);
  for (std::size_t k = 0; k < kConditions; ++k) {
    hasher.waitFor(k);
    check(k);
  }
  hasher.wait();
  for (std::size_t k = 0; k < kConditions; ++k) check(k);
}

TEST(InputHasher, NoConditionsNoThreadsAndMoreThreadsThanConditions) {
  ScratchDir dir;
  const std::string abc = dir.write("abc", "abc");
  {
    std::vector<std::vector<InputFile>> files;
    InputHasher hasher(files, 4);
    hasher.wait();
  }
  {
    std::vector<std::vector<InputFile>> files(3);  // conditions without files
    InputHasher hasher(files, 2);
    hasher.waitFor(1);
    hasher.wait();
  }
  for (const std::size_t threads : {0, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<std::vector<InputFile>> files = {{inputAt("jbm", abc)}, {inputAt("jbm", abc)}};
    InputHasher hasher(files, threads);
    hasher.waitFor(1);
    EXPECT_EQ(files[1][0].sha256, kAbcSha256);
    hasher.wait();
    EXPECT_EQ(files[0][0].sha256, kAbcSha256);
  }
}

// The one thread is held in condition 0's second file: waitFor(3) hashes condition
// 3 on the caller meanwhile, and waitFor(0) returns only once the thread
// has hashed condition 0, however long that takes.
TEST(InputHasher, WaitForHashesAConditionNoThreadBeganOrWaitsForItsThread) {
  ScratchDir dir;
  const std::string abc = dir.write("abc", "abc");
  HeldInput held(dir);
  std::vector<std::vector<InputFile>> files = {
      {inputAt("profile", abc), inputAt("netsim", held.path()), inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
      {inputAt("profile", abc), inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
  };
  InputHasher hasher(files, 1, held.hook(files));
  const ReleasedFirst releasedFirst{held};
  ASSERT_TRUE(held.waitForReader());

  hasher.waitFor(3);
  EXPECT_EQ(files[3][0].sha256, kAbcSha256);
  EXPECT_EQ(files[3][1].sha256, kAbcSha256);

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    hasher.waitFor(0);
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "waitFor(0) returned while its thread is still held";
  held.release("abc");
  waiter.join();
  EXPECT_EQ(files[0][0].sha256, kAbcSha256);
  EXPECT_EQ(files[0][1].sha256, kAbcSha256);
  EXPECT_EQ(files[0][1].size, 3u);
  EXPECT_EQ(files[0][2].sha256, kAbcSha256);
  hasher.wait();
  for (const std::size_t k : {1, 2, 4}) EXPECT_EQ(files[k][0].sha256, kAbcSha256) << k;
}

// One thread takes the conditions in order: held in condition 2's first
// file, it has done 0 and 1 and begun neither 3 nor 4. After stop(), it reads
// no further block, of the condition it is in or of another: those keep
// empty hashes. A page thread that waits for the condition being hashed must
// still wait for it: it reads the condition's files as soon as waitFor
// returns, while the thread would otherwise still write them.
TEST(InputHasher, AfterStopWaitForStillWaitsForTheConditionBeingHashed) {
  ScratchDir dir;
  const std::string abc = dir.write("abc", "abc");
  HeldInput held(dir);
  std::vector<std::vector<InputFile>> files = {
      {inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
      {inputAt("netsim", held.path()), inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
      {inputAt("jbm", abc)},
  };
  InputHasher hasher(files, 1, held.hook(files));
  const ReleasedFirst releasedFirst{held};
  ASSERT_TRUE(held.waitForReader());
  hasher.stop();

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    hasher.waitFor(2);
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "waitFor(2) returned while its thread is still held";
  held.release("abc");
  waiter.join();
  EXPECT_EQ(files[2][0].sha256, "");
  EXPECT_EQ(files[2][1].sha256, "");
  hasher.wait();
  EXPECT_EQ(files[0][0].sha256, kAbcSha256);
  EXPECT_EQ(files[1][0].sha256, kAbcSha256);
  EXPECT_EQ(files[3][0].sha256, "");
  EXPECT_EQ(files[4][0].sha256, "");
}

// The destructor stops the threads and waits for them: with the thread held
// at a file, it returns once the thread goes on, which then reads none of it.
TEST(InputHasher, TheDestructorStopsAndWaits) {
  ScratchDir dir;
  const std::string abc = dir.write("abc", "abc");
  HeldInput held(dir);
  std::vector<std::vector<InputFile>> files = {{inputAt("netsim", held.path())},
                                               {inputAt("jbm", abc)}};
  auto hasher = std::make_unique<InputHasher>(files, 1, held.hook(files));
  const ReleasedFirst releasedFirst{held};
  ASSERT_TRUE(held.waitForReader());
  std::atomic<bool> returned{false};
  std::thread destroyer([&] {
    hasher.reset();
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "the destructor returned while its thread is still held";
  held.release("abc");
  destroyer.join();
  EXPECT_EQ(files[0][0].sha256, "");
  // Condition 1 may or may not have been begun before the destructor's stop.
  EXPECT_TRUE(files[1][0].sha256.empty() || files[1][0].sha256 == kAbcSha256);
}

}  // namespace
}  // namespace jbmcheck::campaign
