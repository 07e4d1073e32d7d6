// TFrmSet: layout, filling from default.ini, OK writing it back, and the port close on edit.
#include "ui/uFrmSet.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QGuiApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>

#include <filesystem>
#include <vector>

#include "link/UCommTrm.h"
#include "link/network_line.h"
#include "link/port_recovery.h"
#include "link/usb_latency_note.h"
#include "platform/port_discovery.h"
#include "platform/serial_device.h"
#include "settings/comm_settings.h"
#include "settings/ini_file.h"
#include "settings/recent_ports.h"
#include "ui/controller_search_dialog.h"
#include "ui/controls.h"
#include "ui/glyphs.h"
#include "ui/message_box.h"
#include "ui/port_dialog_testing.h"

namespace {

// Fills the port settings dialog from one section of default.ini and writes it back on OK. The
// constructor lays out the controls and calls FormCreate, which lists the ports and loads the
// stored values. The boxes then hold the only copy of the settings, and RzBitBtn2Click reads them
// back from there. An edit of the port closes the open link at once, through CommPortChange. A
// search result goes into the same boxes and is stored by the same OK path.
const char* const kSection = "COMMSET";

// Returned by reference so that setPortDiscoveryRootForTesting can assign to it. FormCreate and
// UsbLatencyNote read it at each call, so a root for the port list must be set before the dialog
// is built.
std::string& discoveryRoot() {
  static std::string root = "/";
  return root;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  // The label takes the size of its text here, which the constructor relies on when it
  // right-aligns LabelRs485 by its width.
  label->adjustSize();
  return label;
}

QLabel* makePicture(QWidget* parent, const char* name, const QPixmap& picture, const QRect& geometry) {
  auto* image = new QLabel(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(geometry);
  image->setPixmap(picture);
  return image;
}

ui::EntryBox* makeEntry(QWidget* parent, const char* name, int x, int y) {
  auto* entry = new ui::EntryBox(parent);
  entry->setObjectName(QString::fromLatin1(name));
  entry->setGeometry(x, y, 153, 20);
  return entry;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QIcon& glyph, int x) {
  auto* button = new ui::Button(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(glyph);
  button->setGeometry(x, 8, 81, 25);
  return button;
}

// How each network form is written, for the operator to fill in.
const QStringList kNetworkPortForms = {
    QStringLiteral("socket://host:port"), QStringLiteral("rfc2217://host:port"),
    QStringLiteral("modbus-tcp://host:port"), QStringLiteral("listen://:port")};

// The network ports: those used last in the list after the machine's own, and the forms
// among what the text completes to as it is typed, as the box completed its items before.
void offerNetworkPorts(ui::EntryBox* port) {
  // Added without item data, which is how the activated handler tells these entries from the
  // stable names and leaves their text alone.
  for (const std::string& used : settings::readRecentNetworkPorts()) port->addItem(QString::fromStdString(used));
  QStringList completions;
  // The completions are a copy of the items at this moment, so the box must already hold its
  // devices and stable names. An item added later would be listed but not completed.
  for (int i = 0; i < port->count(); ++i) completions.append(port->itemText(i));
  completions.append(kNetworkPortForms);
  // Model and completer both have the box as parent and are freed with it.
  auto* completer = new QCompleter(new QStringListModel(completions, port), port);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::InlineCompletion);
  port->setCompleter(completer);
  port->lineEdit()->setPlaceholderText(QStringLiteral("如 socket://host:port"));
  port->setToolTip(QStringLiteral("串口设备，或网络端口：\n") + kNetworkPortForms.join(QStringLiteral("\n")));
}

}  // namespace

void ui::setPortDiscoveryRootForTesting(const std::string& root) { discoveryRoot() = root.empty() ? "/" : root; }

TFrmSet::TFrmSet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FrmSet"));
  setWindowTitle(QStringLiteral("通讯口配置"));
  setFixedSize(435, 294);
  setFont(ui::windowFont(12));
  QPalette look = palette();
  look.setColor(QPalette::Window, look.color(QPalette::Button));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    look.setColor(role, Qt::darkBlue);
  setPalette(look);
  // The close action is "free": the dialog destroys itself once it has closed.
  FormClose();

