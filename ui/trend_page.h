// The trend page: the main face's nine quantities and the number of steps switched in against
// time, from the cyclic read, the last hour; pause, and save as PNG and CSV.
#pragma once

#include <QElapsedTimer>
#include <QPen>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>

#include "protocol/engineering_note.h"
#include "protocol/trend_history.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace ui {

// What the trend draws, apart from the widgets: the samples in columns of one duration, each
// column the lowest and the highest value of every series in it, in runs broken where polling
// stopped. The duration starts at a millisecond (a column per sample) and doubles whenever
// there are more columns than the plot has room for, so that what is drawn never grows beyond
// the plot's width however many samples are kept; doubling merges pairs of columns, never the
// samples again.
class TrendTrace {
 public:
  static constexpr int kSeries = protocol::CyclicSample::kQuantities + 1;
  // A sample further from the one before than this many of the spacing before it starts a
  // new run: three missed answers, the displays' stale grey.
  static constexpr double kGapSpacings = 3.5;

  struct Extreme {
    std::int64_t t;  // ms since the epoch
    double v;
  };
  struct Column {
    std::int64_t start;  // ms, a multiple of the duration
    int samples;
    std::array<Extreme, kSeries> low, high;
    std::uint64_t order;  // counts up over every column of every run
  };
  struct Run {
    std::uint64_t id;
    std::deque<Column> columns;
    // What changed since the page last drew it: columns gone from its front, the first column
    // that changed or is new, and whether it must be drawn afresh.
    std::size_t droppedFront = 0;
    std::size_t firstChanged = 0;
    bool redraw = true;
  };

  explicit TrendTrace(int columns = 600);

  void add(std::int64_t t, const std::array<double, kSeries>& values);
  // The oldest samples left the history.
  void dropOldest(std::size_t samples);

  const std::deque<Run>& runs() const { return runs_; }
  int maxColumns() const { return maxColumns_; }
  // The lowest and highest value of a series over every column; false when there is none.
  bool range(int series, double& low, double& high) const;
  // The page drew every change.
  void markDrawn();

  // Columns and points read or written since the trace was made: the measure of its work.
  std::uint64_t touched() const { return touched_; }
  void touch(std::size_t n) { touched_ += n; }

 private:
  // Per series, the columns' lowest (highest) values that no later column undercuts
  // (exceeds), oldest first: the front is the extreme of all, and stays known as columns
  // come at the back and go at the front.
  struct Extremes {
    std::deque<std::pair<std::uint64_t, double>> low, high;
  };

  void coarsen();
  void enter(const Column& column, std::size_t series, bool low, bool high);
  void leave(const Column& column);

  int maxColumns_;
  std::int64_t duration_ = 1;
  std::deque<Run> runs_;
  std::size_t columns_ = 0;
  std::uint64_t nextRun_ = 0;
  std::int64_t lastT_ = 0;
  std::int64_t spacing_ = -1;  // between the last two samples; -1 before the second
  bool any_ = false;
  std::uint64_t nextColumn_ = 0;
  std::array<Extremes, kSeries> extremes_{};
  std::uint64_t touched_ = 0;
};

using protocol::TrendHistory;

class TrendPage : public QWidget {
  Q_OBJECT
 public:
  // The series in the order of the sample: COSA, COSB, COSC, UA .. UC, IA .. IC, then steps.
  static constexpr int kSeries = TrendTrace::kSeries;
  static constexpr int kCharts = 4;  // voltage, current, power factor, steps
  // Samples reach the charts at most this often: a 10 ms poll does not repaint 100 times a
  // second.
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  explicit TrendPage(QWidget* parent);

  void addSample(std::chrono::steady_clock::time_point arrived, std::chrono::system_clock::time_point at,
                 const protocol::CyclicSample& sample);
  const TrendHistory& history() const { return history_; }

  // Paused, the charts keep what they show while the samples go on being kept; resumed,
  // they show all of them again.
  void setPaused(bool paused);
  bool paused() const { return paused_; }

  // The four charts as shown; the CSV of every sample kept. False with "PATH：reason" when the
  // file cannot be written whole; nothing half written stays.
  bool savePng(const QString& path, QString* error = nullptr);
  bool saveCsv(const QString& path, QString* error = nullptr);

  // Every point drawn of one series, oldest first, over all its runs; and how many runs there
  // are (one per stretch of polling without a gap).
  QList<QPointF> shownPoints(int index) const;
  std::size_t runCount() const { return shown_.size(); }
  const TrendTrace& trace() const { return trace_; }
  // Runs while samples wait to be drawn, never while the page is hidden or paused.
  QTimer* redrawTimer() const { return redraw_; }
  // Draws what waits now, as the timer would.
  void redraw() { refresh(); }
  QChart* chart(int index) const { return charts_[static_cast<std::size_t>(index)]; }
  QPushButton* pauseButton() const { return pause_; }
  QLabel* countLabel() const { return count_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct ShownRun {
    std::uint64_t id;
    std::array<QLineSeries*, kSeries> series;
    // Per series, the points each column of the run has in it: one, or two where its lowest
    // and highest value came at different times.
    std::array<std::deque<std::uint8_t>, kSeries> points;
  };

  void refresh();
  void scheduleRedraw();
  // The columns the charts have room for, as they are now laid out.
  int plotColumns() const;
  void rebuildTrace(int columns);
  void dropFirstRun();
  void drawRuns();
  void drawRun(const TrendTrace::Run& run, ShownRun& shown, bool afresh);
  ShownRun newRun(std::uint64_t id);
  void setRanges();
  void showPausedCount();
  void askAndSave(const QString& caption, const QString& filter, const QString& suffix,
                  bool (TrendPage::*save)(const QString&, QString*));

  TrendHistory history_;
  bool paused_ = false;
  QPushButton* pause_;
  QPushButton* savePng_;
  QPushButton* saveCsv_;
  QLabel* count_;
  QWidget* charts_area_;
  std::array<QChart*, kCharts> charts_{};
  std::array<QDateTimeAxis*, kCharts> time_{};
  std::array<QValueAxis*, kCharts> values_{};
  // Each quantity's entry in its chart's legend, a series without points: the runs' own
  // entries are hidden, as a run comes and goes.
  std::array<QLineSeries*, kSeries> legend_{};
  std::array<QPen, kSeries> pens_{};
  std::array<int, kSeries> chartOf_{};
  std::array<QChartView*, kCharts> views_{};
  TrendTrace trace_;
  std::deque<ShownRun> shown_;
  QTimer* redraw_;
  QElapsedTimer sinceRedraw_;
};

}  // namespace ui
