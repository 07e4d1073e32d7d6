// TFrmMain: creation, FormCreate, the handlers of the face and the hidden pages, and the
// bindings of controls to handlers, the catalogue's and the writes' buttons by their rows.
#include "ui/Ufrmmain.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "link/port_recovery.h"
#include "link/rx_drain.h"
#include "protocol/parameter_set.h"
#include "protocol/parameter_writes.h"
#include "protocol/requests.h"
#include "settings/comm_settings.h"
#include "settings/meter_settings.h"
#include "ui/UFrmAbout.h"
#include "ui/engineering_window.h"
#include "ui/traffic_monitor.h"
#include "ui/uFrmSet.h"

TFrmMain::TFrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  buildLayout();
  bindHandlers();
  ui::addTrafficMonitorLink(this);
  ui::attachEngineeringWindow(*this);
  attachToLowerLayers();
  FormCreate();
}

TFrmMain::~TFrmMain() { detachFromLowerLayers(); }

void TFrmMain::FormCreate() {
  setWindowTitle(QStringLiteral("TOLVEK21路控制器通讯测试软件"));
  RzPageControl1->setActivePageIndex(0);
  OpenCommPort();
  for (int address = 1; address <= 254; ++address)
    cid->addItem(QStringLiteral("%1").arg(address, 3, 10, QLatin1Char('0')));
  cid->setCurrentIndex(0);
  // Double-buffered painting is what every Qt widget does already.
}

void TFrmMain::OpenCommPort() {
  // A port opened anew is no longer waited for as lost.
  commlink::forgetLostPort();
  answers_.portChanged();
  commlink::OpenCommPort(settings::readPortSettings(), rxTarget(), *this, *this);
}

void TFrmMain::RzBitBtn1Click() { RzPageControl1->setActivePageIndex(1); }

void TFrmMain::RzBitBtn2Click() { RzPageControl1->setActivePageIndex(0); }

void TFrmMain::RzBitBtn14Click() {
  RzPageControl4->setActivePageIndex(0);
  RzBitBtn16->show();
  RzBitBtn38->show();
}

void TFrmMain::RzBitBtn15Click() {
  RzPageControl4->setActivePageIndex(1);
  RzBitBtn16->show();
  RzBitBtn38->show();
}

void TFrmMain::RzBitBtn31Click() {
  RzPageControl4->setActivePageIndex(2);
  RzBitBtn38->hide();
  RzBitBtn16->hide();
}

void TFrmMain::RzBitBtn9Click() { RzPageControl2->setActivePageIndex(0); }

void TFrmMain::RzBitBtn10Click() { RzPageControl2->setActivePageIndex(1); }

void TFrmMain::Cbox_109Change() { settings::showWorkingModePage(*this); }

void TFrmMain::RzBitBtn3Click() {
  const bool wasOpen = commlink::CommHandle != nullptr || commlink::portLost();
  auto* dialog = new TFrmSet(this);
  connect(dialog, &TFrmSet::controllerChosen, this, [this](int address) {
    const int index = cid->findText(QStringLiteral("%1").arg(address, 3, 10, QLatin1Char('0')));
    if (index >= 0) cid->setCurrentIndex(index);
  });
  if (dialog->exec() != TFrmSet::mrOk) {
    // The dialog closed the port (or gave up waiting for a lost one) when the operator changed
    // the port text. Left closed, the pane would go on saying open while every request says
    // "请先打开串口！".
    if (wasOpen && !commlink::CommHandle && !commlink::portLost()) OpenCommPort();
    return;
  }
  OpenCommPort();
  // Green even when the reopen failed: the box has told the operator already.
  Commstat->setEnabled(true);
}

void TFrmMain::RzBitBtn5Click() {
  if (AboutBox) AboutBox->exec();
}

void TFrmMain::RzBitBtn4Click() { close(); }

void TFrmMain::bindHandlers() {
  using Handler = void (TFrmMain::*)();
  // The handlers the system names, by the controls that fire them; a second control may
  // share a handler.
  const std::pair<const char*, Handler> clicks[] = {
      {"Label37", &TFrmMain::RzBitBtn3Click},
      {"RzBitBtn3", &TFrmMain::RzBitBtn3Click},
      {"Label38", &TFrmMain::RzBitBtn5Click},
      {"RzBitBtn5", &TFrmMain::RzBitBtn5Click},
      {"Label39", &TFrmMain::RzBitBtn4Click},
      {"RzBitBtn4", &TFrmMain::RzBitBtn4Click},
      {"RzBitBtn1", &TFrmMain::RzBitBtn1Click},
      {"RzBitBtn2", &TFrmMain::RzBitBtn2Click},
      {"RzBitBtn14", &TFrmMain::RzBitBtn14Click},
      {"RzBitBtn15", &TFrmMain::RzBitBtn15Click},
      {"RzBitBtn31", &TFrmMain::RzBitBtn31Click},
      {"RzBitBtn9", &TFrmMain::RzBitBtn9Click},
      {"RzBitBtn10", &TFrmMain::RzBitBtn10Click},
      {"RzBitBtn8", &TFrmMain::RzBitBtn8Click},
      {"RzBitBtn38", &TFrmMain::RzBitBtn38Click},
      {"BitBtn1", &TFrmMain::RzBitBtn16Click},
      {"RzBitBtn16", &TFrmMain::RzBitBtn16Click},
      {"RzBitBtn13", &TFrmMain::RzBitBtn13Click},
      {"RzBitBtn29", &TFrmMain::RzBitBtn29Click},
      {"RzBitBtn30", &TFrmMain::RzBitBtn30Click},
  };
  for (const auto& [control, handler] : clicks) bindClick(control, [this, handler = handler] { (this->*handler)(); });
  // The buttons of the two tables each send their row's request, but for a button that has a
  // handler of its own above.
  const auto ownHandler = [&clicks](std::string_view control) {
    return std::any_of(std::begin(clicks), std::end(clicks), [&](const auto& click) { return click.first == control; });
  };
  for (const protocol::CatalogueEntry& row : protocol::commandCatalogue())
    if (!ownHandler(row.control))
      bindClick(row.control, [this, control = row.control] { protocol::sendCatalogueCommand(*this, control); });
  for (const protocol::WriteMember& member : protocol::writeMembers())
    bindClick(member.control, [this, control = member.control] { protocol::writeParameters(*this, control); });

  connect(Cbox_109, &ui::EntryBox::operatorChanged, this, ui::reporting([this] { Cbox_109Change(); }));
  // Queued, so that the tick runs outside the timer's own event: Qt holds a timer back while
  // its event is being handled, and a box that a tick opens would stop the cycle until it is
  // closed. This way ticks go on while a box is open, as every other event does.
  connect(Timer1, &QTimer::timeout, this, ui::reporting([this] { timer1Fired(); }), Qt::QueuedConnection);
}

