// The response-time histogram as a stepped area over milliseconds, with the percentiles marked.
#include "ui/response_histogram.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "protocol/text_format.h"
#include "ui/controls.h"

namespace ui {

namespace {

// Collects response times and shows them as a stepped histogram with dashed percentile lines and a
// grid of figures below it. The constructor builds the chart and labels once; refresh then only
// replaces their points, ranges and texts. Adding or clearing samples touches just the statistics
// and sets a flag, so nothing changes on screen until refresh is called. The table of marks ties
// the parts together: its order indexes the percentile lines, and its names are keys of the figure
// labels.
struct Mark {
  const char* name;
  double percent;
  QColor colour;
};
const Mark kMarks[] = {
    {"p50Ms", 50, QColor(0x2E, 0x8B, 0x57)}, {"p95Ms", 95, QColor(0xE0, 0x8A, 0x00)}, {"p99Ms", 99, QColor(0xC0, 0x20, 0x20)}};

// One decimal whatever the locale, as the monitor's other times.
QString milliseconds(double ms) {
  // Rounded to whole tenths first: 12.34 ms becomes 123, which is printed with one decimal.
  return QString::fromStdString(protocol::fixedPoint(std::llround(ms * 10), 1)) + QStringLiteral(" ms");
}

}  // namespace

ResponseHistogram::ResponseHistogram(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ResponseHistogram"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  // The area's upper edge. It is not added to the chart itself, so the widget is its parent.
  outline_ = new QLineSeries(this);
  area_ = new QAreaSeries(outline_);
  area_->setColor(QColor(0x1F, 0x6F, 0xC8));
  area_->setBorderColor(QColor(0x10, 0x40, 0x80));
  chart_ = new QChart;
  chart_->addSeries(area_);
  chart_->legend()->hide();
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setBackgroundRoundness(0);
  const QFont axisFont = windowFont(11);
  chart_->setTitleFont(windowFont(12));
  timeAxis_ = new QValueAxis;
  timeAxis_->setTitleText(QStringLiteral("响应时间 (ms)"));
  countAxis_ = new QValueAxis;
  countAxis_->setTitleText(QStringLiteral("次数"));
  countAxis_->setLabelFormat(QStringLiteral("%d"));
  // attachAxis works only when the series and the axis both belong to the chart, so addSeries and
  // addAxis come first.
  for (QValueAxis* axis : {timeAxis_, countAxis_}) {
    axis->setLabelsFont(axisFont);
    axis->setTitleFont(axisFont);
    chart_->addAxis(axis, axis == timeAxis_ ? Qt::AlignBottom : Qt::AlignLeft);
    area_->attachAxis(axis);
  }
  // Added after the area, so the lines are drawn over it. They share its axes and so stand at the
  // right milliseconds.
  for (std::size_t i = 0; i < std::size(kMarks); ++i) {
    marks_[i] = new QLineSeries;
    QPen pen(kMarks[i].colour);
    pen.setWidth(2);
    pen.setStyle(Qt::DashLine);
    marks_[i]->setPen(pen);
    chart_->addSeries(marks_[i]);
    marks_[i]->attachAxis(timeAxis_);
    marks_[i]->attachAxis(countAxis_);
  }
  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("ResponseHistogramView"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(300, 220);
  layout->addWidget(view_, 1);

  auto* grid = new QGridLayout;
  const struct {
    const char* name;
    const char* caption;
  } rows[] = {{"p50Ms", "p50："}, {"p95Ms", "p95："}, {"p99Ms", "p99："}, {"suggestedMs", "建议超时："}};
  int row = 0;
  for (const auto& r : rows) {
    auto* caption = new QLabel(QString::fromUtf8(r.caption), this);
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(r.name));
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    // The caption takes its line's colour, which serves as the legend; suggestedMs matches no mark
    // and keeps the default.
    for (const Mark& mark : kMarks)
      if (std::string(mark.name) == r.name) {
        QPalette colour = caption->palette();
        colour.setColor(QPalette::WindowText, mark.colour);
        caption->setPalette(colour);
      }
    // Two caption and value pairs per grid row: the third entry lands in row 1, columns 0 and 1.
    grid->addWidget(caption, row / 2, (row % 2) * 2, Qt::AlignRight);
    grid->addWidget(value, row / 2, (row % 2) * 2 + 1, Qt::AlignLeft);
    figures_[r.name] = value;
    ++row;
  }
  layout->addLayout(grid);
  refresh();
}

void ResponseHistogram::add(double responseMs, double replyWireMs) {
  stats_.add(responseMs);
  // The longest wire time since the last clear, not the latest one.
  replyWireMs_ = std::max(replyWireMs_, replyWireMs);
  changed_ = true;
}

void ResponseHistogram::clear() {
  stats_.clear();
  replyWireMs_ = 0;
  changed_ = true;
}

void ResponseHistogram::refresh() {
  if (!changed_) return;
  changed_ = false;
  const bool any = stats_.count() > 0;
  chart_->setTitle(any ? QStringLiteral("响应时间分布（最近 %1 次正常应答）").arg(stats_.count())
                       : QStringLiteral("响应时间分布（尚无正常应答）"));
  for (const Mark& mark : kMarks)
    figures_.at(mark.name)->setText(any ? milliseconds(stats_.percentile(mark.percent)) : QStringLiteral("-"));
  // The statistics are queried even with no samples, so they must accept that; only the text is
  // replaced by a dash.
  const double suggested = stats_.suggestedTimeoutMs(replyWireMs_);
  figures_.at("suggestedMs")->setText(any ? milliseconds(suggested) : QStringLiteral("-"));
  figures_.at("suggestedMs")
      ->setToolTip(QStringLiteral("p99 × 3 = %1，应答线上时间 × 3 = %2")
                       .arg(milliseconds(3 * stats_.percentile(99)), milliseconds(3 * replyWireMs_)));

  const protocol::ResponseStats::Histogram h = stats_.histogram(kMaxBins);
  QList<QPointF> steps;
  std::size_t highest = 0;
  // Two points per bin, closed to zero at both ends. Counts 3 and 5 from 10 ms in 2 ms bins give
  // (10,0), (10,3), (12,3), (12,5), (14,5), (14,0).
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    const double left = h.startMs + static_cast<double>(i) * h.binMs;
    const auto count = static_cast<double>(h.counts[i]);
    if (i == 0) steps.append({left, 0});
    steps.append({left, count});
    steps.append({left + h.binMs, count});
    highest = std::max(highest, h.counts[i]);
  }
  if (!steps.isEmpty()) steps.append({steps.back().x(), 0});
  outline_->replace(steps);
  // Ticks on bin edges, at most five steps of whole bins, the axis ending on the last tick;
  // as many decimals as the bin width has. A fixed count of ticks: with ticks at an interval
  // instead, a range set before the new interval would be laid out with the old one, a tick
  // every hundredth of a millisecond over the whole new range.
  if (any) {
    // For 13 bins of 2 ms the stride is 3 bins, 6 ms, and 26 / 6 rounds up to 5 intervals, so the
    // axis runs 30 ms past its start.
    const double stride = h.binMs * std::ceil(static_cast<double>(h.counts.size()) / 5.0);
    const int intervals = static_cast<int>(std::ceil(static_cast<double>(h.counts.size()) * h.binMs / stride - 1e-9));
    timeAxis_->setRange(h.startMs, h.startMs + intervals * stride);
    timeAxis_->setTickCount(intervals + 1);
    // A bin of 0.05 ms gives 2 decimals, one of 5 ms none. The small term keeps a rounding error
    // at exact powers of ten from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(h.binMs) + 1e-9)));
    timeAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
  } else {
    timeAxis_->setRange(0, 1);
    timeAxis_->setTickCount(2);
  }
  // Whole counts on the axis: a top that four ticks divide evenly.
  const double top = std::max<double>(4, std::ceil(static_cast<double>(highest) * 1.1 / 4) * 4);
  // A highest count of 10 becomes 11 with the headroom, then 12 as the next multiple of 4.
  countAxis_->setRange(0, top);
  for (std::size_t i = 0; i < std::size(kMarks); ++i) {
    const double at = stats_.percentile(kMarks[i].percent);
    if (any)
      marks_[i]->replace(QList<QPointF>{{at, 0}, {at, top}});
    else
      marks_[i]->clear();
  }
}

QString ResponseHistogram::figureText(const std::string& name) const {
  // An unknown name gives a null string instead of throwing; a known one gives the text of the
  // last refresh.
  const auto found = figures_.find(name);
  return found == figures_.end() ? QString() : found->second->text();
}

}  // namespace ui
