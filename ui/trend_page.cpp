// The trend's columns, its charts, their redraw, pause and the two ways of saving them.
#include "ui/trend_page.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QBuffer>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/file_save.h"
#include "ui/controls.h"
#include "ui/message_box.h"

namespace ui {

namespace {

// One chart's fixed layout, read by the constructor and by setRanges. The series numbers are
// shared by kSeriesNames, valueOf, pens_, chartOf_ and the trace's arrays, so a change of order
// has to be made in all of them.
struct ChartKind {
  const char* title;
  std::array<int, 3> series;  // indexes into the sample's order; -1 for none
  // A line that stays flat at 220 V asks for an axis 2 V tall, from 219 to 221, before the labels
  // are rounded, so measuring noise is not blown up to the full height.
  double minimumSpan;         // the scale never gets finer than this
  int decimals;
};

// The order is the charts' position in the grid, and the constructor and setRanges treat the one
// at index 3, the steps, by its number.
const ChartKind kChartKinds[TrendPage::kCharts] = {
    {"电压 (V)", {3, 4, 5}, 2.0, 1},
    {"电流 (A)", {6, 7, 8}, 2.0, 1},
    {"功率因数 COSΦ", {0, 1, 2}, 0.02, 3},
    {"投入步数", {9, -1, -1}, 4.0, 0},
};

const char* const kSeriesNames[TrendPage::kSeries] = {"COSA", "COSB", "COSC", "UA", "UB", "UC",
                                                       "IA",   "IB",   "IC",   "投入步数"};

// Phases A, B, C in the usual yellow, green, red, darkened to be read on white.
const QColor kPhaseColours[3] = {QColor(0xC8, 0x96, 0x00), QColor(0x00, 0x96, 0x00), QColor(0xD0, 0x10, 0x10)};

// The steps are held outside the sample's array of values, so they take the series number just
// past the last quantity.
double valueOf(const protocol::CyclicSample& sample, int series) {
  return series < protocol::CyclicSample::kQuantities ? sample.values[static_cast<std::size_t>(series)]
                                                      : sample.stepsSwitchedIn;
}

// Wall-clock time, since the same milliseconds place the points and set the range of the time
// axis.
std::int64_t msOf(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Rounds down to a multiple of the duration, also below zero: with a duration of 100, 250 gives
// 200 and -1 gives -100. Plain division would put -1 and 1 both in column 0 and make that one
// twice as wide.
std::int64_t columnStart(std::int64_t t, std::int64_t duration) {
  const std::int64_t q = t / duration;
  return (t % duration < 0 ? q - 1 : q) * duration;
}

// Below this the gap rule would break a fast poll's line at every jitter.
constexpr std::int64_t kLeastSpacingMs = 100;
// Far beyond an hour: doubling stops here even if the runs alone outnumber the columns.
constexpr std::int64_t kLongestColumnMs = std::int64_t{1} << 32;
// The fewest columns a plot gets, however narrow it is still laid out.
constexpr int kLeastColumns = 50;

// A column's points for one series in the order of time: one where its lowest and highest
// value are the same sample.
int columnPoints(const TrendTrace::Column& column, int series, QPointF (&points)[2]) {
  const TrendTrace::Extreme& low = column.low[static_cast<std::size_t>(series)];
  const TrendTrace::Extreme& high = column.high[static_cast<std::size_t>(series)];
  const QPointF l(static_cast<double>(low.t), low.v), h(static_cast<double>(high.t), high.v);
  if (low.t == high.t) {
    points[0] = l;
    return 1;
  }
  // The earlier point goes first, so that the line never runs backwards in time inside a column.
  points[0] = low.t < high.t ? l : h;
  points[1] = low.t < high.t ? h : l;
  return 2;
}

}  // namespace

// The floor of 16 lies below the 50 columns plotColumns gives at least, so the number refresh asks
// for is the number kept and does not cause a rebuild at each redraw.
TrendTrace::TrendTrace(int columns) : maxColumns_(std::max(columns, 16)) {}

// Files one sample under the last run's last column or begins a new column or run, and notes what
// drawRun has to write again. Cost does not grow with the length of the record, except when the
// columns outnumber the limit and coarsen merges them.
void TrendTrace::add(std::int64_t t, const std::array<double, kSeries>& values) {
  // A clock set back begins a new run, so time never falls inside a run and only its last column
  // can take the next sample.
  const bool back = any_ && t < lastT_;
  // A pause is judged against the step before it. With steps of 20 ms the limit is kGapSpacings
  // times 100 ms, as the least spacing applies; with steps of 1000 ms it is kGapSpacings times
  // 1000 ms.
  const bool gap = back || (any_ && spacing_ >= 0 &&
                            static_cast<double>(t - lastT_) >
                                kGapSpacings * static_cast<double>(std::max(spacing_, kLeastSpacingMs)));
  // -1 means no step is known, after the first sample or a step back, and then the next sample
  // cannot count as a gap.
  spacing_ = any_ && !back ? t - lastT_ : -1;
  lastT_ = t;
  any_ = true;
  // Run numbers only rise, which lets drawRuns tell by number which drawn runs are gone. A new run
  // is marked for a full redraw.
  if (runs_.empty() || gap) runs_.push_back(Run{nextRun_++, {}, 0, 0, true});
  Run& run = runs_.back();
  const std::int64_t start = columnStart(t, duration_);
  if (run.columns.empty() || run.columns.back().start != start) {
    Column column{start, 0, {}, {}, nextColumn_++};
    // Lowest and highest start as the same sample, which columnPoints draws as a single point.
    for (std::size_t s = 0; s < kSeries; ++s) column.low[s] = column.high[s] = {t, values[s]};
    run.columns.push_back(column);
    ++columns_;
    for (std::size_t s = 0; s < kSeries; ++s) enter(run.columns.back(), s, true, true);
  } else {
    Column& column = run.columns.back();
    for (std::size_t s = 0; s < kSeries; ++s) {
      const bool lower = values[s] < column.low[s].v, higher = values[s] > column.high[s].v;
      if (lower) column.low[s] = {t, values[s]};
      if (higher) column.high[s] = {t, values[s]};
      // Only an extreme that moved is entered again; the other one's entry still stands in its
      // queue.
      enter(column, s, lower, higher);
    }
  }
  // dropOldest counts samples, not columns, so each column has to know how many it holds.
  ++run.columns.back().samples;
  // The minimum keeps a change that an earlier add left and that has not been drawn yet.
  run.firstChanged = std::min(run.firstChanged, run.columns.size() - 1);
  touch(kSeries);
  if (columns_ > static_cast<std::size_t>(maxColumns_)) coarsen();
}

// A column's new extreme drops every older one it undercuts (exceeds), its own old value
// among them.
void TrendTrace::enter(const Column& column, std::size_t series, bool low, bool high) {
  // Each queue holds only columns that can still become the extreme, oldest first, so the front is
  // the extreme of the whole trace. Lows of 5, 3, 4 leave 3, 4: the 5 can never be the lowest
  // again, and when the column with 3 leaves, 4 is ready at the front.
  Extremes& e = extremes_[series];
  if (low) {
    while (!e.low.empty() && e.low.back().second >= column.low[series].v) e.low.pop_back();
    e.low.emplace_back(column.order, column.low[series].v);
  }
  if (high) {
    while (!e.high.empty() && e.high.back().second <= column.high[series].v) e.high.pop_back();
    e.high.emplace_back(column.order, column.high[series].v);
  }
}

// Must be called with the oldest column while it still exists. Its entry can only be at the front;
// if a newer column has already displaced it, the front carries another order number and stays.
void TrendTrace::leave(const Column& column) {
  for (Extremes& e : extremes_) {
    if (!e.low.empty() && e.low.front().first == column.order) e.low.pop_front();
    if (!e.high.empty() && e.high.front().first == column.order) e.high.pop_front();
  }
}

// Doubles the column duration until the columns fit the limit. Samples are merged for good, so
// finer columns can only come from rebuildTrace.
void TrendTrace::coarsen() {
  // At the longest duration nothing more can be merged, and without this return every further
  // sample would take all the extremes again.
  if (duration_ >= kLongestColumnMs) return;
  while (columns_ > static_cast<std::size_t>(maxColumns_) && duration_ < kLongestColumnMs) {
    duration_ *= 2;
    columns_ = 0;
    for (Run& run : runs_) {
      std::deque<Column> merged;
      for (const Column& column : run.columns) {
        // Every old start is a multiple of the old duration, so at most two neighbours meet: going
        // from 250 to 500, columns at 0, 250, 500 and 750 become 0 and 500.
        const std::int64_t start = columnStart(column.start, duration_);
        if (merged.empty() || merged.back().start != start) {
          merged.push_back(column);
          // The first column found may be the later half, such as 250 with nothing at 0, so its
          // start has to be moved to the new grid.
          merged.back().start = start;
        } else {
          Column& into = merged.back();
          into.samples += column.samples;
          // On a tie the earlier sample stays, as add() keeps it.
          for (std::size_t s = 0; s < kSeries; ++s) {
            if (column.low[s].v < into.low[s].v) into.low[s] = column.low[s];
            if (column.high[s].v > into.high[s].v) into.high[s] = column.high[s];
          }
        }
        touch(kSeries);
      }
      run.columns.swap(merged);
      // The point counts drawRun keeps for each column no longer match, so the run cannot be
      // updated in place.
      run.redraw = true;
      columns_ += run.columns.size();
    }
  }
  // A merged column keeps the order of its first: the extremes are taken again.
  extremes_ = {};
  // Oldest to newest, as enter relies on that order to keep the queues right.
  for (const Run& run : runs_)
    for (const Column& column : run.columns)
      for (std::size_t s = 0; s < kSeries; ++s) enter(column, s, true, true);
  touch(columns_ * kSeries);
}

// Takes the given number of samples off the front. With columns of 3 and 4 samples, dropping 5
// removes the first and leaves 2 in the second.
void TrendTrace::dropOldest(std::size_t samples) {
  while (samples > 0 && !runs_.empty()) {
    Run& run = runs_.front();
    Column& column = run.columns.front();
    const std::size_t taken = std::min(samples, static_cast<std::size_t>(column.samples));
    column.samples -= static_cast<int>(taken);
    samples -= taken;
    // A column partly gone keeps its extremes: they lie left of the axis, where nothing is
    // drawn, until the rest of it goes too.
    if (column.samples > 0) break;
    leave(column);
    run.columns.pop_front();
    --columns_;
    // Counted up until the next draw, when drawRun removes that many columns' points from the
    // line.
    ++run.droppedFront;
    // firstChanged is an index, so it moves down with the columns behind the one removed.
    if (run.firstChanged > 0) --run.firstChanged;
    touch(kSeries);
    // No run is left without columns, which the access to the front column above depends on.
    if (run.columns.empty()) runs_.pop_front();
  }
}

// The extremes over all runs, read from the queue fronts without a walk through the columns. With
// no samples it returns false and leaves low and high as they were.
bool TrendTrace::range(int series, double& low, double& high) const {
  const Extremes& e = extremes_[static_cast<std::size_t>(series)];
  if (e.low.empty() || e.high.empty()) return false;
  low = e.low.front().second;
  high = e.high.front().second;
  return true;
}

// An index equal to the size means nothing has changed; the next add lowers it to the last column
// if that one grows, or leaves it pointing at the new one.
void TrendTrace::markDrawn() {
  for (Run& run : runs_) {
    run.droppedFront = 0;
    run.firstChanged = run.columns.size();
    run.redraw = false;
  }
}

TrendPage::TrendPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TrendPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);