  auto* panel = new QFrame(this);
  RzPanel1 = panel;
  panel->setObjectName(QStringLiteral("RzPanel1"));
  panel->setGeometry(7, 7, 417, 233);
  panel->setFrameStyle(QFrame::Box | QFrame::Plain);
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);

  Image1 = makePicture(panel, "Image1", ui::bannerPicture(QSize(394, 34), qApp->devicePixelRatio()), QRect(8, 8, 394, 34));
  Label3 = makeLabel(panel, "Label3", QStringLiteral("通讯口配置"), 58, 19);
  QPalette lightGrey = Label3->palette();
  lightGrey.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
  Label3->setPalette(lightGrey);
  Label4 = makeLabel(panel, "Label4", QStringLiteral("串口设置"), 32, 56);
  QPixmap rule(409, 1);
  rule.fill(QColor(0x80, 0x80, 0x80));
  Image6 = makePicture(panel, "Image6", rule, QRect(48, 62, 409, 1));

  Label6 = makeLabel(panel, "Label6", QStringLiteral("串口："), 56, 84);
  CommPort = makeEntry(panel, "CommPort", 96, 80);
  Label5 = makeLabel(panel, "Label5", QStringLiteral("波特率："), 44, 108);
  CommBaud = makeEntry(panel, "CommBaud", 96, 104);
  CommBaud->fill({"600", "1200", "2400", "4800", "9600", "19200", "38400"});
  Label1 = makeLabel(panel, "Label1", QStringLiteral("校验位："), 44, 132);
  CommParity = makeEntry(panel, "CommParity", 96, 128);
  // The order is fixed: the index is what COMMPARITY stores, what parityFromNumber is given, and
  // what SearchButtonClick gets by casting a platform::Parity. Moving an item would change the
  // meaning of files already written.
  CommParity->fill({QStringLiteral("无校验"), QStringLiteral("奇校验"), QStringLiteral("偶校验")});

  // Beside the three settings, in their column: who switches an RS-485 adapter's direction.
  LabelRs485 = makeLabel(panel, "LabelRs485", QStringLiteral("RS485："), 0, 156);
  // Puts the label's right edge at x = 92, four pixels before the box at 96, whatever width the
  // font gives it. A label 50 wide lands at x = 42.
  LabelRs485->move(92 - LabelRs485->width(), 156);
  CommRs485 = new QComboBox(panel);
  CommRs485->setObjectName(QStringLiteral("CommRs485"));
  CommRs485->setGeometry(96, 152, 153, 20);
  const struct {
    platform::Rs485Mode mode;
    const char* text;
    const char* tip;
  } rs485Items[] = {
      {platform::Rs485Mode::Auto, "auto（自动）", "驱动支持 RS-485 模式时由内核切换方向，否则不切换"},
      {platform::Rs485Mode::Kernel, "kernel（内核）", "由驱动的 RS-485 模式切换方向（发送时 RTS 有效）；驱动不支持时串口打不开"},
      {platform::Rs485Mode::Rts, "rts（程序切换）", "每次发送前拉高 RTS，发送完毕后拉低，用于没有自动方向控制的适配器"},
      {platform::Rs485Mode::Off, "off（关闭）", "不切换方向：RS-232 或能自动切换方向的 RS-485 适配器"},
  };
  for (const auto& item : rs485Items) {
    // The mode's name is the item's data, so loading and storing go by name and the shown text can
    // change freely. Auto must stay the first item, since FormCreate falls back to index 0.
    CommRs485->addItem(QString::fromUtf8(item.text), QString::fromLatin1(platform::rs485ModeName(item.mode)));
    CommRs485->setItemData(CommRs485->count() - 1, QString::fromUtf8(item.tip), Qt::ToolTipRole);
  }
  CommRs485->setToolTip(QStringLiteral("RS-485 收发方向的切换"));

  RzLabel1 = makeLabel(panel, "RzLabel1", QStringLiteral("提示：\n波特率、校验位需要与仪表通讯口配置一致！！！"), 24, 184);
  RzLabel1->resize(264, 24);
  QPalette green = RzLabel1->palette();
  green.setColor(QPalette::WindowText, QColor(0, 128, 0));
  RzLabel1->setPalette(green);
  Image4 = makePicture(panel, "Image4", ui::connectorPicture(QSize(109, 101), qApp->devicePixelRatio()), QRect(280, 120, 109, 101));
  // The picture starts at x = 280 while the hint label reaches 24 + 264 = 288 in the same rows, so
  // it goes beneath its siblings to keep the hint on top.
  Image4->lower();
  SearchButton = new ui::Button(QStringLiteral("查找控制器"), panel);
  SearchButton->setObjectName(QStringLiteral("SearchButton"));
  SearchButton->setGeometry(256, 79, 84, 22);

  RzPanel2 = new QWidget(this);
  RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
  // 248 + 46 gives the dialog's height of 294. showUsbLatencyNote moves this strip down and adds
  // the same amount to the height, so the three numbers must change together.
  RzPanel2->setGeometry(0, 248, 435, 46);
  RzBitBtn2 = makeButton(RzPanel2, "RzBitBtn2", QStringLiteral("确定"), ui::buttonIcon(&ui::okGlyph), 236);
  RzBitBtn3 = makeButton(RzPanel2, "RzBitBtn3", QStringLiteral("取消"), ui::buttonIcon(&ui::cancelGlyph), 336);

  UsbLatency = new QLabel(this);
  UsbLatency->setObjectName(QStringLiteral("UsbLatency"));
  UsbLatency->setTextInteractionFlags(Qt::TextSelectableByMouse);
  UsbLatency->setWordWrap(true);
  QPalette warning = UsbLatency->palette();
  warning.setColor(QPalette::WindowText, QColor(0xB0, 0x30, 0x00));
  UsbLatency->setPalette(warning);
  UsbLatency->hide();

  // Each call places its second widget right after its first, so the chain has to be built in this
  // order: OK, Cancel, port, baud rate, parity, RS485.
  setTabOrder(RzBitBtn2, RzBitBtn3);
  setTabOrder(RzBitBtn3, CommPort);
  setTabOrder(CommPort, CommBaud);
  setTabOrder(CommBaud, CommParity);
  setTabOrder(CommParity, CommRs485);

  connect(RzBitBtn2, &QPushButton::clicked, this, ui::reporting([this] { RzBitBtn2Click(); }));
  connect(RzBitBtn3, &QPushButton::clicked, this, ui::reporting([this] { RzBitBtn3Click(); }));
  connect(SearchButton, &QPushButton::clicked, this, ui::reporting([this] { SearchButtonClick(); }));
  connect(CommPort, &ui::EntryBox::operatorChanged, this, ui::reporting([this] { CommPortChange(); }));
  // A stable name's line shows the device it points to; what is stored is the name alone.
  connect(CommPort, &QComboBox::activated, this, [this](int index) {
    // Only the stable names carry data. For a device path or a network port the variant is invalid
    // and the chosen text stays as it is.
    const QVariant name = CommPort->itemData(index);
    if (name.isValid()) CommPort->setEntryText(name.toString());
  });

  // Runs before the three connections below, so that filling the boxes does not work out the note
  // for each change; the call at the end does it once.
  FormCreate();
  // Whatever changes the port, its baud rate or parity, by the operator or by code.
  connect(CommPort, &QComboBox::currentTextChanged, this, [this] { showUsbLatencyNote(); });
  connect(CommBaud, &QComboBox::currentTextChanged, this, [this] { showUsbLatencyNote(); });
  connect(CommParity, &QComboBox::currentIndexChanged, this, [this] { showUsbLatencyNote(); });
  showUsbLatencyNote();
}

