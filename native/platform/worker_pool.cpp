#include "platform/worker_pool.h"

#include <algorithm>

namespace vantly::platform {

WorkerPool::WorkerPool(unsigned max_threads, std::chrono::milliseconds linger)
    : max_threads_(std::max(1u, max_threads)), linger_(linger) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::spawn(std::function<void()> work) {
  reap();
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Every queued job beyond the idle threads wants a thread of its own.
    start = queue_.size() > idle_ && running_ < max_threads_;
    if (start) {
      ++running_;
      threads_.emplace_back([this] { serve(); });
    }
  }
  if (!start) wake_.notify_one();
}

void WorkerPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, linger_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty() && (stopping_ || !woken)) {
        --running_;
        if (!stopping_) ended_.push_back(std::this_thread::get_id());
        return;
      }
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

// Joins the threads that ended for want of work; they are gone or about to be.
void WorkerPool::reap() {
  std::list<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto id : ended_) {
      auto found = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
      if (found != threads_.end()) ended.splice(ended.end(), threads_, found);
    }
    ended_.clear();
  }
  for (auto& thread : ended) thread.join();
}

}  // namespace vantly::platform
