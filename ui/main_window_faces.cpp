// TFrmMain's side of the lower layers: the receive watcher's way in and the reception it
// posts, the status pane and message sink of the link, and the protocol's face.
#include "ui/Ufrmmain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QMutex>
#include <QTimer>

#include <chrono>
#include <stdexcept>

#include "link/port_recovery.h"
#include "link/rx_drain.h"
#include "link/traffic_tap.h"
#include "protocol/requests.h"
#include "protocol/responses.h"
#include "protocol/traffic_tally.h"
#include "ui/engineering_window.h"
#include "ui/myLEDFont.h"

namespace {

// The watcher's way into the window. It outlives every window on purpose: the watcher may
// still post after the window has gone (or while the process ends), and must then learn that
// it is gone instead of touching freed memory.
class WindowRxTarget final : public commlink::RxNotifyTarget {
 public:
  static WindowRxTarget& instance() {
    static auto* target = new WindowRxTarget;
    return *target;
  }
  void attach(QObject* window) {
    QMutexLocker lock(&mutex_);
    window_ = window;
  }
  void detach(QObject* window) {
    QMutexLocker lock(&mutex_);
    if (window_ == window) window_ = nullptr;
  }
  bool postRxChar() override {
    QMutexLocker lock(&mutex_);
    if (!window_) return false;
    QCoreApplication::postEvent(window_, new QEvent(WmCommRxCharEvent));
    return true;
  }
  void postPortGone() override {
    QMutexLocker lock(&mutex_);
    if (window_) QCoreApplication::postEvent(window_, new QEvent(WmCommPortGoneEvent));
  }

 private:
  QMutex mutex_;
  QObject* window_ = nullptr;
};

}  // namespace

void TFrmMain::attachToLowerLayers() {
  WindowRxTarget::instance().attach(this);
  ui::setMainWindow(this);
  // Before the port opens: the report counts the window's traffic from there on.
  commlink::trafficTap().setObserver(&protocol::windowTraffic());
}

void TFrmMain::detachFromLowerLayers() {
  WindowRxTarget::instance().detach(this);
  commlink::closePortAndEndWatcher();
  commlink::trafficTap().setObserver(nullptr);
}

commlink::RxNotifyTarget* TFrmMain::rxTarget() const { return &WindowRxTarget::instance(); }

void TFrmMain::WMCommRxChar() {
  class Host final : public commlink::RxDrainHost {
   public:
    explicit Host(TFrmMain& window) : window_(window) {}
    void processPendingEvents() override { window_.processPendingEvents(); }
    // Whole milliseconds, rounded down: the drain looks at the line again in time.
    bool runEventsFor(std::chrono::microseconds span) override {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
      if (ms <= 0) return false;
      QTimer due;
      due.setTimerType(Qt::PreciseTimer);
      due.setSingleShot(true);
      due.start(static_cast<int>(ms));
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      return true;
    }
    void processResponse() override { window_.ProcessResponse(); }
    void drainEnded() override { window_.sendHeldTick(); }

   private:
    TFrmMain& window_;
  } host(*this);
  commlink::WMCommRxChar(host);
}

void TFrmMain::ProcessResponse() {
  if (!commlink::CommLink) return;
  // Taken first: a reception inside a message box below may replace the link's texts.
  const std::string request = commlink::CommLink->FLastRequest;
  const std::string response = commlink::CommLink->FLastResponse;
  const std::uint64_t sent = commlink::CommLink->sendCount();
  protocol::ProcessResponse(*this);
  answers_.replyJudged(request, response, sent);
  showLinkStatus();
}

bool TFrmMain::event(QEvent* event) {
  if (event->type() == WmCommRxCharEvent) {
    WMCommRxChar();
    // A device that went while its reply was being collected leaves the watcher parked,
    // never to see it go.
    if (commlink::portDeviceGone()) portGone();
    return true;
  }
  if (event->type() == WmCommPortGoneEvent) {
    portGone();
    return true;
  }
  return QWidget::event(event);
}

void TFrmMain::setCommStateText(const std::string& text) {
  commStateText_ = text;
  showLinkStatus();
}

void TFrmMain::showMessage(const std::string& text) { ui::showMessageBox(this, text); }

void TFrmMain::showLineError(const std::string& text) { ui::showLineMessageBox(this, QString::fromStdString(text)); }

void TFrmMain::setCommstatEnabled(bool enabled) { Commstat->setEnabled(enabled); }

void TFrmMain::setDisplayText(const std::string& name, const std::string& text) {
  TLEDFontNum* led = display(QString::fromStdString(name));
  if (!led) throw std::invalid_argument("no display named " + name);
  led->setText(text);
}

bool TFrmMain::setLampColor(const std::string& name, protocol::TColor color) {
  auto* lamp = component<ui::LampShape>(QString::fromStdString(name));
  if (!lamp) return false;
  lamp->setBrushColor(color);
  return true;
}

void TFrmMain::setListLines(const std::string& name, const std::vector<std::string>& lines) {
  auto* list = component<QListWidget>(QString::fromStdString(name));
  if (!list) throw std::invalid_argument("no list named " + name);
  list->clear();
  for (const std::string& line : lines) list->addItem(QString::fromStdString(line));
}

int TFrmMain::RzPageControl4ActivePage() const { return RzPageControl4->activePageIndex(); }

int TFrmMain::DO_IDItemIndex() const { return DO_ID->itemIndex(); }

int TFrmMain::DO_STATEItemIndex() const { return DO_STATE->itemIndex(); }

void TFrmMain::processPendingEvents() { QCoreApplication::processEvents(); }

void TFrmMain::beginUpdate() { updates_.push_back(std::make_unique<ui::RepaintBatch>()); }

void TFrmMain::endUpdate() {
  if (!updates_.empty()) updates_.pop_back();
}

ui::EntryBox* TFrmMain::entry(const std::string& name) const {
  auto* box = component<ui::EntryBox>(QString::fromStdString(name));
  if (!box) throw std::invalid_argument("no parameter entry named " + name);
  return box;
}

std::string TFrmMain::entryText(const std::string& name) const { return entry(name)->entryText().toStdString(); }

int TFrmMain::entryItemIndex(const std::string& name) const { return entry(name)->currentIndex(); }

void TFrmMain::setEntryText(const std::string& name, const std::string& text) {
  entry(name)->setEntryText(QString::fromStdString(text));
}

void TFrmMain::setRzPageControl3Page(int page) { RzPageControl3->setActivePageIndex(page); }

std::string TFrmMain::cidText() const { return cid->currentText().toStdString(); }

void TFrmMain::noteForEngineering(const protocol::EngineeringNote& note) { ui::noteForEngineering(*this, note); }
