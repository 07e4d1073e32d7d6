// The traffic monitor window: counters, the controls, the table; and its link on the face.
#include "ui/traffic_monitor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "link/UCommTrm.h"
#include "link/rtu_frame.h"
#include "settings/ini_file.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/response_histogram.h"
#include "ui/traffic_model.h"
#include "ui/uFrmSet.h"

namespace ui {

namespace {

// Builds the traffic monitor's window around a TrafficModel and ties it to the main window. Rows
// pass from the model through the failures filter into the table, while good replies reach the
// histogram through the row observer and countersChanged renews the figures. Showing and hiding
// the window tell the model whether it is watched. A named child of the main window owns the
// monitor, so that each opening finds the same one with its rows.
struct CounterSlot {
  const char* name;
  const char* caption;
};

// Two rows above the list: the replies by verdict, then the response times.
constexpr CounterSlot kCountRow[] = {
    {"requests", "请求"},     {"good", "正常"},          {"crc", "CRC错误"},        {"exceptions", "异常应答"},
    {"mismatches", "不匹配"}, {"short", "不完整"}, {"noReply", "无应答"}, {"unsolicited", "未请求"},
};
// The names are keys: each becomes its label's object name and its entry in counters_.
// showCounters looks them up with at(), which throws for a name renamed only here.
constexpr CounterSlot kTimeRow[] = {
    {"lastMs", "最近响应(ms)"}, {"meanMs", "平均响应(ms)"}, {"maxMs", "最大响应(ms)"}, {"dropped", "丢失记录"},
};

QString milliseconds(double value) { return QString::number(value, 'f', 1); }

// The USB latency note is read again at most this often while traffic comes.
constexpr std::chrono::seconds kLatencyLook{10};

// The port as the link has it now, for the latency note: its name, baud rate and parity.
std::string portKey() {
  const commlink::TCommTrm* link = commlink::CommLink;
  // Without a link the key is empty. The line feeds keep the name and the numbers apart, so that
  // different ports cannot run together into one key.
  if (!link) return {};
  return link->FPortName + '\n' + std::to_string(link->FBaudRate) + '\n' +
         std::to_string(static_cast<int>(link->FParity));
}

// The main window's hold on its monitor: a child of the main window that takes the monitor
// with it when the main window goes.
class MonitorOwner : public QObject {
 public:
  explicit MonitorOwner(QWidget* mainWindow) : QObject(mainWindow), monitor(new TrafficMonitor) {
    setObjectName(QStringLiteral("trafficMonitorOwner"));
  }
  // The monitor is a window without a parent, so Qt would not delete it with the main window; this
  // does.
  ~MonitorOwner() override { delete monitor; }
  TrafficMonitor* const monitor;
};

}  // namespace

// The order matters: the model and the filter come first because the controls read and drive them,
// the controls get their first values before their signals are connected, and showCounters needs
// the labels that buildCounters made.
TrafficMonitor::TrafficMonitor()
    : QWidget(nullptr, Qt::Window), model_(new TrafficModel(commlink::trafficTap(), this)),
      filter_(new TrafficFailureFilter(this)) {
  setObjectName(QStringLiteral("TrafficMonitor"));
  setWindowTitle(QStringLiteral("通讯监视"));
  setFont(windowFont(12));
  resize(1280, 600);

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  buildCounters(grid);
  layout->addLayout(grid);

  auto* controls = new QHBoxLayout;
  pause_ = new QPushButton(QStringLiteral("暂停"), this);
  pause_->setCheckable(true);
  clear_ = new QPushButton(QStringLiteral("清除"), this);
  save_ = new QPushButton(QStringLiteral("保存为CSV…"), this);
  failuresOnly_ = new QCheckBox(QStringLiteral("只显示故障"), this);
  record_ = new QCheckBox(QStringLiteral("记录到文件"), this);
  timeout_ = new QSpinBox(this);
  // The range is set before the value, because setValue clamps to it and a spin box starts with a
  // maximum of 99.
  timeout_->setRange(50, 60000);
  timeout_->setSingleStep(100);
  timeout_->setValue(static_cast<int>(model_->timeout().count()));
  timeout_->setSuffix(QStringLiteral(" ms"));
  recordingPath_ = new QLabel(this);
  recordingPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  for (QWidget* control : std::initializer_list<QWidget*>{pause_, clear_, save_, failuresOnly_, record_})
    controls->addWidget(control);
  controls->addSpacing(12);
  controls->addWidget(new QLabel(QStringLiteral("无应答超时"), this));
  controls->addWidget(timeout_);
  controls->addSpacing(12);
  controls->addWidget(recordingPath_, 1);
  layout->addLayout(controls);

  usbLatency_ = new QLabel(this);
  usbLatency_->setObjectName(QStringLiteral("usbLatencyNote"));
  usbLatency_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette warning = usbLatency_->palette();
  warning.setColor(QPalette::WindowText, QColor(0xB0, 0x30, 0x00));
  usbLatency_->setPalette(warning);
  usbLatency_->hide();
  layout->addWidget(usbLatency_);

  filter_->setSourceModel(model_);
  table_ = new QTableView(this);
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->verticalHeader()->hide();
  // Fixed heights and widths: measuring ten thousand rows to fit them would cost more than
  // everything else the monitor does.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The frame column alone stretches and takes the width that the others leave.
  header->setSectionResizeMode(TrafficModel::HexColumn, QHeaderView::Stretch);
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // hh:mm:ss.zzz is twelve characters, hence twelve digits' width and a margin.
  table_->setColumnWidth(TrafficModel::TimeColumn, digit * 12 + 12);
  table_->setColumnWidth(TrafficModel::DirectionColumn, digit * 4 + 8);
  table_->setColumnWidth(TrafficModel::LengthColumn, digit * 5 + 8);
  table_->setColumnWidth(TrafficModel::ResponseColumn, digit * 9 + 8);
  table_->setColumnWidth(TrafficModel::VerdictColumn, digit * 30);
  histogram_ = new ResponseHistogram(this);
  histogram_->setFixedWidth(380);
  auto* body = new QHBoxLayout;
  body->addWidget(table_, 1);
  body->addWidget(histogram_);
  layout->addLayout(body, 1);
  // Every good reply, including those a pause holds back from the list.
  model_->observeRows([this](const TrafficRow& row) {
    // A row without a measured time has nothing to plot, and a failed reply's time would distort
    // the percentiles and the suggested time-out.
    if (!row.responseMs || row.verdict != commlink::rtu::Verdict::Ok) return;
    const commlink::TCommTrm* link = commlink::CommLink;
    // The reply's own length at the link's present settings gives its wire time. Without a link or
    // a positive baud rate it is 0, and wireTime is not asked.
    const double wire = link && link->FBaudRate > 0
                            ? std::chrono::duration<double, std::milli>(
                                  commlink::rtu::wireTime(row.bytes.size(), link->FBaudRate,
                                                          platform::hasParityBit(link->FParity)))
                                  .count()
                            : 0;
    histogram_->add(*row.responseMs, wire);
  });

  connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
    pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    model_->setPaused(paused);
  });
  connect(clear_, &QPushButton::clicked, model_, &TrafficModel::clear);
  // Qt calls the slots in the order they were connected, so the model is already empty here. Its
  // countersChanged has passed by then, so the emptied histogram must be redrawn by hand.
  connect(clear_, &QPushButton::clicked, this, [this] {
    histogram_->clear();
    histogram_->refresh();
  });
  connect(save_, &QPushButton::clicked, this, reporting([this] { saveAs(); }));
  connect(failuresOnly_, &QCheckBox::toggled, filter_, &TrafficFailureFilter::setFailuresOnly);
  connect(record_, &QCheckBox::toggled, this, reporting([this] { setRecording(record_->isChecked()); }));
  connect(timeout_, &QSpinBox::valueChanged, this,
          [this](int value) { model_->setTimeout(std::chrono::milliseconds(value)); });
  connect(model_, &TrafficModel::countersChanged, this, &TrafficMonitor::showCounters);
  connect(model_, &TrafficModel::countersChanged, this, [this] {
    // The figures above are renewed even when the window is hidden; the drawing and the latency
    // note wait for showEvent, which does both.
    if (!isVisible()) return;
    histogram_->refresh();
    lookAtUsbLatency();
  });
  connect(model_, &TrafficModel::rowsAppended, this, &TrafficMonitor::scrollToEnd);
  connect(model_, &TrafficModel::recordingFailed, this, [this](const QString& message) {
    // Without the blocker, unticking the box would come back through toggled as
    // setRecording(false).
    const QSignalBlocker quiet(record_);
    record_->setChecked(false);
    recordingPath_->clear();
    showMessageBox(this, QStringLiteral("记录文件写入失败：") + message + QStringLiteral("，记录已停止"));
  });
  // No countersChanged has come yet, so the labels are filled once here.
  showCounters();
}

