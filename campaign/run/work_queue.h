// Jobs handed off by the thread that runs the checker, done on threads of
// their own: writing a finished condition's page takes longer than starting
// and reaping its run, and would otherwise set the pace of a campaign of
// small conditions.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace jbmcheck::campaign {

class WorkQueue {
 public:
  // Starts up to `threads` threads that run `job(index)` for each index
  // added, in the order added; the signals are blocked on them.
  WorkQueue(std::function<void(std::size_t)> job, std::size_t threads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Hands `index` to the threads; runs the job here when none could be
  // started.
  void add(std::size_t index);

  // Returns when every job added has been done, and ends the threads.
  void finish();

 private:
  static void* work(void* queue);

  std::function<void(std::size_t)> job_;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
  std::deque<std::size_t> pending_;
  bool finishing_ = false;
  std::vector<pthread_t> threads_;
};

}  // namespace jbmcheck::campaign
