/*
 * Hashes groups of input files on background threads while the caller goes on. Threads and callers
 * share a counter that hands out groups in order and an atomic state per group, pending to claimed
 * to done, so no group is hashed twice.
 */
#include "campaign/input_hasher.h"

#include <time.h>

#include <csignal>
#include <string>

#include "campaign/sha256.h"

namespace jbmcheck::campaign {

InputHasher::InputHasher(std::vector<std::vector<InputFile>>& files, std::size_t threads)
    : files_(files), states_(files.size()) {
  for (std::atomic<unsigned char>& state : states_) state.store(kPending);
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  // New threads inherit this mask, so signals blockable by it are not delivered to the workers.
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  for (std::size_t k = 0; k < threads && k < files.size(); ++k) {
    pthread_t thread;
    // A thread that cannot be started leaves its share to the others, and in
    // the end to wait().
    if (pthread_create(&thread, nullptr, &InputHasher::work, this) != 0) break;
    threads_.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

InputHasher::~InputHasher() {
  stop();
  wait();
}

void InputHasher::stop() { stopping_.store(true); }

void InputHasher::wait() {
  // The caller takes groups too, so the work finishes even if no thread started.
  hashAll();
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
  threads_.clear();
}

void InputHasher::waitFor(std::size_t k) {
  // Takes group k out of turn if it is still pending; hashAll() later skips it.
  hashIfUnclaimed(k);
  // Claimed by a thread: it is hashing the files now, the next in its order.
  while (states_[k].load(std::memory_order_acquire) != kDone) {
    if (stopping_.load()) return;
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
}

void* InputHasher::work(void* hasher) {
  static_cast<InputHasher*>(hasher)->hashAll();
  return nullptr;
}

void InputHasher::hashAll() {
  for (;;) {
    if (stopping_.load()) return;
    const std::size_t k = next_.fetch_add(1);
    if (k >= files_.size()) return;
    hashIfUnclaimed(k);
  }
}

void InputHasher::hashIfUnclaimed(std::size_t k) {
  unsigned char pending = kPending;
  if (!states_[k].compare_exchange_strong(pending, kClaimed, std::memory_order_acq_rel)) return;
  for (InputFile& file : files_[k]) {
    std::string error;
    if (!sha256File(file.path, file.size, file.sha256, error)) {
      // A file that fails keeps size 0 and an empty hash.
      file.size = 0;
      file.sha256.clear();
    }
  }
  // Pairs with the acquire load in waitFor(), making the results visible there.
  states_[k].store(kDone, std::memory_order_release);
}

}  // namespace jbmcheck::campaign
