// The trend page's drawing: its work per sample whatever it holds, its columns, its gaps, and
// nothing done while it is hidden.
#include "ui/trend_page.h"

#include <QLineSeries>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

protocol::CyclicSample sampleAt(double seconds) {
  protocol::CyclicSample sample;
  // Every quantity moves, as a loaded feeder's do, so that every column's extremes change.
  const double wave = std::sin(seconds / 97.0) + 0.3 * std::sin(seconds / 7.0);
  sample.values = {0.95 + 0.02 * wave, 0.94, 0.98, 230 + 3 * wave, 229.8, 231.1, 107 + 10 * wave, 116.9, 101.9};
  sample.stepsSwitchedIn = 8 + static_cast<int>(std::lround(4 * wave));
  return sample;
}

class TrendPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = std::make_unique<ui::TrendPage>(nullptr);
    page->resize(900, 520);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }

  // A sample `at` after the start, on both clocks.
  void add(std::chrono::milliseconds at, double value = NAN) {
    protocol::CyclicSample sample = sampleAt(std::chrono::duration<double>(at).count());
    if (!std::isnan(value)) sample.values[3] = value;
    page->addSample(Steady::time_point{1000h} + at, Wall::time_point{std::chrono::hours(24 * 20000)} + at, sample);
  }

  std::unique_ptr<ui::TrendPage> page;
};

struct WorkCase {
  const char* name;
  std::chrono::milliseconds interval;
  int samples;  // an hour and more of them, so that the oldest leave
};
void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class TrendPageWork : public TrendPageTest, public ::testing::WithParamInterface<WorkCase> {};

// The page's work, counted in the columns and points it reads and writes (never its time), is
// the same for a sample when it holds a hundred as when it holds the hour; what it draws never
// outgrows the plot.
TEST_P(TrendPageWork, PointsTouchedPerSampleDoNotGrowWithTheSamplesHeld) {
  const WorkCase& c = GetParam();
  const int window = 100;
  const auto meanOver = [&](int first) {
    std::uint64_t touched = 0;
    for (int i = first; i < first + window; ++i) {
      const std::uint64_t before = page->trace().touched();
      add(c.interval * i);
      page->redraw();
      touched += page->trace().touched() - before;
    }
    return static_cast<double>(touched) / window;
  };
  for (int i = 0; i < 100; ++i) add(c.interval * i);
  page->redraw();
  const double early = meanOver(100);  // the page holds 100 to 200 samples
  // Drawn now and then on the way, as a hidden page would be; what is measured is drawn
  // after every sample.
  for (int i = 200; i < c.samples - window; ++i) {
    add(c.interval * i);
    if (i % 50 == 0) page->redraw();
  }
  const double late = meanOver(c.samples - window);
  const std::size_t held = page->history().points().size();
  ASSERT_GT(held, 3000u);
  // Redrawn from every sample held, the hour would cost a thousand times the first minutes.
  EXPECT_LT(late, 2 * early) << "early " << early << ", late " << late << " with " << held << " held";

  const int columns = page->trace().maxColumns();
  for (int s = 0; s < ui::TrendPage::kSeries; ++s)
    EXPECT_LE(page->shownPoints(s).size(), 2 * columns + 2) << s;
  // Decimated, the envelope holds: the highest and lowest voltage of the hour are drawn.
  double low = 1e9, high = -1e9;
  for (const auto& point : page->history().points()) {
    low = std::min(low, point.sample.values[3]);
    high = std::max(high, point.sample.values[3]);
  }
  const QList<QPointF> drawn = page->shownPoints(3);
  const auto [lowest, highest] =
      std::minmax_element(drawn.begin(), drawn.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  EXPECT_DOUBLE_EQ(lowest->y(), low);
  EXPECT_DOUBLE_EQ(highest->y(), high);
  // In the order of time, every point within the hour kept.
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
}

INSTANTIATE_TEST_SUITE_P(Polls, TrendPageWork,
                         ::testing::Values(WorkCase{"EverySecond", 1000ms, 4200},
                                           WorkCase{"EveryFifthOfASecond", 200ms, 19000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GapCase {
  const char* name;
  std::chrono::milliseconds pause;  // from the last sample of the first stretch to the next
  std::size_t runs;
};
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class TrendPageGap : public TrendPageTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(TrendPageGap, BreaksTheLineWherePollingStopped) {
  const GapCase& c = GetParam();
  for (int i = 0; i < 30; ++i) add(1s * i, 230);
  const std::chrono::milliseconds resumed = 29s + c.pause;
  for (int i = 0; i < 30; ++i) add(resumed + 1s * i, 240);
  page->redraw();
  EXPECT_EQ(page->runCount(), c.runs);
  EXPECT_EQ(page->shownPoints(3).size(), 60);
  // No run joins the two stretches: a line across the pause would hold both values.
  if (c.runs == 2) {
    EXPECT_EQ(page->trace().runs().front().columns.size(), 30u);
    EXPECT_EQ(page->trace().runs().back().columns.size(), 30u);
  }
}

INSTANTIATE_TEST_SUITE_P(Pauses, TrendPageGap,
                         ::testing::Values(GapCase{"OneMissedAnswer", 2s, 1}, GapCase{"TwoMissedAnswers", 3s, 1},
                                           GapCase{"ThreeMissedAnswers", 4s, 2}, GapCase{"PollingStopped", 300s, 2},
                                           // The wall clock set back: time runs backwards on the axis.
                                           GapCase{"WallClockSetBack", -100s, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendPageTest, ARunGoesWhenItsLastSampleLeavesTheHour) {
  for (int i = 0; i < 30; ++i) add(1s * i);
  for (int i = 0; i < 30; ++i) add(600s + 1s * i);
  page->redraw();
  ASSERT_EQ(page->runCount(), 2u);
  add(3600s + 29s + 1s);  // the first stretch is an hour old
  add(3600s + 29s + 2s);
  page->redraw();
  EXPECT_EQ(page->runCount(), 2u);
  EXPECT_EQ(page->shownPoints(3).size(), 32);
}

// Hidden, the page draws nothing and keeps no timer running; shown, it catches up at once.
TEST_F(TrendPageTest, HiddenItRunsNoTimerAndCatchesUpOnShow) {
  for (int i = 0; i < 10; ++i) add(1s * i);
  page->redraw();
  ASSERT_EQ(page->shownPoints(0).size(), 10);
  page->hide();
  for (int i = 10; i < 200; ++i) add(100ms * i);
  EXPECT_FALSE(page->redrawTimer()->isActive());
  EXPECT_EQ(page->shownPoints(0).size(), 10);
  page->show();
  EXPECT_EQ(static_cast<std::size_t>(page->shownPoints(0).size()), page->history().points().size());
  EXPECT_FALSE(page->redrawTimer()->isActive());
}

// Samples faster than the redraw reach the charts together, a few times a second.
TEST_F(TrendPageTest, FastSamplesWaitForOneRedraw) {
  add(0ms);
  page->redraw();
  add(10ms);
  add(20ms);
  EXPECT_TRUE(page->redrawTimer()->isActive());
  EXPECT_EQ(page->shownPoints(0).size(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->shownPoints(0).size() == 3; }, 10000));
  EXPECT_FALSE(page->redrawTimer()->isActive());
}

}  // namespace
