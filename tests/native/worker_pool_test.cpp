/*
 * Exercises WorkerPool's concurrency limit, its replacement of idle threads and its draining of
 * queued jobs on destruction. Jobs record their progress in shared counters, which two of the
 * tests read only after the pool's scope has closed.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantly::platform {
namespace {

using namespace std::chrono_literals;

// Jobs that each wait until `expected` of them run at the same time (or a
// deadline passes), reporting whether they met.
struct Meeting {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int finished = 0;
  bool met = false;

  void attend(int expected) {
    std::unique_lock lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    // The met flag stays set because the first job to leave drops running, say from 16 to 15, and
    // later wakers would otherwise wait out the deadline.
    if (changed.wait_for(lock, 5s, [&] { return running >= expected || met; })) met = true;
    changed.notify_all();
    --running;
    ++finished;
  }
};

TEST(WorkerPool, SlowJobsRunSideBySideUpToTheLimit) {
  Meeting meeting;
  {
    WorkerPool pool(16);
    for (int i = 0; i < 16; ++i) pool.spawn([&] { meeting.attend(16); });
  }
  EXPECT_TRUE(meeting.met);
  EXPECT_EQ(meeting.finished, 16);

  Meeting capped;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 6; ++i) pool.spawn([&] { capped.attend(2); });
  }
  // Six jobs compete for two threads, so a peak of 3 would mean the limit was broken, and 1 that
  // jobs ran singly.
  EXPECT_EQ(capped.most, 2);
  EXPECT_EQ(capped.finished, 6);
}

TEST(WorkerPool, ThreadsThatEndedForWantOfWorkAreReplaced) {
  WorkerPool pool(4, 1ms);
  std::atomic<int> done = 0;
  for (int round = 0; round < 3; ++round) {
    pool.spawn([&] { ++done; });
    std::this_thread::sleep_for(20ms);  // the thread lingers 1 ms, then ends
  }
  // The pool is still alive here, so poll for up to about a second (200 × 5 ms).
  for (int i = 0; i < 200 && done < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done, 3);
}

TEST(WorkerPool, QueuedWorkFinishesBeforeThePoolIsGone) {
  std::atomic<int> done = 0;
  {
    // With one thread and 2 ms jobs, work is normally still queued when the destructor starts.
    WorkerPool pool(1);
    for (int i = 0; i < 5; ++i) pool.spawn([&] {
      std::this_thread::sleep_for(2ms);
      ++done;
    });
  }
  EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace vantly::platform
