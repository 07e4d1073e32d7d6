// Response times' percentiles: nearest rank, four significant digits, bounded buckets; and the
// tally that counts a line's records by the traffic monitor's rules.
#include "protocol/response_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/rtu_frame.h"
#include "protocol/traffic_tally.h"

namespace {

struct PercentileCase {
  const char* name;
  std::vector<double> times;
  double p;
  double expected;
};
void PrintTo(const PercentileCase& c, std::ostream* os) { *os << c.name; }

class Percentiles : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(Percentiles, NearestRankToFourDigits) {
  protocol::ResponseStats stats;
  for (double t : GetParam().times) stats.add(t);
  EXPECT_EQ(stats.count(), GetParam().times.size());
  EXPECT_DOUBLE_EQ(stats.percentile(GetParam().p), GetParam().expected);
}

std::vector<double> oneToHundred() {
  std::vector<double> times;
  for (int i = 100; i >= 1; --i) times.push_back(i);
  return times;
}

INSTANTIATE_TEST_SUITE_P(
    Times, Percentiles,
    ::testing::Values(PercentileCase{"NoneGivesZero", {}, 50, 0},
                      PercentileCase{"OneTimeIsEveryPercentile", {123.4}, 99, 123.4},
                      PercentileCase{"MedianOfAHundredInAnyOrder", oneToHundred(), 50, 50},
                      PercentileCase{"P99OfAHundred", oneToHundred(), 99, 99},
                      PercentileCase{"P100IsTheLargest", oneToHundred(), 100, 100},
                      PercentileCase{"P0IsTheLeast", oneToHundred(), 0, 1},
                      // 123.456 keeps 123.5, 12345.6 keeps 12350; below 10 ms hundredths.
                      PercentileCase{"FourDigitsAbove100ms", {123.456}, 50, 123.5},
                      PercentileCase{"HundredthsBelow10ms", {1.23456}, 50, 1.23},
                      PercentileCase{"FourDigitsOfSeconds", {12345.6}, 50, 12350},
                      PercentileCase{"ANegativeTimeIsZero", {-3}, 50, 0},
                      // The rank counts every time, also those that share a bucket.
                      PercentileCase{"SharedBucketsCountEach", {120.01, 120.02, 120.03, 500}, 75, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResponseStats, AWeekOfJitterKeepsFewBuckets) {
  protocol::ResponseStats stats;
  // A second's polling over a week with a millisecond of jitter around 124 ms.
  for (int i = 0; i < 7 * 24 * 3600; ++i) stats.add(124.0 + (i % 1000) / 1000.0);
  EXPECT_EQ(stats.count(), 7u * 24 * 3600);
  EXPECT_NEAR(stats.percentile(50), 124.5, 0.1);
  EXPECT_NEAR(stats.percentile(99), 125.0, 0.1);
}

commlink::TrafficRecord record(commlink::TrafficRecord::Direction direction, std::vector<std::uint8_t> bytes,
                               std::chrono::steady_clock::time_point at, bool early = false) {
  commlink::TrafficRecord r;
  r.direction = direction;
  r.at = at;
  r.bytes = std::move(bytes);
  r.baud = 9600;
  r.early = early;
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
  EXPECT_EQ(f.counts.requests, 2u);
  EXPECT_EQ(f.counts.good, 1u);
  EXPECT_EQ(f.counts.unsolicited, 2u);
  EXPECT_EQ(f.counts.noReply, 1u);
  EXPECT_EQ(f.response.count(), 1u);
  EXPECT_DOUBLE_EQ(f.response.percentile(50), 40);

  tally.portOpened(500ms);
  f = tally.figures(t0 + 4s);
  EXPECT_EQ(f.counts, commlink::TrafficCounters{});
  EXPECT_EQ(f.response.count(), 0u);
}

}  // namespace
