// The traffic monitor's table, its ring, pause and failures-only view.
#include "ui/traffic_model.h"

#include <QBrush>
#include <QColor>
#include <QTimer>

#include <algorithm>

#include "ui/message_box.h"
#include "ui/traffic_csv.h"

namespace ui {

namespace {

using commlink::rtu::Verdict;

// The colour of a failure's row: damaged or foreign frames red, a refusal orange, a frame
// that came short or in pieces yellow, silence blue, stray bytes violet.
QColor failureColour(Verdict verdict) {
  switch (verdict) {
    case Verdict::CrcError:
    case Verdict::AddressMismatch:
    case Verdict::FunctionMismatch:
    case Verdict::EchoMismatch: return {255, 200, 200};
    case Verdict::Exception: return {255, 222, 170};
    case Verdict::Short:
    case Verdict::Partial: return {255, 244, 170};
    case Verdict::NoReply: return {200, 220, 255};
    case Verdict::Unsolicited: return {230, 210, 255};
    case Verdict::Ok: break;
  }
  // Ok ends here with an invalid colour; data() asks for a colour only when isFailure accepts the
  // row.
  return {};
}

}  // namespace

QString wireTimeText(double wireMs) {
  return QStringLiteral("按波特率估算的线路时间（请求与应答）：%1 ms").arg(QString::number(wireMs, 'f', 1));
}

TrafficModel::TrafficModel(commlink::TrafficTap& tap, QObject* parent) : QAbstractTableModel(parent), tap_(tap) {
  // The tap's total at attaching is the base that dropped() subtracts: 40 now and 45 later make 5
  // for this model.
  tap_.attach();
  droppedAtAttach_ = tap_.dropped();
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshInterval);
  connect(timer_, &QTimer::timeout, this, reporting([this] {
            refresh();
            // A record that ended while unwatched needs the timer no more.
            lookWhileNeeded();
          }));
  timer_->start();
}

TrafficModel::~TrafficModel() {
  // Unwatched, the tap holds a callback that captures this model, so it is taken back before the
  // model goes. A watched model has none there.
  if (!watched_) tap_.setOnHalfFull({});
  stopRecording();
  tap_.detach();
}

void TrafficModel::setWatched(bool watched) {
  if (watched == watched_) return;
  watched_ = watched;
  if (watched) {
    // Watched, the timer does the looking and the tap's wake-up call is not needed; the refresh
    // fetches at once what was queued meanwhile.
    tap_.setOnHalfFull({});
    refresh();
  } else {
    // Queued: the call comes on the link's thread, the refresh belongs on this one. A call
    // still queued when the model goes is dropped with it.
    tap_.setOnHalfFull([this] { QMetaObject::invokeMethod(this, reporting([this] { refresh(); }), Qt::QueuedConnection); });
  }
  lookWhileNeeded();
}

bool TrafficModel::looking() const { return timer_->isActive(); }

void TrafficModel::lookWhileNeeded() {
  // The timer runs while the model is watched or recording. A running one is left alone, since
  // start() would begin its interval anew.
  if (!watched_ && !recording()) timer_->stop();
  else if (!timer_->isActive()) timer_->start();
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
  // A table's rows have no children, so a valid parent gives 0. Rows held back by a pause are not
  // counted until showHeldBack inserts them.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Entry& entry = shown_[static_cast<std::size_t>(index.row())];
  const TrafficRow& row = entry.row;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case TimeColumn: return trafficTimeOfDay(row);
        case DirectionColumn: return QString::fromStdString(directionText(row.direction));
        case HexColumn: return QString::fromStdString(commlink::frameHexText(row));
        case LengthColumn: return static_cast<int>(commlink::frameLength(row));
        case ResponseColumn: return trafficResponseText(row);
        case VerdictColumn: return QString::fromStdString(verdictText(row));
      }
      return {};
    case Qt::ToolTipRole:
      // The whole frame, for when the column is too narrow to show it.
      if (index.column() == HexColumn) return QString::fromStdString(commlink::frameHexText(row));
      if (index.column() == ResponseColumn && row.wireMs) return wireTimeText(*row.wireMs);
      return {};
    case Qt::BackgroundRole:
      // The verdict is read without a check of its own: this relies on isFailure accepting only
      // rows that have one.
      if (isFailure(row)) return QBrush(failureColour(*row.verdict));
      return {};
    case Qt::ForegroundRole:
      // Dark on the light failure colours whatever the desktop's theme.
      if (isFailure(row)) return QBrush(Qt::black);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == LengthColumn || index.column() == ResponseColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    // The entry's flag rather than isFailure(row): it is also set on a request whose reply failed,
    // a row that gets no failure colour for that.
    case FailureRole: return entry.failed;
  }
  return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case TimeColumn: return QStringLiteral("时间");
    case DirectionColumn: return QStringLiteral("方向");
    case HexColumn: return QStringLiteral("报文");
    case LengthColumn: return QStringLiteral("长度");
    case ResponseColumn: return QStringLiteral("响应(ms)");
    case VerdictColumn: return QStringLiteral("结论");
  }
  return {};
}