QString TFrmSet::UsbLatencyNote(const std::string& port, platform::BaudRate baud, platform::Parity parity) {
  const std::filesystem::path root = discoveryRoot();
  // The part joined to the root must be relative: with "/sys" the path operator would drop the
  // root and use the real system.
  return QString::fromStdString(commlink::usbLatencyNote(port, baud, parity, (root / "sys").string()));
}

// Works out the note from what the boxes hold now and lays the dialog out around it. A baud rate
// that is no number, or a parity that maps to none, counts as no note.
void TFrmSet::showUsbLatencyNote() {
  bool isNumber = false;
  const int baud = CommBaud->entryText().trimmed().toInt(&isNumber);
  const auto parity = platform::parityFromNumber(CommParity->currentIndex());
  const QString note = isNumber && parity ? UsbLatencyNote(CommPort->entryText().toStdString(), baud, *parity) : QString();
  UsbLatency->setText(note);
  UsbLatency->setVisible(!note.isEmpty());
  // The dialog as it always was, and taller by the note while there is one.
  int extra = 0;
  if (!note.isEmpty()) {
    const int width = 421;
    // The note's height at this width plus a gap of 4. For a note 30 high, extra is 34: the note
    // covers 244 to 274, the buttons move to 282 and the dialog becomes 328 high. Without a note
    // extra is 0 and the original layout returns.
    extra = UsbLatency->heightForWidth(width) + 4;
    UsbLatency->setGeometry(7, 244, width, extra - 4);
  }
  RzPanel2->move(0, 248 + extra);
  setFixedSize(435, 294 + extra);
}

