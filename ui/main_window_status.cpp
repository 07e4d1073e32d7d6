// TFrmMain's link status for the field: the port state with the missed answers, elided to keep
// Commstat in view, the displays and step lamps greyed while their values are stale, and a port whose device
// went away, tried again until it is back.
#include <QLabel>
#include <QTimer>

#include "link/port_recovery.h"
#include "protocol/requests.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"

namespace {

const QString kCommStateHint = QStringLiteral("通讯口状态");
// The displays' own lit colour; stale ones take ui::kStaleGrey.
constexpr TColor kFreshDigits = 0x0000FFF7;
// How often a lost port is tried again.
constexpr int kReopenIntervalMs = 1000;

}  // namespace

void TFrmMain::cyclicRequestLeft(std::uint64_t sent) { answers_.cyclicRequestLeft(sent); }

void TFrmMain::showLinkStatus() {
  std::string portState = commStateText_;
  if (Timer1->isActive() && protocol::intervalShorterThanExchange(Timer1->interval()))
    portState += protocol::IntervalShorterThanReplyNote;
  const QString full = QString::fromStdString(answers_.paneText(portState));
  // Setting the full text first to measure it, and then the elided one, would repaint the
  // pane at every request and reply though its text stays as it was.
  if (full != paneFullText_ || RzStatusBar1->width() != paneBarWidth_) {
    paneFullText_ = full;
    paneBarWidth_ = RzStatusBar1->width();
    showPaneText(full);
  }

  const bool stale = answers_.stale();
  const TColor digits = stale ? ui::kStaleGrey : kFreshDigits;
  for (TLEDFontNum* display : {labUA, labUB, labUC, labIA, labIB, labIC, labCOSA, labCOSB, labCOSC})
    display->setLightColor(digits);
  for (ui::LampShape* lamp : Shape) lamp->setStale(stale);
}

void TFrmMain::showPaneText(const QString& full) {
  COMMSTATE->setText(full);
  const QFontMetrics metrics = COMMSTATE->fontMetrics();
  // The pane's frame and margins around its text, and what the bar leaves for it between the
  // clock and the 37 pixels of Commstat (3 pixels apart, 4 more as the pane is sized).
  const int chrome = COMMSTATE->sizeHint().width() - metrics.horizontalAdvance(full) + 4;
  const int room = RzStatusBar1->width() - 1 - 37 - 3 - (RzClockStatus1->geometry().right() + 3) - chrome;
  const QString shown = metrics.horizontalAdvance(full) <= room ? full : metrics.elidedText(full, Qt::ElideMiddle, room);
  COMMSTATE->setText(shown);
  COMMSTATE->setToolTip(shown == full ? kCommStateHint : full);
  arrangeStatusPanes();
}

void TFrmMain::portGone() {
  if (!commlink::portDeviceGone()) return;
  // Cycles without a port are no missed answers; the pane says the port is gone instead.
  answers_.portChanged();
  commlink::portGone(*this);
  if (!commlink::portLost()) return;
  if (!reopenTimer_) {
    reopenTimer_ = new QTimer(this);
    reopenTimer_->setInterval(kReopenIntervalMs);
    connect(reopenTimer_, &QTimer::timeout, this, ui::reporting([this] { retryLostPort(); }));
  }
  reopenTimer_->start();
}

void TFrmMain::retryLostPort() {
  // Another port chosen or opened meanwhile ends the wait for this one.
  if (!commlink::portLost()) {
    reopenTimer_->stop();
    return;
  }
  if (commlink::reopenLostPort(*this)) reopenTimer_->stop();
}
