// The tally that counts a line's records by the traffic monitor's rules, for the report.
#include "protocol/traffic_tally.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/rtu_frame.h"

namespace {

commlink::TrafficRecord record(commlink::TrafficRecord::Direction direction, std::vector<std::uint8_t> bytes,
                               std::chrono::steady_clock::time_point at, bool stray = false) {
  commlink::TrafficRecord r;
  r.direction = direction;
  r.at = at;
  r.bytes = std::move(bytes);
  r.baud = 9600;
  r.stray = stray;
  return r;
}

// The tally over a request, bytes before it could have reached the controller, its reply, a
// request with none, and a reply after its time-out; the port opened anew forgets them all.
TEST(TrafficTally, CountsAsTheMonitorDoesAndStartsAfreshWithThePort) {
  using Direction = commlink::TrafficRecord::Direction;
  using namespace std::chrono_literals;
  const auto request = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x02});
  const auto reply = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0x0A, 0x0B, 0x00, 0x14});
  const auto t0 = std::chrono::steady_clock::now();
  protocol::TrafficTally tally(500ms);
  tally.recorded(record(Direction::Tx, request, t0));
  tally.recorded(record(Direction::Rx, reply, t0 + 1ms, true));
  tally.recorded(record(Direction::Rx, reply, t0 + 40ms));
  tally.recorded(record(Direction::Tx, request, t0 + 1s));
  tally.recorded(record(Direction::Rx, reply, t0 + 2s));
  protocol::TrafficFigures f = tally.figures(t0 + 3s);
  EXPECT_EQ(f.requests, 2u);
  EXPECT_EQ(f.good, 1u);
  EXPECT_EQ(f.unsolicited, 2u);
  EXPECT_EQ(f.noReply, 1u);
  EXPECT_EQ(f.response.count(), 1u);
  EXPECT_DOUBLE_EQ(f.response.percentile(50), 40);

  tally.portOpened(500ms);
  f = tally.figures(t0 + 4s);
  EXPECT_EQ(f.requests + f.good + f.unsolicited + f.noReply, 0u);
  EXPECT_EQ(f.response.count(), 0u);
}

}  // namespace
