// A manual-reset event: stays signalled until reset, wakes every waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}

  void set() {
    { std::lock_guard lock(mutex_); signalled_ = true; }
    cv_.notify_all();
  }
  void reset() { std::lock_guard lock(mutex_); signalled_ = false; }
  bool isSet() const { std::lock_guard lock(mutex_); return signalled_; }
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiters_;
    cv_.wait(lock, [this] { return signalled_; });
    --waiters_;
  }
  // True when signalled within the timeout.
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    const bool signalled = cv_.wait_for(lock, timeout, [this] { return signalled_; });
    --waiters_;
    return signalled;
  }
  // Threads blocked in wait() or waitFor() right now; lets a test see that a thread is parked.
  int waiterCount() const { std::lock_guard lock(mutex_); return waiters_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
  int waiters_ = 0;
};

}  // namespace platform