void TFrmMain::bindClick(const char* control, std::function<void()> handler) {
  QObject* sender = FindComponent(QString::fromLatin1(control));
  const auto reported = ui::reporting(std::move(handler));
  if (auto* button = qobject_cast<QAbstractButton*>(sender))
    connect(button, &QAbstractButton::clicked, this, reported);
  else if (auto* link = qobject_cast<ui::LinkLabel*>(sender))
    connect(link, &ui::LinkLabel::clicked, this, reported);
  else
    throw std::logic_error(std::string("the main window has no button named ") + control);
}

// A tick queued just before the cycle was stopped must not send once more.
void TFrmMain::timer1Fired() {
  if (Timer1->isActive()) Timer1Timer();
}

void TFrmMain::RzBitBtn8Click() { protocol::RzBitBtn8Click(*this); }

void TFrmMain::RzBitBtn38Click() { protocol::RzBitBtn38Click(*this); }

void TFrmMain::RzBitBtn16Click() {
  const protocol::CyclicToggle toggle =
      protocol::RzBitBtn16Click(RzBitBtn16->text().toStdString(), cid->currentText().toStdString());
  BitBtn1->setText(QString::fromStdString(toggle.BitBtn1Caption));
  RzBitBtn16->setText(QString::fromStdString(toggle.RzBitBtn16Caption));
  RzBitBtn31->setVisible(toggle.RzBitBtn31Visible);
  if (toggle.Timer1Enabled) {
    Timer1->setInterval(toggle.Timer1Interval);
    Timer1->start();
  } else {
    Timer1->stop();
  }
  showLinkStatus();
}

void TFrmMain::sendHeldTick() {
  if (!protocol::requestWaiting() && !protocol::heldTickReady()) {
    protocol::dropHeldTick();
    return;
  }
  if (protocol::mustWaitForQuiet()) {
    requestWaitsForQuiet();
    return;
  }
  if (protocol::sendWaitingRequest(*this)) return;
  // A cycle stopped, or a port lost, meanwhile: the tick is not due any more.
  if (!Timer1->isActive() || commlink::portLost() || !protocol::heldTickReady()) {
    protocol::dropHeldTick();
    return;
  }
  answers_.nextCycle();
  showLinkStatus();
  if (protocol::sendHeldTick(*this)) Timer1->start();
}

void TFrmMain::requestWaitsForQuiet() {
  // A drain running calls sendHeldTick as it ends; otherwise look again once the silence after
  // the last byte has passed, or after a few milliseconds for bytes whose drain is on its way.
  if (commlink::replyInProgress()) return;
  const auto quiet = std::chrono::ceil<std::chrono::milliseconds>(commlink::lineQuietIn());
  QTimer::singleShot(std::max(quiet, std::chrono::milliseconds(2)), Qt::PreciseTimer, this, [this] { sendHeldTick(); });
}

void TFrmMain::Timer1Timer() {
  if (commlink::portDeviceGone()) portGone();
  // While the port is lost the cycle keeps its state and sends nothing, which is no missed
  // answer, and no box either: the pane says what is wrong.
  if (commlink::portLost()) return;
  // A tick that waits for the reply still arriving starts no cycle yet: that reply is no
  // missed answer.
  if (!protocol::tickWouldWait()) {
    answers_.nextCycle();
    showLinkStatus();
  }
  protocol::Timer1Timer(*this);
}

// Kept only when the writes would send it, so that 读取缺省值 never brings back a set that
// the controller cannot be given.
void TFrmMain::RzBitBtn13Click() {
  if (const auto refused = protocol::refusalOfEntries(*this)) {
    showMessage(*refused);
    return;
  }
  settings::SaveMeterSettings(*this);
}

void TFrmMain::RzBitBtn29Click() { settings::LoadMeterSettings(*this); }

// The controller's energy counters are gone for good once it takes the write: ask first, and
// name the address, as the bus may hold other controllers.
void TFrmMain::RzBitBtn30Click() {
  const QString text = QStringLiteral("清零通讯地址 %1 的全部电度？清零后不能恢复。").arg(QString::fromStdString(cidText()));
  if (ui::confirmMessageBox(this, text)) protocol::sendCatalogueCommand(*this, "RzBitBtn30");
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing the main window ends the program, also from inside a tick or a drain.
  QCoreApplication::quit();
}
