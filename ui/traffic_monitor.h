// The traffic monitor window "通讯监视" and its link on the main window's face.
#pragma once

#include <QWidget>

#include <chrono>
#include <map>
#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace ui {

class LinkLabel;
class ResponseHistogram;
class TrafficFailureFilter;
class TrafficModel;

// Non-modal, and a window of its own rather than the main window's child: the main window's
// boxes are modal to it and its children, and the monitor must stay usable while a failing line
// keeps raising them. It lives as long as the main window; closing it only hides it, so its
// records stay and keep coming.
class TrafficMonitor : public QWidget {
  Q_OBJECT
 public:
  TrafficMonitor();

  TrafficModel* model() const { return model_; }
  TrafficFailureFilter* filter() const { return filter_; }
  QTableView* table() const { return table_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* saveButton() const { return save_; }
  QCheckBox* failuresOnlyBox() const { return failuresOnly_; }
  QCheckBox* recordBox() const { return record_; }
  QSpinBox* timeoutBox() const { return timeout_; }
  // Beside the table: the good replies' response times, their percentiles and the time-out
  // they suggest.
  ResponseHistogram* histogram() const { return histogram_; }
  // Above the table while the port's USB adapter holds bytes back longer than the gap between
  // frames at its baud rate (the port dialog says the same); hidden otherwise.
  QLabel* usbLatencyNote() const { return usbLatency_; }
  // Reads the port's latency timer again now rather than at the next look.
  void checkUsbLatency();
  // The value shown for a counter: "requests", "good", "crc", "exceptions", "mismatches",
  // "short", "noReply", "unsolicited", "lastMs", "meanMs", "maxMs", "dropped".
  QString counterText(const std::string& name) const;
  // Where the running record and the offered CSV go: beside the executable, or, where the
  // program's folder is not the user's to write (an installed program), beside the settings
  // file in the user's configuration folder. Both are where default.ini is.
  static QString recordingDirectory();
  // To the newest row, unless paused or hidden.
  void scrollToEnd();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildCounters(QGridLayout* grid);
  void showCounters();
  void saveAs();
  void setRecording(bool on);
  void lookAtUsbLatency();

  TrafficModel* model_;
  TrafficFailureFilter* filter_;
  QTableView* table_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* save_ = nullptr;
  QCheckBox* failuresOnly_ = nullptr;
  QCheckBox* record_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QLabel* recordingPath_ = nullptr;
  std::map<std::string, QLabel*> counters_;
  ResponseHistogram* histogram_ = nullptr;
  QLabel* usbLatency_ = nullptr;
  // The port the note was read for, and when: read again when the port changes, and every
  // little while as traffic comes, so that a timer set meanwhile clears the note.
  std::string latencyCheckedFor_;
  std::chrono::steady_clock::time_point latencyCheckedAt_{};
};

// Puts the link "通讯监视" on the main window's face, below the read button, white and
// underlined like the links of the top panel; a click opens the monitor.
LinkLabel* addTrafficMonitorLink(QWidget* mainWindow);
// The main window's monitor, created at the first call, shown and raised.
TrafficMonitor* openTrafficMonitor(QWidget* mainWindow);
// The main window's monitor; null until it was first opened.
TrafficMonitor* trafficMonitorOf(const QWidget* mainWindow);

}  // namespace ui
