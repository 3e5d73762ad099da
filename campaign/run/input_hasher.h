// The SHA-256 of each condition's input files, made on threads of the
// campaign's own beside the checker's runs: hashing a 24-hour condition's
// traces takes a third of a second, which a run of its own per condition
// would add to the wall time wherever the runs are fewer than the cores, and
// a process per small condition would cost more than its checker's run.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "campaign/records/results.h"
#include "campaign/run/work_queue.h"

namespace jbmcheck::campaign {

class InputHasher {
 public:
  // Starts hashing `files` (a list per condition, each entry's `path` set),
  // filling their sizes and hashes in place, the conditions in order, on up
  // to `threads` threads of a work queue (work_queue.h); where none can be
  // started, all is hashed here. `files` must stay as it is (not resized) and
  // `files[k]` unread until waitFor(k) or wait() has returned.
  InputHasher(std::vector<std::vector<InputFile>>& files, std::size_t threads);
  ~InputHasher();
  InputHasher(const InputHasher&) = delete;
  InputHasher& operator=(const InputHasher&) = delete;

  // Makes the threads stop after the file each is hashing: the files not
  // reached keep an empty hash.
  void stop();

  // Returns when the files of condition `k` are hashed, hashing them on the
  // calling thread when no thread has begun them: a condition's page, which
  // shows them, is written as soon as it finishes.
  void waitFor(std::size_t k);

  // Returns when every file is done (or, after stop(), abandoned).
  void wait();

 private:
  // Hashes condition k's files when no one has claimed them yet.
  void hashIfUnclaimed(std::size_t k);

  enum State : unsigned char { kPending, kClaimed, kDone };
  std::vector<std::vector<InputFile>>& files_;
  std::vector<std::atomic<unsigned char>> states_;
  std::atomic<bool> stopping_{false};
  WorkQueue queue_;  // last: its threads use the members above
};

}  // namespace jbmcheck::campaign