void TrafficMonitor::buildCounters(QGridLayout* grid) {
  // Takes either row, whose arrays differ in length. Each slot fills two grid columns, caption and
  // value: the third slot of a row stands in columns 4 and 5.
  const auto addRow = [this, grid](int row, const auto& cells) {
    int column = 0;
    for (const CounterSlot& slot : cells) {
      grid->addWidget(new QLabel(QString::fromUtf8(slot.caption) + QStringLiteral("："), this), row, column++,
                      Qt::AlignRight);
      auto* value = new QLabel(this);
      value->setObjectName(QString::fromLatin1(slot.name));
      // Room for seven digits keeps the columns from shifting as a counter grows.
      value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
      QFont bold = value->font();
      bold.setBold(true);
      value->setFont(bold);
      grid->addWidget(value, row, column++, Qt::AlignLeft);
      counters_[slot.name] = value;
    }
  };
  addRow(0, kCountRow);
  addRow(1, kTimeRow);
}

void TrafficMonitor::showCounters() {
  const TrafficCounters& c = model_->counters();
  const auto set = [this](const char* name, const QString& text) { counters_.at(name)->setText(text); };
  set("requests", QString::number(c.requests));
  set("good", QString::number(c.good));
  set("crc", QString::number(c.crcErrors));
  set("exceptions", QString::number(c.exceptions));
  set("mismatches", QString::number(c.mismatches));
  set("short", QString::number(c.shortOrPartial));
  set("noReply", QString::number(c.noReply));
  set("unsolicited", QString::number(c.unsolicited));
  // Until a reply has been timed, the three times show a dash, which a measured 0.0 could not be
  // told from.
  const bool timed = c.timed > 0;
  set("lastMs", timed ? milliseconds(c.lastMs) : QStringLiteral("-"));
  // Cleared again when there is no wire time, or the tooltip of an earlier reply would stay.
  counters_.at("lastMs")->setToolTip(timed && c.lastWireMs > 0 ? wireTimeText(c.lastWireMs) : QString());
  set("meanMs", timed ? milliseconds(c.meanMs()) : QStringLiteral("-"));
  set("maxMs", timed ? milliseconds(c.maxMs) : QStringLiteral("-"));
  set("dropped", QString::number(model_->dropped()));
}

