// The traffic monitor's response-time panel: the histogram of the good replies' times, their
// p50, p95 and p99, and the response time-out they suggest for this line.
#pragma once

#include <QWidget>

#include <map>
#include <string>

#include "protocol/response_stats.h"

class QAreaSeries;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace ui {

class ResponseHistogram : public QWidget {
  Q_OBJECT
 public:
  // The newest this many times count, so that a monitor open for weeks stays the size it was.
  static constexpr std::size_t kKept = 10000;
  static constexpr std::size_t kMaxBins = 30;

  explicit ResponseHistogram(QWidget* parent = nullptr);

  // One good reply: its response time and its own time on the wire at the line's settings.
  void add(double responseMs, double replyWireMs);
  void clear();
  // Draws what was added since the last time; nothing when nothing was.
  void refresh();

  const protocol::ResponseStats& stats() const { return stats_; }
  // The value shown for "p50Ms", "p95Ms", "p99Ms", "suggestedMs".
  QString figureText(const std::string& name) const;
  QChart* chart() const { return chart_; }
  QLineSeries* outline() const { return outline_; }

 private:
  protocol::ResponseStats stats_{kKept};
  double replyWireMs_ = 0;  // the longest reply's, the floor of the suggestion
  bool changed_ = true;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QLineSeries* outline_ = nullptr;
  QAreaSeries* area_ = nullptr;
  QLineSeries* marks_[3] = {};
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* countAxis_ = nullptr;
  std::map<std::string, QLabel*> figures_;
};

}  // namespace ui