  auto* tools = new QHBoxLayout;
  pause_ = new Button(QStringLiteral("暂停"), this);
  pause_->setObjectName(QStringLiteral("TrendPause"));
  pause_->setCheckable(true);
  savePng_ = new Button(QStringLiteral("保存图片"), this);
  savePng_->setObjectName(QStringLiteral("TrendSavePng"));
  saveCsv_ = new Button(QStringLiteral("保存CSV"), this);
  saveCsv_->setObjectName(QStringLiteral("TrendSaveCsv"));
  for (QPushButton* button : {pause_, savePng_, saveCsv_}) {
    button->setFixedSize(88, 26);
    tools->addWidget(button);
  }
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("TrendCount"));
  tools->addSpacing(12);
  tools->addWidget(count_, 1);
  layout->addLayout(tools);

  charts_area_ = new QWidget(this);
  charts_area_->setObjectName(QStringLiteral("TrendCharts"));
  auto* grid = new QGridLayout(charts_area_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  const QFont small = windowFont(11);
  for (int c = 0; c < kCharts; ++c) {
    const ChartKind& kind = kChartKinds[c];
    auto* chart = new QChart;
    chart->setTitle(QString::fromUtf8(kind.title));
    chart->setTitleFont(windowFont(12));
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    chart->legend()->setFont(small);
    chart->legend()->setAlignment(Qt::AlignTop);
    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("hh:mm:ss"));
    time->setTickCount(4);
    auto* values = new QValueAxis;
    values->setTickCount(5);
    values->setLabelFormat(kind.decimals == 0 ? QStringLiteral("%.0f") : QStringLiteral("%.") + QString::number(kind.decimals) + "f");
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{time, values}) axis->setLabelsFont(small);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    int phase = 0;
    for (int index : kind.series) {
      if (index < 0) continue;
      const auto at = static_cast<std::size_t>(index);
      // This series stays empty and only carries the legend entry. The lines themselves come and
      // go with the runs, in newRun and dropFirstRun.
      auto* series = new QLineSeries;
      series->setName(QString::fromUtf8(kSeriesNames[index]));
      // The phase colour advances only for phase series, so each chart starts again with A.
      pens_[at] = QPen(index == 9 ? QColor(0x1F, 0x6F, 0xC8) : kPhaseColours[phase++]);
      pens_[at].setWidth(2);
      series->setPen(pens_[at]);
      chart->addSeries(series);
      series->attachAxis(time);
      series->attachAxis(values);
      legend_[at] = series;
      chartOf_[at] = c;
    }
    if (c == 3) {
      chart->legend()->hide();
      // Eight ticks make seven intervals of 3 over the fixed range in setRanges; the two belong
      // together.
      values->setTickCount(8);  // 0, 3, ... 21: the bank's steps
    }
    charts_[static_cast<std::size_t>(c)] = chart;
    time_[static_cast<std::size_t>(c)] = time;
    values_[static_cast<std::size_t>(c)] = values;
    auto* view = new QChartView(chart, charts_area_);
    views_[static_cast<std::size_t>(c)] = view;
    view->setObjectName(QStringLiteral("TrendChart%1").arg(c));
    view->setRenderHint(QPainter::Antialiasing);
    grid->addWidget(view, c / 2, c % 2);
  }
  layout->addWidget(charts_area_, 1);

  // Started only by scheduleRedraw, and single-shot so that no timer runs while no samples come.
  redraw_ = new QTimer(this);
  redraw_->setSingleShot(true);
  connect(redraw_, &QTimer::timeout, this, reporting([this] { refresh(); }));
  // Has to run before the refresh at the end, which restarts it.
  sinceRedraw_.start();

  connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
  connect(savePng_, &QPushButton::clicked, this, reporting([this] {
            askAndSave(QStringLiteral("保存趋势图片"), QStringLiteral("PNG 图片 (*.png)"), QStringLiteral(".png"),
                       &TrendPage::savePng);
          }));
  connect(saveCsv_, &QPushButton::clicked, this, reporting([this] {
            askAndSave(QStringLiteral("保存趋势数据"), QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral(".csv"),
                       &TrendPage::saveCsv);
          }));
  refresh();
}

