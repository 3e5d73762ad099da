// The SHA-256 of each condition's input files, made on threads of the
// campaign's own beside the checker's runs: hashing a 24-hour condition's
// traces takes a third of a second, which a run of its own per condition
// would add to the wall time wherever the runs are fewer than the cores, and
// a process per small condition would cost more than its checker's run.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "campaign/conditions/regular_file.h"
#include "campaign/records/results.h"
#include "campaign/run/work_queue.h"

namespace jbmcheck::campaign {

// An input file's stamps as its hash read it: when the hash opened it, and
// after its last byte; both empty (`exists` false) where it was not hashed.
struct HashStamps {
  FileStamp opened;
  FileStamp ended;
};

class InputHasher {
 public:
  // Starts hashing `files` (a list per condition, each entry's `path` set),
  // filling their sizes and hashes in place, the conditions in order, on up
  // to `threads` threads of a work queue (work_queue.h); where none can be
  // started, all is hashed here. `files` must stay as it is (not resized) and
  // `files[k]` unread until waitFor(k) or wait() has returned.
  // `beforeFile`, where given, is called on the hashing thread with a
  // condition and the index of its file just before that file is opened: a
  // test holds a thread in the middle of a condition with it.
  InputHasher(std::vector<std::vector<InputFile>>& files, std::size_t threads,
              std::function<void(std::size_t, std::size_t)> beforeFile = nullptr);
  ~InputHasher();
  InputHasher(const InputHasher&) = delete;
  InputHasher& operator=(const InputHasher&) = delete;

  // Makes the threads stop, also within the file each is hashing: the files
  // not hashed whole keep an empty hash. An interrupt (runner.h) stops them
  // the same way, at once, so that no hash holds the campaign past it.
  void stop();

  // Returns when the files of condition `k` are hashed, hashing them on the
  // calling thread when no thread has begun them: a condition's page, which
  // shows them, is written as soon as it finishes.
  void waitFor(std::size_t k);

  // Returns when every file is done (or, after stop(), abandoned).
  void wait();

  // The stamps of condition k's files as they were hashed, one per file,
  // handed over: a large campaign keeps none once its conditions are checked.
  // Empty where the files were not hashed.
  // REQUIRES: waitFor(k) or wait() has returned.
  std::vector<HashStamps> takeStamps(std::size_t k) { return std::move(stamps_[k]); }

 private:
  // Hashes condition k's files when no one has claimed them yet.
  void hashIfUnclaimed(std::size_t k);

  enum State : unsigned char { kPending, kClaimed, kDone };
  std::vector<std::vector<InputFile>>& files_;
  std::function<void(std::size_t, std::size_t)> beforeFile_;
  std::vector<std::vector<HashStamps>> stamps_;
  std::vector<std::atomic<unsigned char>> states_;
  std::atomic<bool> stopping_{false};
  WorkQueue queue_;  // last: its threads use the members above
};

}  // namespace jbmcheck::campaign