QString TrafficMonitor::counterText(const std::string& name) const {
  const auto found = counters_.find(name);
  // An unknown name gives an empty text here instead of throwing.
  return found == counters_.end() ? QString() : found->second->text();
}

// The settings file's directory, used both for the running record and as the first suggestion when
// saving.
QString TrafficMonitor::recordingDirectory() {
  return QFileInfo(QString::fromStdString(settings::settingsPath())).absolutePath();
}

void TrafficMonitor::saveAs() {
  const QString suggested = QDir(recordingDirectory())
                                .filePath(QStringLiteral("monitor-") +
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                          QStringLiteral(".csv"));
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("保存为CSV"), suggested, QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  QString error;
  // The model writes its rows, not the table: those held back by a pause are included, and the
  // failures-only filter leaves nothing out.
  if (!model_->saveCsv(path, &error)) showMessageBox(this, QStringLiteral("保存失败：") + error);
}

void TrafficMonitor::setRecording(bool on) {
  if (!on) {
    model_->stopRecording();
    recordingPath_->clear();
    return;
  }
  QString error;
  if (!model_->startRecording(recordingDirectory(), &error)) {
    // The box is already ticked when the start fails. It is unticked quietly, so that this does
    // not call setRecording again.
    const QSignalBlocker quiet(record_);
    record_->setChecked(false);
    showMessageBox(this, QStringLiteral("无法建立记录文件：") + error);
    return;
  }
  // Asked for only after the start has succeeded, when the recorder has its file.
  recordingPath_->setText(QStringLiteral("记录：") + model_->recordingPath());
}