// Keeps the history, which holds the samples themselves, and the trace, which holds the columns
// drawn from them, in step. Both go on while paused or hidden; only the drawing waits.
void TrendPage::addSample(std::chrono::steady_clock::time_point arrived, std::chrono::system_clock::time_point at,
                          const protocol::CyclicSample& sample) {
  const std::size_t before = history_.points().size();
  history_.add(arrived, at, sample);
  // The size before plus the new sample, less the size after, is what the history let go: from
  // 3600 points to 3600 is one, from 3600 to 3601 none.
  trace_.dropOldest(before + 1 - history_.points().size());
  std::array<double, kSeries> values{};
  for (int s = 0; s < kSeries; ++s) values[static_cast<std::size_t>(s)] = valueOf(sample, s);
  trace_.add(msOf(at), values);
  // Out of sight nothing is drawn and no timer runs; showEvent catches up.
  if (paused_) showPausedCount();
  else if (isVisible()) scheduleRedraw();
}

// Limits redraws to one per kRedrawInterval however fast samples arrive, while a sample after a
// long quiet is drawn at once.
void TrendPage::scheduleRedraw() {
  // A redraw already due keeps its time; starting the timer again with each sample could put it
  // off for ever.
  if (redraw_->isActive()) return;
  const auto due = kRedrawInterval - std::chrono::milliseconds(sinceRedraw_.elapsed());
  if (due <= std::chrono::milliseconds::zero()) refresh();
  else redraw_->start(due);
}

void TrendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!paused_) refresh();
}

void TrendPage::hideEvent(QHideEvent* event) {
  redraw_->stop();
  QWidget::hideEvent(event);
}

void TrendPage::showPausedCount() {
  count_->setText(QStringLiteral("已暂停，仍在记录：共 %1 点（保留最近一小时）").arg(history_.points().size()));
}

void TrendPage::setPaused(bool paused) {
  paused_ = paused;
  // setChecked raises toggled, which calls this method once more; by then the button agrees, so it
  // goes no deeper. The check lets both the button and a direct call come through here.
  if (pause_->isChecked() != paused) pause_->setChecked(paused);
  pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
  if (!paused) {
    // Draws in one go what the trace gathered during the pause.
    refresh();
  } else {
    redraw_->stop();
    showPausedCount();
  }
}

// Read back from the lines on the charts, so it shows what was last drawn, not samples still
// waiting for a redraw.
QList<QPointF> TrendPage::shownPoints(int index) const {
  QList<QPointF> points;
  for (const ShownRun& run : shown_) points += run.series[static_cast<std::size_t>(index)]->points();
  return points;
}

// A column for every two pixels: with its lowest and highest value, a point for every pixel.
int TrendPage::plotColumns() const {
  int widest = 0;
  for (const QChartView* view : views_) widest = std::max(widest, view->width());
  // A view 800 pixels wide gets 400 columns, and so at most about 800 points for each series.
  return std::max(widest / 2, kLeastColumns);
}

