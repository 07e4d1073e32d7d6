// Response-time percentiles, the suggested time-out and the histogram's bins.
#include "protocol/response_stats.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<double> oneTo(int n) {
  std::vector<double> times(static_cast<std::size_t>(n));
  std::iota(times.begin(), times.end(), 1.0);
  return times;
}

protocol::ResponseStats statsOf(const std::vector<double>& times, std::size_t keep = 0) {
  protocol::ResponseStats stats(keep);
  for (const double t : times) stats.add(t);
  return stats;
}

struct PercentileCase {
  const char* name;
  std::vector<double> times;  // in the order they came
  std::size_t keep;
  double p50, p95, p99;
};
void PrintTo(const PercentileCase& c, std::ostream* os) { *os << c.name; }

class ResponsePercentiles : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(ResponsePercentiles, AreTheNearestRanks) {
  const PercentileCase& c = GetParam();
  const protocol::ResponseStats stats = statsOf(c.times, c.keep);
  EXPECT_DOUBLE_EQ(stats.percentile(50), c.p50);
  EXPECT_DOUBLE_EQ(stats.percentile(95), c.p95);
  EXPECT_DOUBLE_EQ(stats.percentile(99), c.p99);
  // Every row's largest time is among those kept.
  EXPECT_DOUBLE_EQ(stats.percentile(100), c.times.empty() ? 0 : *std::max_element(c.times.begin(), c.times.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Times, ResponsePercentiles,
    ::testing::Values(
        PercentileCase{"None", {}, 0, 0, 0, 0},
        PercentileCase{"One", {123.5}, 0, 123.5, 123.5, 123.5},
        PercentileCase{"TwoTakeTheLowerForTheMedian", {20, 10}, 0, 10, 20, 20},
        // 99 % of 100 is the 99th, not rounded up to the 100th by the floating point.
        PercentileCase{"HundredWholeRanks", oneTo(100), 0, 50, 95, 99},
        PercentileCase{"TwentyNinetyFifthIsTheNineteenth", oneTo(20), 0, 10, 19, 20},
        PercentileCase{"OrderOfArrivalDoesNotMatter", {9, 1, 8, 2, 7, 3, 6, 4, 5, 10}, 0, 5, 10, 10},
        // One outlier among a thousand stays out of p99 but not out of the maximum.
        PercentileCase{"OneSlowOutlierBeyondP99", [] {
                         std::vector<double> t(999, 120.0);
                         t.push_back(900);
                         return t;
                       }(), 0, 120, 120, 120},
        // Only the newest four are kept: 7, 8, 9, 10.
        PercentileCase{"KeepsTheNewest", oneTo(10), 4, 8, 10, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResponseStats, CountsWhatItKeepsAndClears) {
  protocol::ResponseStats stats(3);
  for (const double t : oneTo(5)) stats.add(t);
  EXPECT_EQ(stats.count(), 3u);
  EXPECT_DOUBLE_EQ(stats.percentile(50), 4);
  stats.clear();
  EXPECT_EQ(stats.count(), 0u);
  EXPECT_DOUBLE_EQ(stats.percentile(99), 0);
  stats.add(7);  // a percentile after clear and add sees the new time only
  EXPECT_DOUBLE_EQ(stats.percentile(50), 7);
}

struct SuggestionCase {
  const char* name;
  std::vector<double> times;
  double replyWireMs;
  double suggested;
};
void PrintTo(const SuggestionCase& c, std::ostream* os) { *os << c.name; }

class SuggestedTimeout : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(SuggestedTimeout, IsThreeTimesP99OrTheWireFloor) {
  const SuggestionCase& c = GetParam();
  EXPECT_DOUBLE_EQ(statsOf(c.times).suggestedTimeoutMs(c.replyWireMs), c.suggested);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SuggestedTimeout,
    ::testing::Values(
        // 9600 baud, the measurement block's 111-byte reply is 115.6 ms on the wire.
        SuggestionCase{"SerialLineP99Wins", std::vector<double>(100, 130.0), 115.625, 390},
        // A pseudo-terminal answers in a fraction of a millisecond; the wire at the port's
        // rate is still what a real line would need.
        SuggestionCase{"FastPtyWireFloorWins", std::vector<double>(100, 0.3), 115.625, 346.875},
        SuggestionCase{"NoTimesYetWireAlone", {}, 10, 30},
        SuggestionCase{"NoTimesNoWire", {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct HistogramCase {
  const char* name;
  std::vector<double> times;
  std::size_t maxBins;
  double startMs, binMs;
  std::vector<std::size_t> counts;
};
void PrintTo(const HistogramCase& c, std::ostream* os) { *os << c.name; }

class ResponseHistogram : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(ResponseHistogram, BinsByRoundWidths) {
  const HistogramCase& c = GetParam();
  const auto h = statsOf(c.times).histogram(c.maxBins);
  EXPECT_NEAR(h.startMs, c.startMs, 1e-9);
  EXPECT_NEAR(h.binMs, c.binMs, 1e-12);
  EXPECT_EQ(h.counts, c.counts);
  EXPECT_LE(h.counts.size(), c.maxBins);
}

INSTANTIATE_TEST_SUITE_P(
    Times, ResponseHistogram,
    ::testing::Values(
        HistogramCase{"Empty", {}, 10, 0, 0, {}},
        // A cluster far from zero starts at its own bin, not at zero.
        HistogramCase{"ClusterAwayFromZero", {121, 122, 122.5, 124, 129.9}, 10, 121, 1, {1, 2, 0, 1, 0, 0, 0, 0, 1}},
        HistogramCase{"WidthRoundedUpToTwo", {0, 15}, 10, 0, 2, {1, 0, 0, 0, 0, 0, 0, 1}},
        // 10..40 in widths of 5 would need seven bins from 10: with six the next round width.
        HistogramCase{"StartRoundedDownNeedsTheNextWidth", {11, 40}, 6, 10, 10, {1, 0, 0, 1}},
        // 0..10 in widths of 1 is eleven bins, one more than allowed.
        HistogramCase{"TheLargestTimeIsCounted", {0, 10}, 10, 0, 2, {1, 0, 0, 0, 0, 1}},
        HistogramCase{"OneTimeGetsABarOfItsOwn", {124, 124, 124}, 20, 124, 2, {3}},
        HistogramCase{"SubMillisecondPty", {0.215, 0.255, 0.335}, 20, 0.21, 0.01, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