void TrafficModel::refresh() { refresh(std::chrono::steady_clock::now()); }

void TrafficModel::refresh(std::chrono::steady_clock::time_point now) { ingest(tap_.take(), now); }

// All records are fed before the poll, so that a reply already queued reaches the tracker before
// its request can be judged to have timed out.
void TrafficModel::ingest(const std::vector<commlink::TrafficRecord>& records, std::chrono::steady_clock::time_point now) {
  for (const commlink::TrafficRecord& record : records) tracker_.feed(record);
  tracker_.poll(now);
  std::vector<TrafficRow> rows = tracker_.takeRows();
  const std::uint64_t droppedNow = dropped();
  // A changed drop count is announced even without new rows; with neither, the views are left in
  // peace.
  if (rows.empty() && droppedNow == droppedShown_) return;
  droppedShown_ = droppedNow;
  append(std::move(rows));
  emit countersChanged();
}

std::uint64_t TrafficModel::dropped() const { return tap_.dropped() - droppedAtAttach_; }

void TrafficModel::append(std::vector<TrafficRow> rows) {
  if (rows.empty()) return;
  // Recorded first, while the rows are still whole: the loop below moves them away. A pause makes
  // no difference here.
  record(rows);
  for (TrafficRow& row : rows) {
    // Both values are read before the row is moved into heldBack_.
    const bool failed = isFailure(row);
    const std::uint64_t request = row.request;
    heldBack_.push_back({std::move(row), failed});
    // In a long pause the ring limits the held rows too: the 10001st pushes out the first.
    if (heldBack_.size() > static_cast<std::size_t>(kRingSize)) heldBack_.pop_front();
    if (failed && request != 0) markRequestFailed(request);
  }
  if (!paused_) showHeldBack();
}

// The request's row is among the last few: numbers only grow along the list.
void TrafficModel::markRequestFailed(std::uint64_t request) {
  // Walks back from the newest row. With requests 7, 8 and 9 held and 8 wanted, 9 is passed over
  // and 8 marked; with 7 and 9 held, reaching 7 proves that the row of 8 is gone, and the search
  // ends.
  for (auto it = heldBack_.rbegin(); it != heldBack_.rend(); ++it) {
    if (it->row.direction != TrafficDirection::Tx) continue;
    if (it->row.request == request) {
      it->failed = true;
      return;
    }
    if (it->row.request < request) return;
  }
  // Not found among the held rows, the request can only be in the shown list, which must not
  // change during a pause; the mark waits for showHeldBack.
  if (paused_) {
    deferredMarks_.push_back(request);
    return;
  }
  markShownRequestFailed(request);
}

// The same backward walk over the shown rows. Here the views must hear of the change, so
// dataChanged names FailureRole, the role the failures-only filter reads; a row already marked
// sends nothing.
void TrafficModel::markShownRequestFailed(std::uint64_t request) {
  for (std::size_t i = shown_.size(); i-- > 0;) {
    Entry& entry = shown_[i];
    if (entry.row.direction != TrafficDirection::Tx) continue;
    if (entry.row.request == request) {
      if (!entry.failed) {
        entry.failed = true;
        const int at = static_cast<int>(i);
        emit dataChanged(index(at, 0), index(at, ColumnCount - 1), {FailureRole});
      }
      return;
    }
    if (entry.row.request < request) return;
  }
}

