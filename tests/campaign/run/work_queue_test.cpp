// The work queue with real threads: jobs taken in the order added, each run
// once, finish() waiting for the last of them, the cases of no job and of
// more threads than jobs, no threads at all, and every signal blocked on the
// queue's threads.
#include "campaign/run/work_queue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace jbmcheck::campaign {
namespace {

// Jobs that each wait at a gate until the test opens it for them, and say
// which have started: what a test needs to see which job a free thread takes.
class GatedJobs {
 public:
  explicit GatedJobs(std::size_t count) : open_(count, false) {}

  void run(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.push_back(index);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_[index]; });
    ++done_;
    changed_.notify_all();
  }

  void open(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_[index] = true;
    changed_.notify_all();
  }

  // The jobs started, in the order they started, once `count` have.
  std::vector<std::size_t> waitForStarted(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= count; });
    return started_;
  }

  std::size_t done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> open_;
  std::vector<std::size_t> started_;
  std::size_t done_ = 0;
};

TEST(WorkQueue, OneThreadRunsTheJobsInTheOrderAdded) {
  std::vector<std::size_t> ran;  // only the queue's one thread appends
  WorkQueue queue([&](std::size_t index) { ran.push_back(index); }, 1);
  const std::vector<std::size_t> added = {7, 3, 3, 0, 12, 5, 1};
  for (const std::size_t index : added) queue.add(index);
  queue.finish();
  EXPECT_EQ(ran, added);
}

// With every thread busy, a thread that comes free takes the job added
// first of those still waiting, however the jobs before it end.
TEST(WorkQueue, AFreedThreadTakesTheEarliestJobStillWaiting) {
  constexpr std::size_t kThreads = 3;
  constexpr std::size_t kJobs = 9;
  GatedJobs jobs(kJobs);
  WorkQueue queue([&](std::size_t index) { jobs.run(index); }, kThreads);
  for (std::size_t index = 0; index < kJobs; ++index) queue.add(index);

  std::vector<std::size_t> started = jobs.waitForStarted(kThreads);
  EXPECT_EQ(std::set<std::size_t>(started.begin(), started.end()),
            (std::set<std::size_t>{0, 1, 2}));
  // Each job opened frees one thread, which must start the next job added.
  const std::size_t openOrder[] = {1, 0, 2, 5, 3, 4};
  for (std::size_t k = 0; k < std::size(openOrder); ++k) {
    jobs.open(openOrder[k]);
    started = jobs.waitForStarted(kThreads + k + 1);
    EXPECT_EQ(started.back(), kThreads + k) << "after job " << openOrder[k] << " was let end";
  }
  for (std::size_t index = 0; index < kJobs; ++index) jobs.open(index);
  queue.finish();
  EXPECT_EQ(jobs.done(), kJobs);
}

// Many more jobs than threads, added while the threads take them: none is
// lost or run twice, and they run on the queue's threads, not the caller's.
TEST(WorkQueue, EveryJobRunsExactlyOnceAcrossTheThreads) {
  constexpr std::size_t kJobs = 20000;
  std::vector<std::atomic<int>> runs(kJobs);
  std::atomic<std::size_t> onCaller{0};
  std::mutex threadsMutex;
  std::set<std::thread::id> threads;
  const std::thread::id caller = std::this_thread::get_id();
  {
    WorkQueue queue(
        [&](std::size_t index) {
          runs[index].fetch_add(1);
          if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
          const std::lock_guard<std::mutex> lock(threadsMutex);
          threads.insert(std::this_thread::get_id());
        },
        4);
    for (std::size_t index = 0; index < kJobs; ++index) queue.add(index);
    queue.finish();
  }
  for (std::size_t index = 0; index < kJobs; ++index) {
    ASSERT_EQ(runs[index].load(), 1) << "job " << index;
  }
  EXPECT_EQ(onCaller.load(), 0u);
  EXPECT_GE(threads.size(), 1u);
  EXPECT_LE(threads.size(), 4u);
}