// Builds the columns again from the history's samples, since merged columns cannot be split when
// the window grows wider.
void TrendPage::rebuildTrace(int columns) {
  const std::uint64_t touched = trace_.touched();
  trace_ = TrendTrace(columns);
  // The count of work done carries over from the old trace instead of starting again at zero.
  trace_.touch(touched);
  for (const TrendHistory::Point& point : history_.points()) {
    std::array<double, kSeries> values{};
    for (int s = 0; s < kSeries; ++s) values[static_cast<std::size_t>(s)] = valueOf(point.sample, s);
    trace_.add(msOf(point.at), values);
  }
  // The new trace numbers its runs afresh: every run is drawn anew.
  while (!shown_.empty()) dropFirstRun();
}

void TrendPage::dropFirstRun() {
  for (QLineSeries* line : shown_.front().series) {
    // The chart owns a series added to it; removeSeries hands it back, so it has to be deleted
    // here.
    line->chart()->removeSeries(line);
    delete line;
  }
  shown_.pop_front();
}

TrendPage::ShownRun TrendPage::newRun(std::uint64_t id) {
  ShownRun run{id, {}, {}};
  for (int s = 0; s < kSeries; ++s) {
    const auto at = static_cast<std::size_t>(s);
    const auto c = static_cast<std::size_t>(chartOf_[at]);
    auto* line = new QLineSeries;
    line->setPen(pens_[at]);
    charts_[c]->addSeries(line);
    // Axes can be attached only once the series belongs to the chart that holds them.
    line->attachAxis(time_[c]);
    line->attachAxis(values_[c]);
    // Otherwise every run would add another entry with no name to the legend.
    for (QLegendMarker* marker : charts_[c]->legend()->markers(line)) marker->setVisible(false);
    run.series[at] = line;
  }
  return run;
}