void TrafficModel::showHeldBack() {
  // std::exchange empties the list as its marks are taken, so that none is applied a second time
  // after the next pause.
  for (const std::uint64_t request : std::exchange(deferredMarks_, {})) markShownRequestFailed(request);
  if (heldBack_.empty()) return;
  const std::size_t incoming = heldBack_.size();
  // heldBack_ never holds more than the ring, so the excess is always among the shown rows.
  const std::size_t total = shown_.size() + incoming;
  // Room is made before the insertion: 9990 shown and 25 incoming make 10015, so the 15 oldest go.
  // Qt's row ranges include their last row, hence 0 to 14.
  if (total > static_cast<std::size_t>(kRingSize)) {
    const int remove = static_cast<int>(total - kRingSize);
    beginRemoveRows({}, 0, remove - 1);
    shown_.erase(shown_.begin(), shown_.begin() + remove);
    endRemoveRows();
  }
  // Taken after the removal: in the same example 9975 rows are left and the new ones fill 9975 to
  // 9999.
  const int first = static_cast<int>(shown_.size());
  beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
  std::move(heldBack_.begin(), heldBack_.end(), std::back_inserter(shown_));
  heldBack_.clear();
  endInsertRows();
  // Sent after endInsertRows, so that a view told to scroll already knows the new rows.
  emit rowsAppended();
}

void TrafficModel::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // paused_ is already false here, so a listener to rowsAppended that asks paused() sees the pause
  // as over.
  if (!paused_) showHeldBack();
}

void TrafficModel::clear() {
  beginResetModel();
  shown_.clear();
  // What a pause holds back goes too, or the end of the pause would bring cleared rows and their
  // marks back.
  heldBack_.clear();
  deferredMarks_.clear();
  tracker_.resetCounters();
  // Moving the base brings dropped() to zero and leaves the tap's own total alone.
  droppedAtAttach_ = tap_.dropped();
  droppedShown_ = 0;
  endResetModel();
  emit countersChanged();
}

std::vector<TrafficRow> TrafficModel::rows() const {
  std::vector<TrafficRow> all;
  all.reserve(shown_.size() + heldBack_.size());
  for (const Entry& entry : shown_) all.push_back(entry.row);
  for (const Entry& entry : heldBack_) all.push_back(entry.row);
  // During a pause both lists together can exceed the ring: 10000 shown and 300 held lose the 300
  // oldest, just as they would when the pause ends.
  if (all.size() > static_cast<std::size_t>(kRingSize))
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() - kRingSize));
  return all;
}

bool TrafficModel::saveCsv(const QString& path, QString* error) const { return saveTrafficCsv(path, rows(), error); }

bool TrafficModel::startRecording(const QString& directory, QString* error) {
  if (!recorder_.start(directory, error)) return false;
  // An unwatched model's timer stands still; the recording needs it running.
  lookWhileNeeded();
  return true;
}

void TrafficModel::record(const std::vector<TrafficRow>& rows) {
  QString message;
  // A failed write does not hold the rows up: append() goes on to list them.
  if (!recorder_.append(rows, &message)) emit recordingFailed(message);
}

TrafficFailureFilter::TrafficFailureFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // Rows are judged again when the model's data changes, so a request marked as failed after it
  // was listed still comes into the view.
  setDynamicSortFilter(true);
}

void TrafficFailureFilter::setFailuresOnly(bool only) {
  if (only == only_) return;
  only_ = only;
  invalidateRowsFilter();
}

bool TrafficFailureFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!only_) return true;
  // Column 0 serves for the row, as data() answers FailureRole alike for every column.
  return sourceModel()->index(sourceRow, 0, sourceParent).data(TrafficModel::FailureRole).toBool();
}

}  // namespace ui
