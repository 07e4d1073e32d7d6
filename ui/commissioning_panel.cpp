// The commissioning group's operations over the window's own requests and checks, with
// the operator's files, confirmations and reports.
#include "ui/commissioning_panel.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/link_state.h"
#include "platform/file_save.h"
#include "protocol/commissioning.h"
#include "protocol/traffic_tally.h"
#include "protocol/requests.h"
#include "settings/comm_settings.h"
#include "settings/ini_file.h"
#include "settings/report_settings.h"
#include "ui/Ufrmmain.h"
#include "ui/command_line.h"
#include "ui/commissioning_report.h"
#include "ui/commissioning_testing.h"
#include "ui/controls.h"
#include "ui/engineering_window.h"
#include "ui/message_box.h"
#include "ui/trend_page.h"

namespace ui {

namespace {

// Runs parameter backup, comparison and restore and the commissioning report from five buttons.
// The operations ask for files, texts and choices through the small prompt helpers, pass
// readyToTalk before they use the line, and hand transact to the protocol functions as their way
// of reading and writing. transact makes one blocking exchange out of a sent command and the
// engineering window's next status note by running a nested event loop, which is why the buttons
// are disabled around such stretches. Results go to the status line, some also to a message box or
// a dialog. While testPrompts is set, it answers in place of the prompt dialogs.
const CommissioningPrompts* testPrompts = nullptr;

// Longer than any reply of these reads and writes takes at the slowest baud rate the tool
// offers (600 baud: 13 bytes in about 220 ms), and than the controller's own delay.
constexpr int kReplyTimeoutMs = 3000;

const QString kFileFilter = QStringLiteral("参数文件 (*.capctl.json);;所有文件 (*)");

QString chooseFile(QWidget* owner, const QString& title, const QString& suggested, bool save) {
  if (testPrompts) return testPrompts->chooseFile(owner, title, suggested, save);
  if (save) return QFileDialog::getSaveFileName(owner, title, suggested, kFileFilter);
  return QFileDialog::getOpenFileName(owner, title, suggested, kFileFilter);
}

// Only a click on 确定 counts as consent: cancelling or closing the box leaves another button, or
// none, as the clicked one and gives false.
bool confirm(QWidget* owner, const QString& title, const QString& text) {
  if (testPrompts) return testPrompts->confirm(owner, title, text);
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, owner);
  QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.exec();
  return box.clickedButton() == ok;
}

// An accepted empty text and a cancelled dialog differ: the first comes back as an empty string,
// the second as nullopt. gatherReport relies on this, so a site or operator may be left blank
// without ending the report.
std::optional<QString> askText(QWidget* owner, const QString& title, const QString& label, const QString& text) {
  if (testPrompts) return testPrompts->askText(owner, title, label, text);
  bool ok = false;
  const QString answer = QInputDialog::getText(owner, title, label, QLineEdit::Normal, text, &ok);
  if (!ok) return std::nullopt;
  return answer;
}

// The dialog sets up the caller's printer in place. Under test, prompts that carry no
// choosePrinter function count as a cancelled dialog, so no real print dialog opens.
bool choosePrinter(QWidget* owner, QPrinter& printer) {
  if (testPrompts) return testPrompts->choosePrinter && testPrompts->choosePrinter(owner, printer);
  QPrintDialog dialog(&printer, owner);
  dialog.setWindowTitle(QStringLiteral("打印调试报告"));
  return dialog.exec() == QDialog::Accepted;
}

// Returns the index of the clicked choice in choices, or -1 for cancel. compareParameters depends
// on that order: 0 is the controller, 1 another file, and -1 falls through both branches and does
// nothing.
int choose(QWidget* owner, const QString& title, const QString& text, const QStringList& choices) {
  if (testPrompts) return testPrompts->choose(owner, title, text, choices);
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, owner);
  std::vector<QAbstractButton*> buttons;
  for (const QString& choice : choices) buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
  box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  return -1;
}

QString utf8(const std::string& text) { return QString::fromStdString(text); }

