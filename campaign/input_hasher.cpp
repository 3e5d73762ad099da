#include "campaign/input_hasher.h"

#include <csignal>
#include <string>

#include "campaign/sha256.h"

namespace jbmcheck::campaign {

InputHasher::InputHasher(std::vector<std::vector<InputFile>>& files, std::size_t threads)
    : files_(files) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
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
  hashAll();
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
  threads_.clear();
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
    for (InputFile& file : files_[k]) {
      if (stopping_.load()) return;
      std::string error;
      if (!sha256File(file.path, file.size, file.sha256, error)) {
        file.size = 0;
        file.sha256.clear();
      }
    }
  }
}

}  // namespace jbmcheck::campaign
