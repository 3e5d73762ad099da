/*
 * Passes indices from add() to worker threads through a deque guarded by one mutex, with a
 * condition variable to wake sleepers. finish() sets a flag under that mutex, then joins the
 * workers. They leave only once the deque is empty, so queued jobs still run.
 */
#include "campaign/run/work_queue.h"

#include <csignal>
#include <utility>

namespace jbmcheck::campaign {

WorkQueue::WorkQueue(std::function<void(std::size_t)> job, std::size_t threads)
    : job_(std::move(job)) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so the blocking must come before
  // pthread_create.
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  for (std::size_t k = 0; k < threads; ++k) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &WorkQueue::work, this) != 0) break;
    threads_.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

WorkQueue::~WorkQueue() {
  finish();
  pthread_cond_destroy(&wake_);
  pthread_mutex_destroy(&mutex_);
}

void WorkQueue::add(std::size_t index) {
  if (threads_.empty()) {
    job_(index);
    return;
  }
  pthread_mutex_lock(&mutex_);
  pending_.push_back(index);
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
}

void WorkQueue::finish() {
  pthread_mutex_lock(&mutex_);
  finishing_ = true;
  pthread_cond_broadcast(&wake_);
  pthread_mutex_unlock(&mutex_);
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
  // Emptied so that the destructor's finish() joins no thread twice after an explicit call.
  threads_.clear();
}

void* WorkQueue::work(void* queue) {
  WorkQueue& self = *static_cast<WorkQueue*>(queue);
  pthread_mutex_lock(&self.mutex_);
  for (;;) {
    while (self.pending_.empty() && !self.finishing_) {
      pthread_cond_wait(&self.wake_, &self.mutex_);
    }
    if (self.pending_.empty()) break;  // finishing, and nothing is left
    const std::size_t index = self.pending_.front();
    self.pending_.pop_front();
    // Unlocked during the job, so add() and the other workers need not wait for it.
    pthread_mutex_unlock(&self.mutex_);
    self.job_(index);
    pthread_mutex_lock(&self.mutex_);
  }
  pthread_mutex_unlock(&self.mutex_);
  return nullptr;
}

}  // namespace jbmcheck::campaign
