// The traffic monitor's table: the ring of the newest frames with their verdicts, the
// counters, pause and the failures-only view; its CSV and its running record beside it.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/traffic_tap.h"
#include "link/traffic_lines.h"
#include "ui/traffic_recorder.h"

class QTimer;

namespace ui {

// The line tracker's names, as the monitor's code has always called them.
using commlink::directionText;
using commlink::isFailure;
using commlink::LineTracker;
using commlink::TrafficCounters;
using commlink::TrafficDirection;
using commlink::TrafficRow;
using commlink::verdictText;

// The tooltip beside a measured response time: the request's and the reply's time on the
// wire, the least a real line would have needed.
QString wireTimeText(double wireMs);

// Attached to the link's tap for its whole life, whether or not a view shows it: closing the
// monitor's window keeps the records coming. Unwatched (its window hidden) it runs no timer
// unless it records to a file: the tap wakes it when its queue fills up, and it catches up as
// soon as it is watched again.
class TrafficModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kRingSize = 10000;
  // Looks at the tap this often: rows and counters change at most five times a second.
  static constexpr std::chrono::milliseconds kRefreshInterval{200};
  enum Column { TimeColumn, DirectionColumn, HexColumn, LengthColumn, ResponseColumn, VerdictColumn, ColumnCount };
  // True for a failure's row and for the request whose reply failed, so that the
  // failures-only view shows what was asked.
  static constexpr int FailureRole = Qt::UserRole + 1;

  explicit TrafficModel(commlink::TrafficTap& tap = commlink::trafficTap(), QObject* parent = nullptr);
  ~TrafficModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // One look at the tap: what it queued goes through the line tracker into the rows. The
  // timer calls it; tests call it with a time of their own for the time-out.
  void refresh();
  void refresh(std::chrono::steady_clock::time_point now);
  // Records as the tap hands them over, then the tracker's poll at `now`.
  void ingest(const std::vector<commlink::TrafficRecord>& records, std::chrono::steady_clock::time_point now);

  const TrafficCounters& counters() const { return tracker_.counters(); }
  // Hands every row to `observer` as the tracker decides it, paused or not.
  void observeRows(std::function<void(const TrafficRow&)> observer) { tracker_.setRowObserver(std::move(observer)); }
  // Records the tap could not queue since this model attached.
  std::uint64_t dropped() const;

  // Paused, the rows stop changing and scrolling; records keep being judged, counted and
  // recorded, and come into the list when the pause ends (the newest kRingSize of them).
  void setPaused(bool paused);
  bool paused() const { return paused_; }
  // Empties the list and the counters; a request outstanding on the line stays outstanding.
  void clear();
  void setTimeout(std::chrono::milliseconds timeout) { tracker_.setTimeout(timeout); }
  void setWatched(bool watched);
  bool watched() const { return watched_; }
  // The refresh timer runs: watched, or recording.
  bool looking() const;
  std::chrono::milliseconds timeout() const { return tracker_.timeout(); }

  // Every row kept, shown or held back by the pause, oldest first.
  std::vector<TrafficRow> rows() const;
  const TrafficRow& row(int index) const { return shown_.at(static_cast<std::size_t>(index)).row; }

  // Writes rows() to the file; false with "PATH：reason" when it cannot, the file as it was.
  bool saveCsv(const QString& path, QString* error = nullptr) const;

  // Records every row as it is decided (see TrafficRecorder); the timer runs while it does.
  bool startRecording(const QString& directory, QString* error = nullptr);
  void stopRecording() { recorder_.stop(); }
  bool recording() const { return recorder_.recording(); }
  QString recordingPath() const { return recorder_.path(); }

 signals:
  void countersChanged();
  // New rows at the end of the list (never while paused).
  void rowsAppended();
  // A write to the running record failed; recording has stopped.
  void recordingFailed(const QString& message);

 private:
  struct Entry {
    TrafficRow row;
    bool failed = false;  // the row, or the request of the row, failed
  };

  void append(std::vector<TrafficRow> rows);
  // Moves the rows held back into the list, dropping the oldest beyond the ring.
  void showHeldBack();
  void markRequestFailed(std::uint64_t request);
  void markShownRequestFailed(std::uint64_t request);
  void record(const std::vector<TrafficRow>& rows);
  void lookWhileNeeded();

  commlink::TrafficTap& tap_;
  std::uint64_t droppedAtAttach_ = 0;
  std::uint64_t droppedShown_ = 0;
  LineTracker tracker_;
  std::deque<Entry> shown_;
  // New rows on their way into the list: for a moment at each refresh, for as long as a
  // pause lasts otherwise.
  std::deque<Entry> heldBack_;
  // Requests in the list whose reply failed during a pause, marked when it ends.
  std::vector<std::uint64_t> deferredMarks_;
  bool paused_ = false;
  bool watched_ = true;
  QTimer* timer_ = nullptr;
  TrafficRecorder recorder_;
};

// The failures-only view over the model; shows every row while the filter is off.
class TrafficFailureFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit TrafficFailureFilter(QObject* parent = nullptr);
  void setFailuresOnly(bool only);
  bool failuresOnly() const { return only_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool only_ = false;
};

}  // namespace ui
