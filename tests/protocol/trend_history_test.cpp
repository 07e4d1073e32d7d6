// The trend's memory: the last hour of arrivals whatever the wall clock does, and its CSV.
#include "protocol/trend_history.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

// The values stand in the order COSA to COSC, UA to UC, IA to IC, so UA is at index 3.
protocol::CyclicSample sampleWithVoltage(double ua) {
  protocol::CyclicSample sample;
  sample.values = {0.971, 0.949, 0.985, ua, 229.8, 231.1, 107.3, 116.9, 101.9};
  sample.stepsSwitchedIn = 8;
  return sample;
}

// Times are offsets from a fixed start. `wall` is either empty or as long as `arrivals`, since it
// is read with the same index.
struct RetentionCase {
  const char* name;
  std::vector<std::chrono::seconds> arrivals;  // after the first
  std::vector<std::chrono::seconds> wall;      // the wall clock's time of each, the same when empty
  std::vector<double> kept;                    // UA of what is kept, oldest first
};
void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }

class TrendRetention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(TrendRetention, KeepsTheLastHourOfArrivals) {
  const RetentionCase& c = GetParam();
  // Fixed points on both clocks, so the result does not hang on when or how fast the test runs.
  const Steady::time_point start{1000h};
  const Wall::time_point wallStart{std::chrono::hours(24 * 20000)};
  protocol::TrendHistory history;
  // Each sample's UA is its own index, so the list of voltages kept tells which arrivals survived.
  for (std::size_t i = 0; i < c.arrivals.size(); ++i)
    history.add(start + c.arrivals[i], wallStart + (c.wall.empty() ? c.arrivals[i] : c.wall[i]),
                sampleWithVoltage(static_cast<double>(i)));
  std::vector<double> kept;
  for (const auto& point : history.points()) kept.push_back(point.sample.values[3]);
  EXPECT_EQ(kept, c.kept);
}

// The limit is inclusive: at 3600 s the arrival at 0 s is exactly an hour old and stays, at 3601 s
// it goes while the one at 1 s stays.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, TrendRetention,
    ::testing::Values(RetentionCase{"WithinTheHour", {0s, 1800s, 3599s}, {}, {0, 1, 2}},
                      RetentionCase{"AnHourOldStays", {0s, 3600s}, {}, {0, 1}},
                      RetentionCase{"OlderThanAnHourGoes", {0s, 1s, 3600s, 3601s}, {}, {1, 2, 3}},
                      RetentionCase{"AfterALongGapOnlyTheNew", {0s, 10s, 20000s}, {}, {2}},
                      // The wall clock set back an hour: nothing is lost, the order is that of arrival.
                      RetentionCase{"WallClockSetBack", {0s, 1s, 2s}, {0s, -3600s, -3599s}, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The CSV puts voltages and currents before the power factors, unlike the sample. The expected
// times go through localTimeText, so the test holds in any time zone.
TEST(TrendHistory, CsvHasTheDisplaysDecimalsAndLocalTime) {
  protocol::TrendHistory history;
  const Wall::time_point at = Wall::from_time_t(1769868309);
  history.add(Steady::time_point{}, at, sampleWithVoltage(230.4));
  // 229.96 must round to 230.0 and keep its zero, as 1.0 must read 1.000.
  protocol::CyclicSample low = sampleWithVoltage(229.96);
  low.values[0] = 1.0;
  low.stepsSwitchedIn = 21;
  history.add(Steady::time_point{} + 1s, at + 1s, low);
  EXPECT_EQ(history.csv(), "time,UA_V,UB_V,UC_V,IA_A,IB_A,IC_A,COSA,COSB,COSC,steps\n" + protocol::localTimeText(at) +
                               ",230.4,229.8,231.1,107.3,116.9,101.9,0.971,0.949,0.985,8\n" +
                               protocol::localTimeText(at + 1s) +
                               ",230.0,229.8,231.1,107.3,116.9,101.9,1.000,0.949,0.985,21\n");
  EXPECT_EQ(protocol::localTimeText(at).size(), 19u);
  // Clearing drops the rows; the heading line is still written for an empty history.
  history.clear();
  EXPECT_EQ(history.csv(), "time,UA_V,UB_V,UC_V,IA_A,IB_A,IC_A,COSA,COSB,COSC,steps\n");
}

}  // namespace