void TFrmSet::ListCommPorts(QStringList& ports, const std::string& sysClassTty) {
  std::vector<std::string> names;
  try {
    // The names are collected apart and appended only after the listing has succeeded, so a
    // failure cannot leave half a list in ports. Entries already there are kept.
    names = platform::listSerialPorts(sysClassTty);
  } catch (...) {
    // Ports that cannot be listed leave the list as it was, without a message.
    return;
  }
  for (const std::string& name : names) ports.append(QString::fromStdString(name));
}

void TFrmSet::FormCreate() {
  const std::filesystem::path root = discoveryRoot();
  QStringList ports;
  ListCommPorts(ports, (root / "sys/class/tty").string());
  CommPort->fill(ports);
  // After the device paths, the adapters' stable names, which survive a replug onto another
  // ttyUSB number.
  for (const platform::DiscoveredPort& stable : platform::listStablePortNames((root / "dev/serial/by-id").string()))
    CommPort->addItem(QString::fromStdString(stable.shown), QString::fromStdString(stable.name));
  // Comes after the devices and stable names, because it builds the completions from the items
  // present.
  offerNetworkPorts(CommPort);
  // Leaves no list item chosen, since the stored port set below need not be among them.
  CommPort->setCurrentIndex(-1);

  const settings::IniFile ini;
  CommPort->setEntryText(QString::fromStdString(ini.ReadString(kSection, "COMMPORT", "COM1")));
  CommBaud->setEntryText(QString::fromStdString(ini.ReadString(kSection, "COMMBAUD", "9600")));
  CommParity->setCurrentIndex(0);
  // An index outside the items leaves none chosen.
  CommParity->setCurrentIndex(ini.ReadInteger(kSection, "COMMPARITY", 0));
  const std::string stored = ini.ReadString(kSection, "RS485", "");
  rs485Stored_ = !stored.empty();
  const int rs485 = CommRs485->findData(QString::fromStdString(stored));
  // A stored name that matches no item gives -1 and shows as the first item, auto.
  CommRs485->setCurrentIndex(rs485 < 0 ? 0 : rs485);
}

