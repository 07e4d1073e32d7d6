// The line's traffic since it opened, by the traffic monitor's rules.
#include "protocol/traffic_tally.h"

namespace protocol {

TrafficTally::TrafficTally(std::chrono::milliseconds responseTimeout) : tracker_(responseTimeout) {}

// Tracker and response times are replaced under one lock, so figures() cannot pair the old line's
// times with the new line's counters.
void TrafficTally::portOpened(std::chrono::milliseconds responseTimeout) {
  std::lock_guard lock(mutex_);
  tracker_ = commlink::LineTracker(responseTimeout);
  response_.clear();
}

void TrafficTally::recorded(const commlink::TrafficRecord& record) {
  std::lock_guard lock(mutex_);
  // A reply after its request's time-out answers nothing of ours any more.
  if (record.direction == commlink::TrafficRecord::Direction::Rx) tracker_.poll(record.at);
  tracker_.feed(record);
  takeRows();
}

TrafficFigures TrafficTally::figures(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Polling first settles requests whose time-out has run out by now, even if no record has come
  // since; rows are then taken before the response times are copied out.
  tracker_.poll(now);
  takeRows();
  const commlink::TrafficCounters& c = tracker_.counters();
  TrafficFigures figures;
  figures.requests = c.requests;
  figures.good = c.good;
  figures.crcErrors = c.crcErrors;
  figures.exceptions = c.exceptions;
  figures.mismatches = c.mismatches;
  figures.shortOrPartial = c.shortOrPartial;
  figures.noReply = c.noReply;
  figures.unsolicited = c.unsolicited;
  figures.response = response_;
  return figures;
}

// Both callers already hold mutex_, which is not recursive, so this must not lock it again.
void TrafficTally::takeRows() {
  for (const commlink::TrafficRow& row : tracker_.takeRows())
    if (row.responseMs && row.verdict == commlink::rtu::Verdict::Ok) response_.add(*row.responseMs);
}

TrafficTally& windowTraffic() {
  // Built on the first call, with the default one-second time-out until portOpened() sets another.
  static TrafficTally tally;
  return tally;
}

}  // namespace protocol