// A value as the window's entry shows it, with its unit.
QString shownValue(const protocol::ParameterDefinition& d, std::int64_t value) {
  QString text = utf8(protocol::entryTextOf(d, value));
  // shownUnit is dereferenced to test for an empty unit, so a Number definition must hold a string
  // there, even an empty one; null would crash. Other kinds show their entry text alone.
  if (d.kind == protocol::ParameterKind::Number && *d.shownUnit) text += QStringLiteral(" ") + QString::fromUtf8(d.shownUnit);
  return text;
}

// A parameter the set does not hold shows as "-", which lets the comparison keep a row for it.
QString shownValue(const protocol::ParameterSet& set, const protocol::ParameterDefinition& d) {
  const protocol::ParameterValue* v = set.find(d.key);
  return v ? shownValue(d, v->value) : QStringLiteral("-");
}

std::string toolVersion() {
  std::string text = versionText();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// "2026-01-31T14:05:09+08:00", as capctl-read writes the time.
std::string isoNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // Qt::ISODate writes no offset for a plain local time. Converting to a fixed offset first is
  // what puts the "+08:00" into the text.
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace

// Keeps the pointer, not a copy: the prompts must outlive every operation run with them, and null
// brings the real dialogs back.
void setCommissioningPromptsForTesting(const CommissioningPrompts* prompts) { testPrompts = prompts; }

CommissioningPanel::CommissioningPanel(TFrmMain& main, EngineeringWindow& window)
    : QGroupBox(QStringLiteral(" 调试 "), &window), main_(main), window_(window) {
  setObjectName(QStringLiteral("CommissioningPanel"));
  // captions, names and actions run in parallel: index i gives one button's caption, object name
  // and handler, so a new button needs an entry at the same place in all three, and the array
  // sizes and the loop bound raised.
  const char* const captions[5] = {"参数备份", "参数比较", "参数恢复", "调试报告", "打印…"};
  const char* const names[5] = {"ParameterBackup", "ParameterCompare", "ParameterRestore", "CommissioningReport",
                                "CommissioningReportPrint"};
  void (CommissioningPanel::*const actions[5])() = {
      &CommissioningPanel::backupParameters, &CommissioningPanel::compareParameters,
      &CommissioningPanel::restoreParameters, &CommissioningPanel::writeReport, &CommissioningPanel::printReport};
  for (int i = 0; i < 5; ++i) {
    // The panel owns the buttons as their parent. Three fit in a row: i = 4 falls in column 1 of
    // row 1, at x = 14 + 88 = 102 and y = 28 + 40 = 68.
    buttons_[i] = new Button(QString::fromUtf8(captions[i]), this);
    buttons_[i]->setObjectName(QString::fromUtf8(names[i]));
    // The report's two ways out side by side in the second row.
    buttons_[i]->setGeometry(14 + (i % 3) * 88, 28 + (i / 3) * 40, 80, 30);
    // The member pointer is copied into the lambda because actions is a local array that is gone
    // when a click arrives.
    connect(buttons_[i], &QPushButton::clicked, this, reporting([this, action = actions[i]] { (this->*action)(); }));
  }
  // This connection lasts as long as the panel and stores a note only while transact waits, so
  // status texts from other times are not taken for an answer. If several arrive during one wait,
  // the last one stands.
  connect(&window_, &EngineeringWindow::statusNoted, this, [this](const QString& text) {
    if (waiting_) noted_ = text;
  });
}

// Sends one command and returns when the window notes an outcome or kReplyTimeoutMs has passed. As
// filled here, the exchange holds the reply bytes, a problem text, and 0 for success or 1 for
// failure. Timers, input and received data are still handled during the wait, so callers must be
// ready for other handlers to run before it returns.
protocol::Exchange CommissioningPanel::transact(std::uint8_t address, const std::string& commandText) {
  noted_.reset();
  if (!protocol::sendToAddress(main_, address, commandText)) return {{}, "串口未打开", 1};
  waiting_ = true;
  QEventLoop loop;
  QTimer timeout;
  timeout.setSingleShot(true);
  connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Queued, so that the quit is carried out from the loop's own event processing: a direct quit
  // before exec has started would be lost. It also arrives after the constructor's connection has
  // stored the text in noted_.
  const auto quit = connect(&window_, &EngineeringWindow::statusNoted, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  timeout.start(kReplyTimeoutMs);
  if (!noted_) loop.exec();
  disconnect(quit);
  waiting_ = false;
  if (!noted_) return {{}, "无应答", 1};
  // Success is recognised by these two exact texts. If the window's wording changed, good replies
  // would be reported as failures with the success text as their problem. Any other note is passed
  // on as the problem.
  if (*noted_ == QStringLiteral("读取成功") || *noted_ == QStringLiteral("写入成功"))
    return {commlink::ParseFrameText(commlink::CommLink->FLastResponse), {}, 0};
  return {{}, noted_->toStdString(), 1};
}

// Tells the operator itself why the line cannot be used, so callers simply return on false. It
// needs an open port and a stopped cyclic read.
bool CommissioningPanel::readyToTalk() {
  if (!commlink::CommHandle || !commlink::CommLink) {
    main_.showMessage("请先打开串口！");
    return false;
  }
  // The cycle's answers would be taken for those of these requests.
  if (main_.RzBitBtn16->text() == QString::fromUtf8(protocol::CyclicRunningCaption)) {
    main_.showMessage("请先停止循环读！");
    return false;
  }
  return true;
}

// Needed because transact's event loop lets clicks through: a second operation started during a
// wait would reset noted_ and mix its answer with the first one's. This is a plain switch, not a
// counter, so pairs must not be nested; the inner false would enable the buttons too early.
void CommissioningPanel::setBusy(bool busy) {
  for (QPushButton* button : buttons_) button->setEnabled(!busy);
}

void CommissioningPanel::status(const QString& text) { window_.note(protocol::statusNote(text.toStdString())); }

// The settings file's folder, where the file dialogs start and the suggested names are placed.
QString CommissioningPanel::folder() const { return QFileInfo(QString::fromStdString(settings::settingsPath())).absolutePath(); }

// Reads the whole parameter set through transact. On failure the outcome's set is empty and
// problem says why, so callers test set before they dereference it.
protocol::SetOutcome CommissioningPanel::readController(std::uint8_t address) {
  setBusy(true);
  protocol::SetOutcome read =
      protocol::readSet([this](std::uint8_t a, const std::string& c) { return transact(a, c); }, address);
  setBusy(false);
  return read;
}

// The controller is read before a file name is asked for, so a failed read ends with a status note
// and no file dialog. Cancelling the dialog discards the values read.
void CommissioningPanel::backupParameters() {
  if (!readyToTalk()) return;
  const std::uint8_t address = protocol::chosenAddress(main_);
  const protocol::SetOutcome read = readController(address);
  if (!read.set) {
    status(QStringLiteral("参数备份失败：") + utf8(read.problem));
    return;
  }
  const platform::PortSettings port = settings::readPortSettings();
  protocol::ParameterFile file{toolVersion(), isoNow(), port.port, static_cast<int>(port.baud),
                               platform::parityName(port.parity).optionName, address, *read.set};
  const QString suggested =
      QDir(folder()).filePath(utf8(protocol::parameterFileName(address, QDateTime::currentSecsSinceEpoch())));
  const QString path = chooseFile(&window_, QStringLiteral("参数备份"), suggested, true);
  if (path.isEmpty()) {
    status(QStringLiteral("参数备份已取消"));
    return;
  }
  // saveFileWhole returns the reason for a failure, and an empty text means the file was saved.
  if (const std::string why = platform::saveFileWhole(path.toStdString(), protocol::encodeParameterFile(file));
      !why.empty()) {
    const QString message = QStringLiteral("参数文件保存失败：%1（%2）").arg(path, utf8(why));
    status(message);
    main_.showMessage(message.toStdString());
    return;
  }
  status(QStringLiteral("参数备份成功：") + path);
}

// The first file is always the left side; the right side is the controller or a second file.
// readyToTalk is asked only on the controller branch, so two files can be compared with the port
// closed.
void CommissioningPanel::compareParameters() {
  const QString path = chooseFile(&window_, QStringLiteral("参数比较：选择参数文件"), folder(), false);
  if (path.isEmpty()) return;
  auto loaded = protocol::loadParameterFile(path.toStdString());
  if (const auto* why = std::get_if<std::string>(&loaded)) {
    main_.showMessage(*why);
    return;
  }
  // A reference into loaded, which therefore has to stay alive and unchanged until showComparison
  // has returned.
  const protocol::ParameterFile& file = std::get<protocol::ParameterFile>(loaded);
  const int with = choose(&window_, QStringLiteral("参数比较"), QStringLiteral("%1 与哪一方比较？").arg(QFileInfo(path).fileName()),
                          {QStringLiteral("与控制器比较"), QStringLiteral("与另一文件比较")});
  if (with == 0) {
    if (!readyToTalk()) return;
    const std::uint8_t address = protocol::chosenAddress(main_);
    const protocol::SetOutcome read = readController(address);
    if (!read.set) {
      status(QStringLiteral("参数比较失败：") + utf8(read.problem));
      return;
    }
    showComparison(QFileInfo(path).fileName(), file.set, QStringLiteral("控制器（地址 %1）").arg(address), *read.set);
  } else if (with == 1) {
    const QString otherPath = chooseFile(&window_, QStringLiteral("参数比较：选择另一参数文件"), folder(), false);
    if (otherPath.isEmpty()) return;
    auto other = protocol::loadParameterFile(otherPath.toStdString());
    if (const auto* why = std::get_if<std::string>(&other)) {
      main_.showMessage(*why);
      return;
    }
    showComparison(QFileInfo(path).fileName(), file.set, QFileInfo(otherPath).fileName(),
                   std::get<protocol::ParameterFile>(other).set);
  }
}

void CommissioningPanel::showComparison(const QString& leftTitle, const protocol::ParameterSet& left,
                                        const QString& rightTitle, const protocol::ParameterSet& right) {
  // Built at the first comparison and kept as a child of the engineering window. Later calls find
  // the table and the summary by object name and refill them, so the names here and in the lookups
  // below must agree.
  if (!comparison_) {
    comparison_ = new QDialog(&window_);
    comparison_->setObjectName(QStringLiteral("ParameterComparison"));
    comparison_->setWindowTitle(QStringLiteral("参数比较"));
    comparison_->resize(640, 560);
    auto* layout = new QVBoxLayout(comparison_);
    auto* summary = new QLabel(comparison_);
    summary->setObjectName(QStringLiteral("ComparisonSummary"));
    auto* table = new QTableWidget(comparison_);
    table->setObjectName(QStringLiteral("ComparisonTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(summary);
    layout->addWidget(table);
  }
  auto* table = comparison_->findChild<QTableWidget*>(QStringLiteral("ComparisonTable"));
  const auto& definitions = protocol::parameterDefinitions();
  const std::vector<std::string> differing = protocol::differingKeys(left, right);
  // clear removes the header texts along with the cells, which is why the headers are set again on
  // each call, after the column count.
  table->clear();
  table->setColumnCount(3);
  table->setRowCount(static_cast<int>(definitions.size()));
  table->setHorizontalHeaderLabels({QStringLiteral("参数"), leftTitle, rightTitle});
  // One row for each definition, in the definitions' order, whether or not the values differ;
  // differing rows are only highlighted.
  for (int row = 0; row < static_cast<int>(definitions.size()); ++row) {
    const protocol::ParameterDefinition& d = definitions[static_cast<std::size_t>(row)];
    const bool differs = std::find(differing.begin(), differing.end(), d.key) != differing.end();
    const QString cells[3] = {QString::fromUtf8(d.name), shownValue(left, d), shownValue(right, d)};
    for (int column = 0; column < 3; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (differs) {
        item->setBackground(QColor(0xFF, 0xE0, 0x80));
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
      }
      // The table takes ownership of the item and deletes it at the next clear.
      table->setItem(row, column, item);
    }
  }
  table->resizeColumnsToContents();
  const QString summary = differing.empty() ? QStringLiteral("参数相同") : QStringLiteral("%1 项不同（已突出显示）").arg(differing.size());
  comparison_->findChild<QLabel*>(QStringLiteral("ComparisonSummary"))->setText(summary);
  status(QStringLiteral("参数比较：") + summary);
  comparison_->show();
  comparison_->raise();
}

// Works in two passes. The file, its planned writes and the address list are settled before the
// line is used, so a mistake in any of them ends the restore with nothing sent. The first pass
// then compares each address with the wanted set, and the second writes, after one confirmation
// that covers all addresses.
void CommissioningPanel::restoreParameters() {
  const QString path = chooseFile(&window_, QStringLiteral("参数恢复：选择参数文件"), folder(), false);
  if (path.isEmpty()) return;
  auto loaded = protocol::loadParameterFile(path.toStdString());
  if (const auto* why = std::get_if<std::string>(&loaded)) {
    main_.showMessage(*why);
    return;
  }
  const protocol::ParameterSet wanted = std::get<protocol::ParameterFile>(loaded).set;
  // The window's own checks, with their messages, before anything is sent.
  auto planned = protocol::planSetWrites(wanted);
  if (const auto* refused = std::get_if<std::string>(&planned)) {
    status(QStringLiteral("参数恢复未执行：") + utf8(*refused));
    main_.showMessage(*refused);
    return;
  }
  const auto writes = std::get<std::vector<protocol::PlannedWrite>>(std::move(planned));
  // The main window's current address is offered as the default, so accepting the dialog unchanged
  // restores just that controller. Cancelling ends the restore silently.
  const auto typed = askText(&window_, QStringLiteral("参数恢复"), QStringLiteral("写入的通讯地址（如 1、1-8 或 1,3,5）："),
                             main_.cid->currentText().trimmed());
  if (!typed) return;
  const auto addresses = protocol::parseAddressList(typed->trimmed().toStdString());
  if (!addresses) {
    main_.showMessage("通讯地址输入有误！");
    return;
  }
  // Asked here, directly before the first exchange, because the port can be lost while the dialogs
  // above are open.
  if (!readyToTalk()) return;

  const protocol::Transact send = [this](std::uint8_t a, const std::string& c) { return transact(a, c); };
  setBusy(true);
  std::vector<protocol::AddressApply> plans;
  QString summary;
  bool anyChange = false;
  for (const int address : *addresses) {
    plans.push_back(protocol::planApply(send, static_cast<std::uint8_t>(address), wanted));
    // Valid only within this round: the next push_back may move the vector's elements.
    const protocol::AddressApply& plan = plans.back();
    summary += QStringLiteral("地址 %1：").arg(address);
    // An address that cannot be read is listed with its problem and the loop goes on, so one
    // silent controller does not hold up the others.
    if (!plan.problem.empty()) summary += QStringLiteral("读取失败（%1），不写入").arg(utf8(plan.problem));
    else if (plan.changes.empty()) summary += QStringLiteral("无需修改");
    for (const protocol::ParameterChange& c : plan.changes) {
      const protocol::ParameterDefinition& d = *protocol::parameterDefinition(c.key);
      summary += QStringLiteral("\n    %1 %2 → %3").arg(QString::fromUtf8(d.name), shownValue(d, c.from), shownValue(d, c.to));
      anyChange = true;
    }
    summary += QStringLiteral("\n");
  }
  setBusy(false);
  if (!anyChange) {
    showRestoreReport(summary);
    status(QStringLiteral("参数恢复：无需写入"));
    return;
  }
  // The summary shown for confirmation lists each change as old value → new value under its
  // address, so the operator sees the whole effect before the first write.
  if (!confirm(&window_, QStringLiteral("参数恢复"), summary + QStringLiteral("\n确定写入以上参数？"))) {
    status(QStringLiteral("参数恢复已取消"));
    return;
  }

  // The first pass gave the buttons back before the confirmation, so the early returns above need
  // no clean-up; the writes disable them again.
  setBusy(true);
  QString report;
  int failedAddresses = 0;
  using Result = protocol::ParameterChange::Result;
  // Taken by non-const reference because carryOutApply records its results in the plan, and the
  // report below is built from them.
  for (protocol::AddressApply& plan : plans) {
    protocol::carryOutApply(send, plan, wanted, writes);
    report += QStringLiteral("地址 %1：").arg(plan.address);
    if (!plan.problem.empty()) report += QStringLiteral("读取失败（%1），未写入").arg(utf8(plan.problem));
    else if (plan.changes.empty()) report += QStringLiteral("无需修改");
    else report += plan.allDone() ? QStringLiteral("全部写入并读回一致") : QStringLiteral("有失败");
    // Counts addresses, not parameters: two failed parameters at one address add 1, and the final
    // status then speaks of one address.
    if (!plan.allDone()) ++failedAddresses;
    for (const protocol::ParameterChange& c : plan.changes) {
      const protocol::ParameterDefinition& d = *protocol::parameterDefinition(c.key);
      QString result;
      // Each change gets its own verdict. For a change from 10 to 12 that reads back as 10, the
      // line shows "10 → 12" followed by "读回不一致：读回 10", without units. The problem text is used
      // only where a write or a read-back failed.
      switch (c.result) {
        case Result::Done: result = QStringLiteral("已写入，读回一致"); break;
        case Result::WriteFailed: result = QStringLiteral("写入失败：") + utf8(c.problem); break;
        case Result::ReadBackDiffers: result = QStringLiteral("读回不一致：读回 ") + shownValue(d, c.readBack); break;
        case Result::NotReadBack: result = QStringLiteral("已写入，读回失败：") + utf8(c.problem); break;
        case Result::Pending: result = QStringLiteral("未写入"); break;
      }
      report += QStringLiteral("\n    %1 %2 → %3  %4").arg(QString::fromUtf8(d.name), shownValue(d, c.from), shownValue(d, c.to), result);
    }
    report += QStringLiteral("\n");
  }
  setBusy(false);
  showRestoreReport(report);
  status(failedAddresses == 0 ? QStringLiteral("参数恢复成功：%1 个地址").arg(plans.size())
                              : QStringLiteral("参数恢复失败：%1 个地址有失败，见报告").arg(failedAddresses));
}

// Shows either the plan's summary, when there was nothing to write, or the report of the writes.
// The dialog is created once and reused, each text replacing the last. show does not block, so the
// caller goes on to set its status.
void CommissioningPanel::showRestoreReport(const QString& text) {
  if (!restoreReport_) {
    restoreReport_ = new QDialog(&window_);
    restoreReport_->setObjectName(QStringLiteral("RestoreReport"));
    restoreReport_->setWindowTitle(QStringLiteral("参数恢复报告"));
    restoreReport_->resize(640, 420);
    auto* layout = new QVBoxLayout(restoreReport_);
    auto* view = new QPlainTextEdit(restoreReport_);
    view->setObjectName(QStringLiteral("RestoreReportText"));
    view->setReadOnly(true);
    layout->addWidget(view);
  }
  restoreReport_->findChild<QPlainTextEdit*>(QStringLiteral("RestoreReportText"))->setPlainText(text);
  restoreReport_->show();
  restoreReport_->raise();
}

// Returns nullopt when the line is not ready or either question is cancelled. Failed reads do not
// stop it: they are left in the data's problems, and the callers still produce the report and
// state their number.
std::optional<protocol::CommissioningData> CommissioningPanel::gatherReport() {
  if (!readyToTalk()) return std::nullopt;
  const std::uint8_t address = protocol::chosenAddress(main_);
  settings::IniFile ini;
  using namespace settings;
  const auto site = askText(&window_, QStringLiteral("调试报告"), QStringLiteral("现场："),
                            utf8(ini.ReadString(kReportSection, kReportSiteKey, "")));
  if (!site) return std::nullopt;
  const auto person = askText(&window_, QStringLiteral("调试报告"), QStringLiteral("操作人员："),
                              utf8(ini.ReadString(kReportSection, kReportOperatorKey, "")));
  if (!person) return std::nullopt;
  // Stored only once both answers are in, so cancelling the second question leaves both old
  // values. The texts become the defaults for the next report.
  ini.WriteStrings({{kReportSection, kReportSiteKey, site->toStdString()},
                    {kReportSection, kReportOperatorKey, person->toStdString()}});

  protocol::CommissioningData data;
  data.toolVersion = toolVersion();
  data.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
  data.site = site->toStdString();
  data.operatorName = person->toStdString();
  const platform::PortSettings port = settings::readPortSettings();
  data.port = port.port + " " + std::to_string(port.baud) + " " + platform::parityName(port.parity).optionName;
  data.address = address;
  for (const auto& point : window_.trendPage()->history().points()) data.trend.push_back({point.at, point.sample});
  setBusy(true);
  protocol::gatherCommissioningData([this](std::uint8_t a, const std::string& c) { return transact(a, c); }, address,
                                    data);
  setBusy(false);
  // The window's traffic since the port opened, the report's own reads among it.
  data.traffic = protocol::windowTraffic().figures();
  // Must follow the assignment of the figures, which replaces the whole traffic record, scope
  // included.
  data.traffic.scope = "自串口打开以来";
  return data;
}

// The data is gathered before the path is asked for, so cancelling the file dialog costs the
// reads, while the site and operator stay saved.
void CommissioningPanel::writeReport() {
  const std::optional<protocol::CommissioningData> data = gatherReport();
  if (!data) return;
  // For address 5 on 31 January 2026 at 14:05:09 this suggests 调试报告-5-20260131-140509.pdf; the
  // time to the second keeps successive reports apart.
  const QString suggested = QDir(folder()).filePath(QStringLiteral("调试报告-%1-%2.pdf")
                                                        .arg(data->address)
                                                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
  const QString path = chooseFile(&window_, QStringLiteral("调试报告"), suggested, true);
  if (path.isEmpty()) {
    status(QStringLiteral("调试报告已取消"));
    return;
  }
  if (const QString why = writeCommissioningReport(*data, path); !why.isEmpty()) {
    status(why);
    main_.showMessage(why.toStdString());
    return;
  }
  // A report with failed reads still counts as saved, with their number in the status. The path is
  // filled in last, so a sequence such as "%1" inside it is not taken for a placeholder.
  status(data->problems.empty() ? QStringLiteral("调试报告已保存：") + path
                                : QStringLiteral("调试报告已保存（%1 项读取失败）：%2").arg(data->problems.size()).arg(path));
}

// Shares gatherReport with writeReport, so the same questions and reads come first. The printer is
// set up by choosePrinter before anything is drawn, and refusing it leaves the gathered data
// unused.
void CommissioningPanel::printReport() {
  const std::optional<protocol::CommissioningData> data = gatherReport();
  if (!data) return;
  QPrinter printer(QPrinter::HighResolution);
  if (!choosePrinter(&window_, printer)) {
    status(QStringLiteral("调试报告打印已取消"));
    return;
  }
  // As with the PDF, an empty text means success; otherwise the reason goes to the status line and
  // a message box.
  if (const QString why = printCommissioningReport(*data, printer); !why.isEmpty()) {
    status(why);
    main_.showMessage(why.toStdString());
    return;
  }
  status(data->problems.empty() ? QStringLiteral("调试报告已打印")
                                : QStringLiteral("调试报告已打印（%1 项读取失败）").arg(data->problems.size()));
}

}  // namespace ui
