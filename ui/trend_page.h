// The trend page: the main face's nine quantities and the number of steps switched in against
// time, from the cyclic read, the last hour; pause, and save as PNG and CSV.
#pragma once

#include <QWidget>

#include <array>
#include <chrono>

#include "protocol/engineering_note.h"
#include "protocol/trend_history.h"

class QChart;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace ui {

using protocol::TrendHistory;

class TrendPage : public QWidget {
  Q_OBJECT
 public:
  // The series in the order of the sample: COSA, COSB, COSC, UA .. UC, IA .. IC, then steps.
  static constexpr int kSeries = protocol::CyclicSample::kQuantities + 1;
  static constexpr int kCharts = 4;  // voltage, current, power factor, steps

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

  QLineSeries* series(int index) const { return series_[static_cast<std::size_t>(index)]; }
  QChart* chart(int index) const { return charts_[static_cast<std::size_t>(index)]; }
  QPushButton* pauseButton() const { return pause_; }
  QLabel* countLabel() const { return count_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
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
  std::array<QLineSeries*, kSeries> series_{};
};

}  // namespace ui
