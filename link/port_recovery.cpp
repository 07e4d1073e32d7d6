// The lost port: closing it when its device goes, and reopening it when the device is back.
#include "link/port_recovery.h"

#include <filesystem>
#include <optional>

#include "link/network_line.h"
#include "platform/serial_device.h"

namespace commlink {

namespace {

// The window thread's own; nothing else touches them.
bool lost = false;
int attempts = 0;
// Where the lost port's name led when its line went away, if to a pty.
std::optional<platform::SerialDevice::PtyIdentity> lostPty;

// Takes in what OpenCommPort reports, to pass on only an opening: a failed attempt is one of
// many, and the pane already says that the port is lost.
class QuietReport final : public StatusPane, public platform::MessageSink {
 public:
  void setCommStateText(const std::string& text) override { text_ = text; }
  void showMessage(const std::string&) override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string lostPortText(const std::string& portName) { return " 通讯口已断开！ " + portName + " "; }

bool portDeviceGone() {
  return CommHandle && CommHandle->waitReadable(0) == Line::Wait::Gone;
}

void portGone(StatusPane& status) {
  if (!CommLink || !portDeviceGone()) return;
  lostPty = CommLink->FOpenedPty;
  CommLink->ClosePort();
  // A watcher parked on the event (a drain that met the gone device left it reset) leaves.
  if (RxReadyEvent) RxReadyEvent->set();
  if (WatchThread.joinable()) WatchThread.join();
  lost = true;
  attempts = 0;
  status.setCommStateText(lostPortText(CommLink->FPortName));
}

bool portLost() { return lost && CommLink != nullptr; }

bool reopenLostPort(StatusPane& status) {
  if (!portLost()) return false;
  ++attempts;
  // An adapter that is away has no node: nothing to try, and no diagnosis to make of it.
  std::error_code ec;
  // A network port has nothing to look at first: the connection attempt is the look.
  if (!isNetworkPortName(CommLink->FPortName) &&
      !std::filesystem::exists(platform::SerialDevice::devicePath(CommLink->FPortName), ec))
    return false;
  // The pty that went away is not back under its own number: that is somebody else's line.
  if (lostPty && platform::SerialDevice::ptyIdentity(CommLink->FPortName) == lostPty) return false;
  QuietReport quiet;
  platform::PortSettings port{CommLink->FPortName, CommLink->FBaudRate, CommLink->FParity, CommLink->FTimeoutMs};
  port.byteTimeoutMs = CommLink->FByteTimeoutMs;
  port.rs485 = CommLink->FRs485;
  OpenCommPort(port, CommLink->FOwnerWnd, quiet, quiet);
  if (!CommHandle) return false;
  lost = false;
  lostPty.reset();
  status.setCommStateText(quiet.text());
  return true;
}

void forgetLostPort() {
  lost = false;
  lostPty.reset();
  attempts = 0;
}

int lostPortAttempts() { return attempts; }

}  // namespace commlink
