// The traffic of the window's line since it opened, counted as the traffic monitor counts it:
// for the commissioning report, fed record by record as the link makes them.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "link/traffic_lines.h"
#include "link/traffic_tap.h"
#include "protocol/commissioning.h"
#include "protocol/response_stats.h"

namespace protocol {

// The line rules of the traffic monitor (commlink::LineTracker) over every record, with the
// good replies' response times.
class TrafficTally final : public commlink::TrafficObserver {
 public:
  // A day of polling once a second, in about a megabyte: a port open longer has the
  // percentiles of its newest replies.
  static constexpr std::size_t kTimesKept = 100000;

  explicit TrafficTally(std::chrono::milliseconds responseTimeout = std::chrono::seconds(1));

  // Starts afresh.
  void portOpened(std::chrono::milliseconds responseTimeout) override;
  void recorded(const commlink::TrafficRecord& record) override;

  // Everything decided by `now`; a request still within its time-out is counted as sent,
  // its reply not yet.
  TrafficFigures figures(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  void takeRows();

  std::mutex mutex_;
  commlink::LineTracker tracker_;
  ResponseStats response_{kTimesKept};
};

// The window's tally, which the link feeds once the window has made it its observer.
TrafficTally& windowTraffic();

}  // namespace protocol
