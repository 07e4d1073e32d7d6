// A controller on a pty whose time the test drives, for the reception drain's tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/rx_drain.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace testsupport {

using std::chrono::microseconds;

// A clock the test drives, and the controller it plays: time moves on only while the drain
// waits for input, and then only up to the next bytes the controller sends, or while it
// sleeps; the bytes due are written to the pty and waited for until the port's queue shows
// them.
class PacedController : public commlink::DrainClock {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit PacedController(PtyPair& pty) : pty_(pty) {}

  // Bytes that leave the controller at `at` after the start.
  void schedule(microseconds at, Bytes bytes) { schedule_.emplace(at, std::move(bytes)); }
  // A frame sent `burst` bytes at a time, one burst every `gap`, the first at `at`.
  void schedulePaced(microseconds at, const Bytes& frame, microseconds gap, std::size_t burst = 1) {
    for (std::size_t i = 0; i < frame.size(); i += burst) {
      const auto end = frame.begin() + static_cast<long>(std::min(i + burst, frame.size()));
      schedule(at + gap * static_cast<int>(i / burst), Bytes(frame.begin() + static_cast<long>(i), end));
    }
  }

  bool pending() const { return !schedule_.empty(); }
  // Nothing is queued: time passes until the controller sends again.
  void advanceToNext() {
    if (schedule_.empty()) return;
    elapsed_ = std::max(elapsed_, schedule_.begin()->first);
    deliverDue();
  }

  microseconds elapsed() const { return elapsed_; }
  std::size_t delivered() const { return delivered_; }
  microseconds longestWait() const { return longestWait_; }
  microseconds lastDelivery() const { return lastDelivery_; }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + elapsed_; }
  commlink::Line::Wait waitForInput(commlink::Line& input, microseconds bound) override {
    longestWait_ = std::max(longestWait_, bound);
    // What the device says now: input there, or closed or gone; only a quiet line waits.
    const commlink::Line::Wait state = input.waitReadable(0);
    if (state != commlink::Line::Wait::TimedOut) return state;
    if (!schedule_.empty() && schedule_.begin()->first <= elapsed_ + bound) {
      advanceToNext();
      return commlink::Line::Wait::Readable;
    }
    elapsed_ += bound;
    return commlink::Line::Wait::TimedOut;
  }
  // A sleep lets the time pass whatever the controller sends meanwhile.
  void sleepFor(commlink::Line&, microseconds span) override {
    longestWait_ = std::max(longestWait_, span);
    ++sleeps_;
    elapsed_ += span;
    deliverDue();
  }
  // How many sleeps the drain took (the waits in which bytes were not waited for).
  int sleeps() const { return sleeps_; }

  void deliverDue() {
    Bytes due;
    while (!schedule_.empty() && schedule_.begin()->first <= elapsed_) {
      due.insert(due.end(), schedule_.begin()->second.begin(), schedule_.begin()->second.end());
      schedule_.erase(schedule_.begin());
    }
    if (due.empty()) return;
    const int before = commlink::CommHandle->bytesWaiting();
    pty_.write(due);
    delivered_ += due.size();
    lastDelivery_ = elapsed_;
    // A pty hands bytes on through a kernel worker: wait until the queue holds them.
    ASSERT_TRUE(waitUntil(
        [&] { return commlink::CommHandle->bytesWaiting() >= before + static_cast<int>(due.size()); }));
  }

 private:
  PtyPair& pty_;
  std::multimap<microseconds, Bytes> schedule_;
  microseconds elapsed_{0};
  microseconds longestWait_{0};
  microseconds lastDelivery_{0};
  std::size_t delivered_ = 0;
  int sleeps_ = 0;
};

}  // namespace testsupport
