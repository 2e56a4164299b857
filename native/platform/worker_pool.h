#pragma once
// Threads that run background work (HTTP, exports, updates) in the order
// given. A job that finds every thread busy gets a new one, up to a limit, so
// that fifty slow requests run side by side instead of queueing behind each
// other; a thread with nothing to do for a while ends, so an idle app keeps none.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace vantly::platform {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_threads, std::chrono::milliseconds linger = std::chrono::seconds(10));
  // Finishes the work already queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> work);

 private:
  void serve();
  void reap();

  const unsigned max_threads_;
  const std::chrono::milliseconds linger_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned running_ = 0;  // threads started and not yet ending
  unsigned idle_ = 0;     // of those, waiting for work
  std::list<std::thread> threads_;
  std::vector<std::thread::id> ended_;  // threads that left on their own, to be joined
};

}  // namespace vantly::platform