// Hidden, the monitor costs nothing: its model stops looking at the tap, and catches up here.
void TrafficMonitor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Before the histogram is drawn, because catching up feeds it the replies that waited in the
  // tap. At the first showing the model is watched already and this changes nothing.
  model_->setWatched(true);
  histogram_->refresh();
  checkUsbLatency();
}

void TrafficMonitor::checkUsbLatency() {
  // The port and the time are noted even when there is no link or no note, so that
  // lookAtUsbLatency does not repeat the check at every change of the counters.
  latencyCheckedFor_ = portKey();
  latencyCheckedAt_ = std::chrono::steady_clock::now();
  const commlink::TCommTrm* link = commlink::CommLink;
  const QString note = link ? TFrmSet::UsbLatencyNote(link->FPortName, link->FBaudRate, link->FParity) : QString();
  // The note's lines are joined by semicolons to fit one line; an empty note hides the label.
  usbLatency_->setText(QString(note).replace(QLatin1Char('\n'), QStringLiteral("；")));
  usbLatency_->setVisible(!note.isEmpty());
}

void TrafficMonitor::lookAtUsbLatency() {
  // Asked at every change of the counters, up to five times a second, but it reads the note again
  // only for a reason: a baud rate changed from 9600 to 19200 does so at once, an unchanged port
  // after ten seconds.
  if (portKey() != latencyCheckedFor_ || std::chrono::steady_clock::now() - latencyCheckedAt_ >= kLatencyLook)
    checkUsbLatency();
}

void TrafficMonitor::hideEvent(QHideEvent* event) {
  // Stops the model's timer unless a recording is running, which still needs it.
  model_->setWatched(false);
  QWidget::hideEvent(event);
}

void TrafficMonitor::scrollToEnd() {
  // The pause is tested here because openTrafficMonitor calls this too, and a list paused for
  // reading must keep its place.
  if (!model_->paused() && isVisible()) table_->scrollToBottom();
}

LinkLabel* addTrafficMonitorLink(QWidget* mainWindow) {
  auto* link = new LinkLabel(QStringLiteral("通讯监视"), mainWindow);
  link->setObjectName(QStringLiteral("trafficMonitorLink"));
  link->setGeometry(512, 150, 52, 12);
  QPalette palette = link->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  link->setPalette(palette);
  // Above its siblings, so that none of them covers the link or takes its clicks.
  link->raise();
  QObject::connect(link, &LinkLabel::clicked, mainWindow, reporting([mainWindow] { openTrafficMonitor(mainWindow); }));
  return link;
}

TrafficMonitor* trafficMonitorOf(const QWidget* mainWindow) {
  // MonitorOwner has no Q_OBJECT, so the child is found by its name as a plain QObject and then
  // cast. No such child, or one of another type, gives null.
  const auto* owner = dynamic_cast<const MonitorOwner*>(
      mainWindow->findChild<QObject*>(QStringLiteral("trafficMonitorOwner"), Qt::FindDirectChildrenOnly));
  return owner ? owner->monitor : nullptr;
}

TrafficMonitor* openTrafficMonitor(QWidget* mainWindow) {
  TrafficMonitor* monitor = trafficMonitorOf(mainWindow);
  // Created at the first opening only. Closing the window merely hides it, so later openings show
  // the same monitor.
  if (!monitor) monitor = (new MonitorOwner(mainWindow))->monitor;
  monitor->show();
  monitor->raise();
  monitor->activateWindow();
  // Comes after show(), since scrollToEnd does nothing while the window is invisible.
  monitor->scrollToEnd();
  return monitor;
}

}  // namespace ui