// finish() returns only when the last job has ended, the jobs still waiting
// when it was called included; the destructor does the same.
TEST(WorkQueue, FinishWaitsForEveryJobAddedBeforeIt) {
  for (const bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "finish()");
    constexpr std::size_t kJobs = 50;
    GatedJobs jobs(kJobs);
    auto queue = std::make_unique<WorkQueue>([&](std::size_t index) { jobs.run(index); }, 2);
    for (std::size_t index = 0; index < kJobs; ++index) queue->add(index);
    jobs.waitForStarted(2);

    std::atomic<bool> returned{false};
    std::thread finisher([&] {
      if (byDestructor) {
        queue.reset();
      } else {
        queue->finish();
      }
      returned.store(true);
    });
    // While jobs 0 and 1 are held at their gates, nothing can let it return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    for (std::size_t index = 0; index < kJobs; ++index) jobs.open(index);
    finisher.join();
    EXPECT_EQ(jobs.done(), kJobs);
  }
}

TEST(WorkQueue, NoJobsAndMoreThreadsThanJobs) {
  {
    std::atomic<int> runs{0};
    WorkQueue queue([&](std::size_t) { runs.fetch_add(1); }, 4);
    queue.finish();
    queue.finish();  // a second time, as the destructor then does
    EXPECT_EQ(runs.load(), 0);
  }
  {
    std::vector<std::atomic<int>> runs(3);
    WorkQueue queue([&](std::size_t index) { runs[index].fetch_add(1); }, 16);
    for (std::size_t index = 0; index < runs.size(); ++index) queue.add(index);
    queue.finish();
    for (std::size_t index = 0; index < runs.size(); ++index) {
      EXPECT_EQ(runs[index].load(), 1) << "job " << index;
    }
  }
}

// Where no thread is started (none asked for here), add() runs the job on
// the caller's thread before it returns.
TEST(WorkQueue, WithoutThreadsAddRunsTheJobAtOnceOnTheCaller) {
  std::vector<std::size_t> ran;
  std::vector<std::thread::id> on;
  WorkQueue queue(
      [&](std::size_t index) {
        ran.push_back(index);
        on.push_back(std::this_thread::get_id());
      },
      0);
  queue.add(4);
  EXPECT_EQ(ran, (std::vector<std::size_t>{4}));
  queue.add(2);
  EXPECT_EQ(ran, (std::vector<std::size_t>{4, 2}));
  queue.finish();
  for (const std::thread::id id : on) EXPECT_EQ(id, std::this_thread::get_id());
}

// A signal sent to the process is then taken by a thread that waits for it
// or has it unblocked (the campaign's handlers, the runner's SIGCHLD), never
// by a job's thread; the caller's own mask is as it was.
TEST(WorkQueue, EverySignalIsBlockedOnItsThreadsAndTheCallersMaskIsKept) {
  sigset_t before;
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  std::mutex masksMutex;
  std::vector<sigset_t> masks;
  {
    WorkQueue queue(
        [&](std::size_t) {
          sigset_t mask;
          pthread_sigmask(SIG_SETMASK, nullptr, &mask);
          const std::lock_guard<std::mutex> lock(masksMutex);
          masks.push_back(mask);
        },
        3);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (std::size_t index = 0; index < 30; ++index) queue.add(index);
    queue.finish();
  }
  ASSERT_EQ(masks.size(), 30u);
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGWINCH}) {
    for (const sigset_t& mask : masks) {
      EXPECT_EQ(sigismember(&mask, signal), 1) << "signal " << signal;
    }
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    for (const sigset_t& mask : masks) {
      EXPECT_EQ(sigismember(&mask, signal), 1) << "signal " << signal;
    }
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "signal " << signal;
  }
}

}  // namespace
}  // namespace jbmcheck::campaign
