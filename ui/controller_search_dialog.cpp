// 查找控制器: its boxes, the search on a worker thread whose news is posted to the window, the
// results list and the choice.
#include "ui/controller_search_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/command_line.h"
#include "ui/controls.h"
#include "ui/message_box.h"

namespace ui {

namespace {

// Turns the boxes' text into a search plan, runs it on a worker thread and lists the controllers
// as they are found. startSearch checks the input, clears the former results and starts the
// thread; Relay posts the search's callbacks to the window's thread, where showProgress, addFound,
// addNoise, addNote and searchEnded update the widgets. found_, noise_ and finished_ are therefore
// touched on the window's thread alone and need no lock. stopWorker cancels and joins, and has to
// run before the search or the dialog goes away, so starting, choosing, rejecting, closing and
// destruction all pass through it.
QString parityText(platform::Parity parity) {
  switch (parity) {
    case platform::Parity::None: return QStringLiteral("无校验");
    case platform::Parity::Odd: return QStringLiteral("奇校验");
    case platform::Parity::Even: return QStringLiteral("偶校验");
    default: break;
  }
  return QString::fromLatin1(platform::parityName(parity).optionName);
}

QString settingText(const protocol::LineSetting& s, bool known) {
  return known ? QStringLiteral("%1，%2").arg(s.baud).arg(parityText(s.parity)) : QStringLiteral("（串口服务器的设置）");
}

// Rounds up to whole seconds, so that the text does not read 0 while time is left: 1 ms gives 1 秒,
// and 59001 ms gives 60 s, shown as 1 分 0 秒.
QString durationText(std::chrono::milliseconds t) {
  const long long s = (t.count() + 999) / 1000;
  return s >= 60 ? QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60) : QStringLiteral("%1 秒").arg(s);
}

// Joins with bare commas, the separator startSearch splits the box on.
QString joined(const std::vector<platform::BaudRate>& bauds) {
  QStringList items;
  for (platform::BaudRate b : bauds) items << QString::number(b);
  return items.join(QLatin1Char(','));
}

}  // namespace

// The search's news, posted from its thread to the window's; a post that finds the dialog
// gone is dropped by Qt with it.
class ControllerSearchDialog::Relay final : public protocol::SearchListener {
 public:
  explicit Relay(ControllerSearchDialog* dialog) : dialog_(dialog) {}
  void progress(const protocol::SearchProgress& p) override {
    // p is copied into the lambda, since the reference need not outlive this call and the lambda
    // runs later. dialog_ as the context object makes it run on the dialog's thread.
    QMetaObject::invokeMethod(dialog_, [d = dialog_, p] { d->showProgress(p); }, Qt::QueuedConnection);
  }
  void found(const protocol::FoundController& f) override {
    QMetaObject::invokeMethod(dialog_, [d = dialog_, f] { d->addFound(f); }, Qt::QueuedConnection);
  }
  void noise(const protocol::LineNoise& n) override {
    QMetaObject::invokeMethod(dialog_, [d = dialog_, n] { d->addNoise(n); }, Qt::QueuedConnection);
  }
  void portFailed(const std::string& port, const std::string& why) override {
    const QString text = QStringLiteral("%1：串口打开失败！%2").arg(QString::fromStdString(port), QString::fromStdString(why));
    QMetaObject::invokeMethod(dialog_, [d = dialog_, text] { d->addNote(text); }, Qt::QueuedConnection);
  }

 private:
  ControllerSearchDialog* dialog_;
};

