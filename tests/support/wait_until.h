// Waiting in tests for a condition that another thread brings about, with a generous deadline.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `condition` holds; false if it still fails after the deadline.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
