// Waiting in tests for a condition that another thread or the event loop brings about, with a
// generous deadline.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Between two looks at the condition: a short sleep, for conditions another thread brings about.
struct SleepBriefly {
  void operator()() const { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

// True as soon as `condition` holds; false if it still fails after the deadline. `between`
// runs between two looks: the window tests pass one that runs the event loop instead.
template <class Condition, class Between = SleepBriefly>
bool waitUntil(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(10),
               Between between = {}) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    between();
  }
  return true;
}

}  // namespace testsupport
