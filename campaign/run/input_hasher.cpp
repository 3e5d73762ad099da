/*
 * Hashes each condition's input files once, on a queue thread or on the thread that waits for
 * them. A state per condition goes from pending to claimed to done, and whoever wins the claim
 * alone writes that condition's files and stamps. The release store of done hands them to the
 * waiter.
 */
#include "campaign/run/input_hasher.h"

#include <time.h>

#include <algorithm>
#include <string>
#include <utility>

#include "campaign/conditions/sha256.h"
#include "campaign/run/runner.h"

namespace jbmcheck::campaign {

InputHasher::InputHasher(std::vector<std::vector<InputFile>>& files, std::size_t threads,
                         std::function<void(std::size_t, std::size_t)> beforeFile)
    : files_(files),
      beforeFile_(std::move(beforeFile)),
      stamps_(files.size()),
      states_(files.size()),
      queue_(
          [this](std::size_t k) {
            // After stop() the conditions still queued stay pending, so a later waitFor claims
            // them itself instead of waiting for ever.
            if (!stopping_.load()) hashIfUnclaimed(k);
          },
          std::min(threads, files.size())) {
  for (std::size_t k = 0; k < files.size(); ++k) queue_.add(k);
}

InputHasher::~InputHasher() {
  stop();
  wait();
}

void InputHasher::stop() { stopping_.store(true); }

void InputHasher::wait() { queue_.finish(); }

void InputHasher::waitFor(std::size_t k) {
  hashIfUnclaimed(k);
  // Claimed by a thread: it is hashing the files now, the next in its order,
  // and ends them also after stop(); until then they are its to write.
  while (states_[k].load(std::memory_order_acquire) != kDone) {
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
}

void InputHasher::hashIfUnclaimed(std::size_t k) {
  unsigned char pending = kPending;
  // One caller wins; another returns at once, perhaps before the hashes exist, which is why
  // waitFor then polls the state.
  if (!states_[k].compare_exchange_strong(pending, kClaimed, std::memory_order_acq_rel)) return;
  const auto stopped = [this] { return stopping_.load() || interrupted(); };
  stamps_[k].assign(files_[k].size(), HashStamps());
  for (std::size_t f = 0; f < files_[k].size(); ++f) {
    InputFile& file = files_[k][f];
    HashStamps& stamps = stamps_[k][f];
    std::string error;
    if (beforeFile_) beforeFile_(k, f);
    if (!sha256File(file.path, file.size, file.sha256, error, stopped, &stamps.opened,
                    &stamps.ended)) {
      // A failed or stopped hash leaves no partial values, and the loop goes on, so the condition
      // still reaches done.
      file.size = 0;
      file.sha256.clear();
      stamps = HashStamps();
    }
  }
  states_[k].store(kDone, std::memory_order_release);
}

}  // namespace jbmcheck::campaign