// Stores what the boxes hold, then ends the dialog. If the write throws, done is not reached and
// the dialog stays open.
void TFrmSet::RzBitBtn2Click() {
  // One replacement of the file: a crash never leaves a new port with an old baud rate.
  const std::string port = CommPort->entryText().toStdString();
  std::vector<settings::IniEntry> entries{{kSection, "COMMPORT", port},
                                         {kSection, "COMMBAUD", CommBaud->entryText().toStdString()},
                                         {kSection, "COMMPARITY", std::to_string(CommParity->currentIndex())}};
  const std::string rs485 = CommRs485->currentData().toString().toStdString();
  // With no stored key and auto chosen, nothing is added. Once the key exists it is written even
  // for auto; otherwise going from kernel back to auto would leave kernel in the file.
  if (rs485Stored_ || rs485 != platform::rs485ModeName(platform::Rs485Mode::Auto))
    entries.push_back({kSection, "RS485", rs485});
  // Only a name that parses as a network port updates the list of recent ones, and it does so in
  // the same write as the settings.
  if (commlink::parseNetworkPortName(port)) {
    const std::vector<settings::IniEntry> recent = settings::recentNetworkPortEntries(port);
    entries.insert(entries.end(), recent.begin(), recent.end());
  }
  settings::IniFile().WriteStrings(entries);
  done(mrOk);
}

// Writes nothing to the file. A port already closed by an edit stays closed, as nothing here opens
// it again.
void TFrmSet::RzBitBtn3Click() { close(); }

void TFrmSet::CommPortChange() {
  // Both are checked because the link object may be absent, or present with no port open. The wait
  // for a lost port is dropped in either case.
  if (commlink::CommLink && commlink::CommHandle) commlink::CommLink->ClosePort();
  // A port the operator changes is no longer waited for if its device had gone.
  commlink::forgetLostPort();
}

void TFrmSet::SearchButtonClick() {
  CommPortChange();
  std::optional<protocol::LineSetting> stored;
  bool baudRead = false;
  const int baud = CommBaud->entryText().toInt(&baudRead);
  const std::optional<platform::Parity> parity = platform::parityFromNumber(CommParity->currentIndex());
  // Passed on only when the baud rate is a positive number and a parity is chosen; otherwise the
  // search starts without a stored setting.
  if (baudRead && baud > 0 && parity) stored = protocol::LineSetting{baud, *parity};
  ui::ControllerSearchDialog search(this, CommPort->entryText(), stored);
  // The dialog has no fields for the two timeouts, so they come from the settings in use. The
  // RS485 mode is the one chosen in the box, even if OK has not stored it yet.
  const platform::PortSettings inUse = settings::readPortSettings();
  search.useLineOptions(
      platform::rs485ModeFromName(CommRs485->currentData().toString().toStdString()).value_or(inUse.rs485),
      std::chrono::milliseconds(inUse.byteTimeoutMs), std::chrono::milliseconds(inUse.timeoutMs));
  std::optional<protocol::FoundController> chosen;
  // Capturing the local by reference is sound because exec blocks until the search closes, and the
  // connection ends with the search object in this same function.
  connect(&search, &ui::ControllerSearchDialog::chosen, this,
          [&chosen](const protocol::FoundController& controller) { chosen = controller; });
  search.exec();
  if (!chosen) return;
  CommPort->setEntryText(QString::fromStdString(chosen->port));
  // When the setting is not known, the baud rate and parity in the boxes stay and are stored
  // together with the new port.
  if (chosen->settingKnown) {
    CommBaud->setEntryText(QString::number(chosen->setting.baud));
    CommParity->setCurrentIndex(static_cast<int>(chosen->setting.parity));
  }
  // Emitted before the OK step, which ends the dialog and may let it be freed. Nothing that uses
  // the dialog should follow that call.
  emit controllerChosen(chosen->address);
  RzBitBtn2Click();
}

// The dialog must be created with new, and a caller must not use its pointer after it has closed.
void TFrmSet::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TFrmSet::closeEvent(QCloseEvent* event) {
  // Sets the attribute again, so that closing frees the dialog even if it was cleared after
  // construction.
  FormClose();
  QDialog::closeEvent(event);
}

void TFrmSet::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      // Returns before QDialog::keyPressEvent, which would reject the dialog on Escape and click a
      // default button on Enter. Other keys still get its normal handling.
      event->ignore();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
