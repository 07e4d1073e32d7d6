// The cyclic read's samples of the last hour, kept in memory for the trend page and its CSV.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "protocol/engineering_note.h"

namespace protocol {

class TrendHistory {
 public:
  static constexpr std::chrono::minutes kSpan{60};

  struct Point {
    // When it came, on the steady clock: what is kept is the last hour of arrivals, whatever
    // the wall clock does meanwhile.
    std::chrono::steady_clock::time_point arrived;
    std::chrono::system_clock::time_point at;  // shown and saved
    protocol::CyclicSample sample;
  };

  // Appends the sample and drops every point that arrived more than an hour before it.
  void add(std::chrono::steady_clock::time_point arrived, std::chrono::system_clock::time_point at,
           const protocol::CyclicSample& sample);
  const std::deque<Point>& points() const { return points_; }
  bool empty() const { return points_.empty(); }
  void clear() { points_.clear(); }

  // One header line, then one line per point, oldest first: local time to the second, the
  // nine quantities with the decimals of their displays, the number of steps switched in.
  std::string csv() const;

 private:
  std::deque<Point> points_;
};

// "2026-01-31 14:05:09" in the local time zone.
std::string localTimeText(std::chrono::system_clock::time_point at);

}  // namespace protocol