void TrendPage::drawRuns() {
  const std::deque<TrendTrace::Run>& runs = trace_.runs();
  while (!shown_.empty() && (runs.empty() || shown_.front().id < runs.front().id)) dropFirstRun();
  // Runs leave only at the front and join only at the back, so once the old ones are dropped,
  // entry i on both sides is the same run.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i == shown_.size()) shown_.push_back(newRun(runs[i].id));
    drawRun(runs[i], shown_[i], runs[i].redraw);
  }
  // Only after every run is written, as drawRun reads the marks this clears.
  trace_.markDrawn();
}

// Only what changed is written: the columns gone from the front removed, the changed ones
// replaced in place, the new ones appended; a run is drawn afresh only when its columns were
// merged.
void TrendPage::drawRun(const TrendTrace::Run& run, ShownRun& shown, bool afresh) {
  QPointF points[2];
  for (int s = 0; s < kSeries; ++s) {
    const auto at = static_cast<std::size_t>(s);
    QLineSeries* line = shown.series[at];
    std::deque<std::uint8_t>& counts = shown.points[at];
    if (afresh) {
      QList<QPointF> all;
      counts.clear();
      for (const TrendTrace::Column& column : run.columns) {
        const int n = columnPoints(column, s, points);
        for (int k = 0; k < n; ++k) all.append(points[k]);
        counts.push_back(static_cast<std::uint8_t>(n));
      }
      trace_.touch(static_cast<std::size_t>(all.size()));
      line->replace(all);
      continue;
    }
    // Columns can come and go between two draws, as when the page is hidden for long, so more may
    // have been dropped than were ever drawn.
    const std::size_t dropped = std::min(run.droppedFront, counts.size());
    // Columns hold one or two points, so the points have to be summed: with counts of 2, 1, 2, two
    // dropped columns take 3 points.
    int gone = 0;
    for (std::size_t j = 0; j < dropped; ++j) gone += counts[j];
    if (gone > 0) line->removePoints(0, gone);
    counts.erase(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(dropped));
    const std::size_t from = std::min(run.firstChanged, counts.size());
    int index = static_cast<int>(line->count());
    // Counts back from the end, where the changes usually are. With counts of 2, 1, 2 and the last
    // column changed, index is 5 - 2 = 3.
    for (std::size_t j = counts.size(); j > from; --j) index -= counts[j - 1];
    for (std::size_t j = from; j < run.columns.size(); ++j) {
      const int n = columnPoints(run.columns[j], s, points);
      trace_.touch(static_cast<std::size_t>(n));
      if (j < counts.size()) {
        const int old = counts[j];
        for (int k = 0; k < std::min(old, n); ++k)
          if (line->at(index + k) != points[k]) line->replace(index + k, points[k]);
        // A column drawn as one point gets its second once a later sample differs from the first.
        // It goes in behind the old one, ahead of the next column's points.
        if (n > old) line->insert(index + old, points[1]);
        if (n < old) line->remove(index + n);
        counts[j] = static_cast<std::uint8_t>(n);
      } else {
        for (int k = 0; k < n; ++k) line->append(points[k]);
        counts.push_back(static_cast<std::uint8_t>(n));
      }
      index += n;
    }
  }
}

void TrendPage::refresh() {
  // This draw covers whatever the timer was waiting for, and the interval to the next one counts
  // from here.
  redraw_->stop();
  sinceRedraw_.restart();
  const auto& points = history_.points();
  count_->setText(points.empty() ? QStringLiteral("尚无循环读数据：按“读取”或“循环读”开始")
                                 : QStringLiteral("共 %1 点（保留最近一小时）").arg(points.size()));
  // The width is looked at here rather than on a resize, so a resized page gets its new columns
  // with the next redraw.
  if (const int columns = plotColumns(); columns != trace_.maxColumns()) rebuildTrace(columns);
  drawRuns();
  setRanges();
}