ControllerSearchDialog::ControllerSearchDialog(QWidget* parent, const QString& ports,
                                               std::optional<protocol::LineSetting> stored)
    : QDialog(parent), stored_(stored), relay_(std::make_unique<Relay>(this)) {
  setObjectName(QStringLiteral("ControllerSearch"));
  setWindowTitle(QStringLiteral("查找控制器"));
  setFont(windowFont(12));
  resize(560, 460);

  auto* form = new QGridLayout;
  auto row = [&](int r, const QString& label, QWidget* field) {
    form->addWidget(new QLabel(label, this), r, 0);
    form->addWidget(field, r, 1);
  };
  portsEdit = new QLineEdit(ports, this);
  portsEdit->setObjectName(QStringLiteral("portsEdit"));
  portsEdit->setToolTip(QStringLiteral("几个串口用逗号隔开"));
  row(0, QStringLiteral("串口："), portsEdit);
  baudEdit = new QLineEdit(joined(protocol::defaultSearchBaudRates()), this);
  baudEdit->setObjectName(QStringLiteral("baudEdit"));
  row(1, QStringLiteral("波特率："), baudEdit);
  auto* parities = new QWidget(this);
  auto* parityRow = new QHBoxLayout(parities);
  parityRow->setContentsMargins(0, 0, 0, 0);
  parityNone = new QCheckBox(QStringLiteral("无校验"), parities);
  parityEven = new QCheckBox(QStringLiteral("偶校验"), parities);
  parityOdd = new QCheckBox(QStringLiteral("奇校验"), parities);
  for (QCheckBox* box : {parityNone, parityEven, parityOdd}) {
    box->setChecked(true);
    parityRow->addWidget(box);
  }
  parityRow->addStretch();
  row(2, QStringLiteral("校验位："), parities);
  addressEdit = new QLineEdit(QStringLiteral("1-247"), this);
  addressEdit->setObjectName(QStringLiteral("addressEdit"));
  addressEdit->setToolTip(QStringLiteral("如 1-247、1,3,5；248-254 需写明"));
  row(3, QStringLiteral("地址："), addressEdit);
  auto* modes = new QWidget(this);
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  stopAtFirst = new QRadioButton(QStringLiteral("找到第一个即停止"), modes);
  searchAll = new QRadioButton(QStringLiteral("全部查找"), modes);
  stopAtFirst->setChecked(true);
  modeRow->addWidget(stopAtFirst);
  modeRow->addWidget(searchAll);
  modeRow->addStretch();
  row(4, QStringLiteral("方式："), modes);

  startButton = new Button(QStringLiteral("开始查找"), this);
  startButton->setObjectName(QStringLiteral("startButton"));
  cancelButton = new Button(QStringLiteral("取消"), this);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  cancelButton->setEnabled(false);
  auto* controls = new QHBoxLayout;
  controls->addWidget(startButton);
  controls->addWidget(cancelButton);
  controls->addStretch();

  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QStringLiteral("progressBar"));
  // A range of 0 to 0 would show Qt's busy display; 0 to 1 with value 0 is an empty bar.
  progressBar->setRange(0, 1);
  progressBar->setValue(0);
  progressLabel = new QLabel(QStringLiteral("尚未开始"), this);
  progressLabel->setObjectName(QStringLiteral("progressLabel"));

  resultList = new QTableWidget(0, 5, this);
  resultList->setObjectName(QStringLiteral("resultList"));
  resultList->setHorizontalHeaderLabels({QStringLiteral("串口"), QStringLiteral("波特率"), QStringLiteral("校验位"),
                                         QStringLiteral("地址"), QStringLiteral("应答时间(ms)")});
  resultList->horizontalHeader()->setStretchLastSection(true);
  resultList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 4; ++c) resultList->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  resultList->verticalHeader()->hide();
  resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
  resultList->setSelectionMode(QAbstractItemView::SingleSelection);
  resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  noiseLabel = new QLabel(this);
  noiseLabel->setObjectName(QStringLiteral("noiseLabel"));
  noiseLabel->setWordWrap(true);
  QPalette grey = noiseLabel->palette();
  grey.setColor(QPalette::WindowText, QColor(0x80, 0x50, 0x00));
  noiseLabel->setPalette(grey);

  chooseButton = new Button(QStringLiteral("使用所选"), this);
  chooseButton->setObjectName(QStringLiteral("chooseButton"));
  chooseButton->setEnabled(false);
  closeButton = new Button(QStringLiteral("关闭"), this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(chooseButton);
  bottom->addWidget(closeButton);

  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addLayout(controls);
  all->addWidget(progressBar);
  all->addWidget(progressLabel);
  all->addWidget(resultList, 1);
  all->addWidget(noiseLabel);
  all->addLayout(bottom);

  connect(startButton, &QPushButton::clicked, this, [this] { startSearch(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancelSearch(); });
  connect(chooseButton, &QPushButton::clicked, this, [this] { choose(); });
  connect(closeButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(resultList, &QTableWidget::itemSelectionChanged, this,
          [this] { chooseButton->setEnabled(!resultList->selectedItems().isEmpty()); });
  connect(resultList, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { choose(r); });
}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined before
// the members, relay_ and search_ among them, are destroyed.
ControllerSearchDialog::~ControllerSearchDialog() { stopWorker(); }

void ControllerSearchDialog::useLineOptions(platform::Rs485Mode rs485, std::chrono::milliseconds byteTimeout,
                                            std::chrono::milliseconds connectTimeout) {
  rs485_ = rs485;
  byteTimeout_ = byteTimeout;
  connectTimeout_ = connectTimeout;
}

// Reads and checks the boxes first and clears the former results once they all read, so a typing
// mistake leaves the list as it was.
bool ControllerSearchDialog::startSearch() {
  if (searching()) return false;
  // A finished search leaves its thread joinable, and assigning to a joinable std::thread ends the
  // program, so the old one is joined here.
  stopWorker();
  protocol::SearchPlan plan;
  for (const QString& port : portsEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
    plan.ports.push_back(port.trimmed().toStdString());
  plan.baudRates.clear();
  bool bad = plan.ports.empty();
  for (const QString& item : baudEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int baud = item.trimmed().toInt(&ok);
    // A bad item, such as abc or 0, is pushed all the same; bad makes the whole plan be dropped
    // below.
    if (!ok || baud <= 0) bad = true;
    plan.baudRates.push_back(baud);
  }
  plan.parities.clear();
  if (parityNone->isChecked()) plan.parities.push_back(platform::Parity::None);
  if (parityEven->isChecked()) plan.parities.push_back(platform::Parity::Even);
  if (parityOdd->isChecked()) plan.parities.push_back(platform::Parity::Odd);
  // Spaces are taken out everywhere, so 1-10, 20 is parsed as 1-10,20.
  const auto addresses = platform::parseAddressList(addressEdit->text().remove(QLatin1Char(' ')).toStdString());
  if (bad || plan.baudRates.empty() || plan.parities.empty() || !addresses) {
    showMessageBox(this, QStringLiteral("查找范围输入有误！"));
    return false;
  }
  plan.addresses = *addresses;
  plan.stored = stored_;
  plan.all = searchAll->isChecked();
  plan.rs485 = rs485_;
  plan.byteTimeout = byteTimeout_;
  plan.connectTimeout = connectTimeout_;

  found_.clear();
  noise_.clear();
  resultList->setRowCount(0);
  noiseLabel->clear();
  progressBar->setRange(0, 1);
  progressBar->setValue(0);
  progressLabel->setText(QStringLiteral("正在打开串口…"));
  startButton->setEnabled(false);
  cancelButton->setEnabled(true);
  finished_ = false;
  search_ = std::make_unique<protocol::ControllerSearch>(std::move(plan));
  // The thread gets bare pointers to the search and the relay, so search_ must not be replaced or
  // reset until stopWorker has joined it. Here this serves as the target of the post, not for
  // reading members.
  worker_ = std::thread([this, search = search_.get(), relay = relay_.get()] {
    protocol::SearchResult result = search->run(*relay);
    // Posted after run has returned, so news already queued is delivered before searchEnded marks
    // the end.
    QMetaObject::invokeMethod(this, [this, result] { searchEnded(result); }, Qt::QueuedConnection);
  });
  return true;
}

// Asks the search to stop and returns without waiting; the buttons change back when searchEnded
// arrives. After the end the label keeps its result text.
void ControllerSearchDialog::cancelSearch() {
  if (search_) search_->cancel();
  if (!finished_) progressLabel->setText(QStringLiteral("正在取消…"));
}

// Blocks the window's thread until run returns. Cancelling first spares it the rest of the search,
// and the relay's posts are queued rather than blocking, so they do not make the worker wait on
// the window in turn. Without a search, or on a second call, there is nothing to join.
void ControllerSearchDialog::stopWorker() {
  if (search_) search_->cancel();
  if (worker_.joinable()) worker_.join();
}

void ControllerSearchDialog::showProgress(const protocol::SearchProgress& p) {
  if (finished_) return;
  progressBar->setRange(0, static_cast<int>(p.probesTotal));
  progressBar->setValue(static_cast<int>(p.probesDone));
  progressLabel->setText(QStringLiteral("正在尝试：%1，%2，地址 %3　剩余最多 %4")
                             .arg(QString::fromStdString(p.port), settingText(p.setting, p.settingKnown))
                             .arg(p.address)
                             .arg(durationText(p.timeLeft)));
}

// Row r of the list shows found_[r], and choose relies on that to turn a row back into a
// controller. Sorting the table, or adding to one of the two alone, would break it.
void ControllerSearchDialog::addFound(const protocol::FoundController& f) {
  found_.push_back(f);
  const int r = resultList->rowCount();
  resultList->insertRow(r);
  // The count is divided by 1000 for the ms column, so 12345 shows as 12.3. An exception code is
  // two hex digits in upper case: 11 becomes 0B.
  const QString reply = QString::number(static_cast<double>(f.replyTime.count()) / 1000.0, 'f', 1) +
                        (f.exception ? QStringLiteral("（异常应答 %1）").arg(f.exceptionCode, 2, 16, QLatin1Char('0')).toUpper()
                                     : QString());
  const QStringList cells = {QString::fromStdString(f.port), f.settingKnown ? QString::number(f.setting.baud) : QStringLiteral("—"),
                             f.settingKnown ? parityText(f.setting.parity) : QStringLiteral("—"),
                             QString::number(f.address), reply};
  for (int c = 0; c < cells.size(); ++c) resultList->setItem(r, c, new QTableWidgetItem(cells[c]));
  resultList->item(r, 0)->setToolTip(cells[0]);
  // Selecting the first result enables 使用所选 through itemSelectionChanged; later results leave the
  // operator's selection alone.
  if (r == 0) resultList->selectRow(0);
}

void ControllerSearchDialog::addNoise(const protocol::LineNoise& n) {
  addNote((n.echo ? QStringLiteral("%1，%2：线路把请求原样送回（回波）")
                  : QStringLiteral("%1，%2：有数据但无应答，可能是波特率或校验位不对"))
              .arg(QString::fromStdString(n.port), settingText(n.setting, true)));
}

void ControllerSearchDialog::addNote(const QString& note) {
  noise_ << note;
  // The first few tell the story; a line full of noise would fill the window.
  QStringList shown = noise_.mid(0, 4);
  // With 6 notes the label has the first four and a fifth line that gives the count 6.
  if (noise_.size() > 4) shown << QStringLiteral("……共 %1 处").arg(noise_.size());
  noiseLabel->setText(shown.join(QLatin1Char('\n')));
}

void ControllerSearchDialog::searchEnded(const protocol::SearchResult& result) {
  finished_ = true;
  startButton->setEnabled(true);
  cancelButton->setEnabled(false);
  // The bar is filled where the range was gone through to its end: not cancelled, and nothing
  // found or all wanted. Stopping at the first hit leaves it where the search stood. A maximum of
  // 0 is the busy display, which has no end to fill.
  if (progressBar->maximum() > 0 && !result.cancelled && (result.found.empty() || searchAll->isChecked()))
    progressBar->setValue(progressBar->maximum());
  if (result.cancelled)
    progressLabel->setText(QStringLiteral("已取消，找到 %1 台").arg(found_.size()));
  else if (found_.empty())
    progressLabel->setText(QStringLiteral("没有找到控制器"));
  else
    progressLabel->setText(QStringLiteral("找到 %1 台控制器").arg(found_.size()));
}

void ControllerSearchDialog::choose(int row) {
  // Row -1 is the button's call and stands for the selected row; without a selection nothing
  // happens and the dialog stays open.
  if (row < 0) {
    const auto selected = resultList->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    row = selected.front().row();
  }
  if (row < 0 || row >= static_cast<int>(found_.size())) return;
  // The worker is ended before chosen goes out, so a receiver does not meet a search still running
  // on the port.
  stopWorker();
  // A copy, because a slot that runs an event loop could let a queued addFound grow found_ and
  // move its elements.
  const protocol::FoundController controller = found_[static_cast<std::size_t>(row)];
  emit chosen(controller);
  accept();
}

// The 关闭 button and the Escape key both come here, so no search goes on behind a hidden dialog.
void ControllerSearchDialog::reject() {
  stopWorker();
  QDialog::reject();
}

// QDialog::closeEvent calls reject on a visible dialog, so stopWorker may run twice; the second
// time finds the thread already joined.
void ControllerSearchDialog::closeEvent(QCloseEvent* event) {
  stopWorker();
  QDialog::closeEvent(event);
}

}  // namespace ui
