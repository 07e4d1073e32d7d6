// The trend's charts, their refresh, pause and the two ways of saving them.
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
#include <QLineSeries>
#include <QPushButton>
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

struct ChartKind {
  const char* title;
  std::array<int, 3> series;  // indexes into the sample's order; -1 for none
  double minimumSpan;         // the scale never gets finer than this
  int decimals;
};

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

double valueOf(const protocol::CyclicSample& sample, int series) {
  return series < protocol::CyclicSample::kQuantities ? sample.values[static_cast<std::size_t>(series)]
                                                      : sample.stepsSwitchedIn;
}

}  // namespace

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
      auto* series = new QLineSeries;
      series->setName(QString::fromUtf8(kSeriesNames[index]));
      QPen pen(index == 9 ? QColor(0x1F, 0x6F, 0xC8) : kPhaseColours[phase++]);
      pen.setWidth(2);
      series->setPen(pen);
      chart->addSeries(series);
      series->attachAxis(time);
      series->attachAxis(values);
      series_[static_cast<std::size_t>(index)] = series;
    }
    if (c == 3) {
      chart->legend()->hide();
      values->setTickCount(8);  // 0, 3, ... 21: the bank's steps
    }
    charts_[static_cast<std::size_t>(c)] = chart;
    time_[static_cast<std::size_t>(c)] = time;
    values_[static_cast<std::size_t>(c)] = values;
    auto* view = new QChartView(chart, charts_area_);
    view->setObjectName(QStringLiteral("TrendChart%1").arg(c));
    view->setRenderHint(QPainter::Antialiasing);
    grid->addWidget(view, c / 2, c % 2);
  }
  layout->addWidget(charts_area_, 1);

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

void TrendPage::addSample(std::chrono::steady_clock::time_point arrived, std::chrono::system_clock::time_point at,
                          const protocol::CyclicSample& sample) {
  history_.add(arrived, at, sample);
  // Out of sight nothing is drawn; showEvent catches up.
  if (paused_) showPausedCount();
  else if (isVisible()) refresh();
}

void TrendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!paused_) refresh();
}

void TrendPage::showPausedCount() {
  count_->setText(QStringLiteral("已暂停，仍在记录：共 %1 点（保留最近一小时）").arg(history_.points().size()));
}

void TrendPage::setPaused(bool paused) {
  paused_ = paused;
  if (pause_->isChecked() != paused) pause_->setChecked(paused);
  pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
  if (!paused) refresh();
  else showPausedCount();
}

void TrendPage::refresh() {
  const auto& points = history_.points();
  count_->setText(points.empty() ? QStringLiteral("尚无循环读数据：按“读取”或“循环读”开始")
                                 : QStringLiteral("共 %1 点（保留最近一小时）").arg(points.size()));
  std::array<QList<QPointF>, kSeries> lines;
  for (const auto& point : points) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.at.time_since_epoch()).count();
    for (int s = 0; s < kSeries; ++s)
      lines[static_cast<std::size_t>(s)].append(QPointF(static_cast<double>(ms), valueOf(point.sample, s)));
  }
  for (int s = 0; s < kSeries; ++s) series_[static_cast<std::size_t>(s)]->replace(lines[static_cast<std::size_t>(s)]);

  // The time axis spans the samples, a minute at least; each value axis the values shown with
  // some room, never finer than the chart's least span.
  const QDateTime now = QDateTime::currentDateTime();
  QDateTime first = now.addSecs(-60), last = now;
  if (!points.empty()) {
    first = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(points.front().at.time_since_epoch()).count());
    last = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(points.back().at.time_since_epoch()).count());
    if (first.secsTo(last) < 60) last = first.addSecs(60);
  }
  for (int c = 0; c < kCharts; ++c) {
    time_[static_cast<std::size_t>(c)]->setRange(first, last);
    double low = 0, high = 0;
    bool any = false;
    for (int index : kChartKinds[c].series) {
      if (index < 0) continue;
      for (const QPointF& p : lines[static_cast<std::size_t>(index)]) {
        low = any ? std::min(low, p.y()) : p.y();
        high = any ? std::max(high, p.y()) : p.y();
        any = true;
      }
    }
    const double span = kChartKinds[c].minimumSpan;
    if (c == 3) {
      values_[3]->setRange(0, 21);  // the bank's steps
      continue;
    }
    if (!any) {
      values_[static_cast<std::size_t>(c)]->setRange(0, span);
      continue;
    }
    const double middle = (low + high) / 2, half = std::max(span, (high - low) * 1.2) / 2;
    values_[static_cast<std::size_t>(c)]->setRange(middle - half, middle + half);
    values_[static_cast<std::size_t>(c)]->applyNiceNumbers();
  }
}

bool TrendPage::savePng(const QString& path, QString* error) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // Encoded in memory first, so that only the file's writing can fail on the disk.
  const bool encoded = charts_area_->grab().save(&buffer, "PNG");
  const std::string why = encoded ? platform::saveFileWhole(path.toStdString(), png.toStdString())
                                  : platform::fileErrorText(EIO);
  if (why.empty()) return true;
  if (error) *error = writeFailureText(path, why);
  return false;
}

bool TrendPage::saveCsv(const QString& path, QString* error) {
  const std::string why = platform::saveFileWhole(path.toStdString(), history_.csv());
  if (why.empty()) return true;
  if (error) *error = writeFailureText(path, why);
  return false;
}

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