// The time axis spans the samples, a minute at least; each value axis the values shown with
// some room, never finer than the chart's least span.
void TrendPage::setRanges() {
  const auto& points = history_.points();
  const QDateTime now = QDateTime::currentDateTime();
  QDateTime first = now.addSecs(-60), last = now;
  if (!points.empty()) {
    first = QDateTime::fromMSecsSinceEpoch(msOf(points.front().at));
    last = QDateTime::fromMSecsSinceEpoch(msOf(points.back().at));
    // Also keeps the range from being empty with a single sample, or reversed after the clock was
    // set back.
    if (first.secsTo(last) < 60) last = first.addSecs(60);
  }
  for (int c = 0; c < kCharts; ++c) {
    time_[static_cast<std::size_t>(c)]->setRange(first, last);
    const double span = kChartKinds[c].minimumSpan;
    if (c == 3) {
      values_[3]->setRange(0, 21);  // the bank's steps
      continue;
    }
    double low = 0, high = 0;
    bool any = false;
    for (int index : kChartKinds[c].series) {
      double l = 0, h = 0;
      // A series number of -1 must be turned away before range, which uses it as an index.
      if (index < 0 || !trace_.range(index, l, h)) continue;
      low = any ? std::min(low, l) : l;
      high = any ? std::max(high, h) : h;
      any = true;
    }
    if (!any) {
      values_[static_cast<std::size_t>(c)]->setRange(0, span);
      continue;
    }
    // A scale that still holds the values, and is not more than twice as coarse as they
    // need, stays: every change of it makes the chart place each of its points again.
    QValueAxis* axis = values_[static_cast<std::size_t>(c)];
    // A fifth more than the values span: from 218 to 228 V needs 12, which gives 217 to 229. From
    // 220.0 to 220.5 V needs only 0.6, so the least span of 2 applies.
    const double needed = std::max(span, (high - low) * 1.2);
    // With 12 needed, an axis up to 24 tall is kept as long as it holds both extremes.
    if (axis->min() <= low && high <= axis->max() && axis->max() - axis->min() <= 2 * needed) continue;
    const double middle = (low + high) / 2;
    axis->setRange(middle - needed / 2, middle + needed / 2);
    axis->applyNiceNumbers();
  }
}

// Takes the charts as they are on screen, so while paused the picture shows the state at the
// pause.
bool TrendPage::savePng(const QString& path, QString* error) {
  // A redraw still due is made first, so that the picture holds every sample.
  if (!paused_ && redraw_->isActive()) refresh();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // Encoded in memory first, so that only the file's writing can fail on the disk.
  const bool encoded = charts_area_->grab().save(&buffer, "PNG");
  // A failed encoding leaves no error number of its own, so it is reported as a general
  // input/output error. An empty text means success.
  const std::string why = encoded ? platform::saveFileWhole(path.toStdString(), png.toStdString())
                                  : platform::fileErrorText(EIO);
  if (why.empty()) return true;
  if (error) *error = writeFailureText(path, why);
  return false;
}

// Writes from the history, not the trace, so the file also has the samples that came during a
// pause and none merged into columns.
bool TrendPage::saveCsv(const QString& path, QString* error) {
  const std::string why = platform::saveFileWhole(path.toStdString(), history_.csv());
  if (why.empty()) return true;
  if (error) *error = writeFailureText(path, why);
  return false;
}

// Shared by both save buttons; the suffix serves the proposed name and the check on the chosen
// one. A cancelled dialog ends it without a message, a failed save shows the reason.
void TrendPage::askAndSave(const QString& caption, const QString& filter, const QString& suffix,
                           bool (TrendPage::*save)(const QString&, QString*)) {
  const QString proposed = QDir::home().filePath(QStringLiteral("趋势-") +
                                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                                                 suffix);
  QString path = QFileDialog::getSaveFileName(this, caption, proposed, filter);
  if (path.isEmpty()) return;
  if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
  QString error;
  if (!(this->*save)(path, &error)) showMessageBox(window(), QStringLiteral("保存失败：") + error);
}

}  // namespace ui
