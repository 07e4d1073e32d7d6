// The serial port object, the receive watcher with its handshake, and OpenCommPort's logic.
#include "link/UCommTrm.h"

#include <chrono>
#include <functional>

#include "link/link_testing.h"
#include "link/port_recovery.h"
#include "link/network_line.h"
#include "link/serial_line.h"
#include "link/traffic_tap.h"
#include "platform/port_diagnosis.h"

namespace commlink {

namespace {

// Defined before the link state, so that they outlive the watcher it ends at exit.
std::atomic<int> liveWatchers{0};
std::atomic<int> peakWatchers{0};
std::function<void()> failedPassPause;

// Counts the watcher for as long as its thread runs.
struct WatcherCensus {
  WatcherCensus() {
    const int now = ++liveWatchers;
    int peak = peakWatchers.load();
    while (now > peak && !peakWatchers.compare_exchange_weak(peak, now)) {
    }
  }
  ~WatcherCensus() { --liveWatchers; }
};

// A wait that fails fails again at once; without a pause the watcher would spin on it until
// the port is closed.
void pauseAfterFailedPass() {
  if (failedPassPause)
    failedPassPause();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The previous watcher has ended (or never ran) whenever this is called.
void startWatcher(RxNotifyTarget* owner) {
  if (WatchThread.joinable()) WatchThread.join();
  // Raised here rather than by the new thread, so that a ClosePort made before the thread
  // gets going is never undone by it.
  WatchRunning = true;
  WatchThread = std::thread(ReceiveWatcher, CommHandle, owner);
}

}  // namespace

LinkState linkState;

LinkState::~LinkState() { closePortAndEndWatcher(); }

TCommTrm* TCommTrm::Create(RxNotifyTarget* ownerWnd, const std::string& portName, platform::BaudRate baudRate,
                           platform::Parity parity, int timeoutMs, platform::Rs485Mode rs485) {
  auto* link = new TCommTrm;
  link->FTimeoutMs = timeoutMs;
  link->FRs485 = rs485;
  link->FOwnerWnd = ownerWnd;
  link->FPortName = portName;
  link->FBaudRate = baudRate;
  link->FParity = parity;
  link->OpenPort();
  if (RxReadyEvent == nullptr)
    RxReadyEvent = new platform::ManualResetEvent(true);
  else
    RxReadyEvent->set();
  startWatcher(link->FOwnerWnd);
  return link;
}

void TCommTrm::OpenPort() {
  FOpenFailure.clear();
  lastInputAt_ = {};
  if (!isNetworkPortName(FPortName)) {
    platform::OpenError error;
    CommHandle = openSerialLine(FPortName, FBaudRate, FParity, &error, FRs485);
    FOpenedPty = CommHandle ? platform::SerialDevice::ptyIdentity(FPortName) : std::nullopt;
    // The port itself would open: only the setting can say what went wrong.
    if (!CommHandle && error.kind == platform::OpenError::Kind::Rs485Refused)
      FOpenFailure = platform::rs485RefusedText(FPortName, error.error);
  } else {
    ConnectError error;
    CommHandle = openNetworkLine(FPortName, std::chrono::milliseconds(FTimeoutMs), &error, FBaudRate, FParity);
    if (!CommHandle) FOpenFailure = error.text;
  }
  if (CommHandle) trafficTap().recordPortOpened(std::chrono::milliseconds(FTimeoutMs));
}

void TCommTrm::ClosePort() {
  WatchRunning = false;
  if (CommHandle) {
    CommHandle->close();
    CommHandle.reset();
  }
}

void TCommTrm::SendFrame(const std::string& frameText) {
  if (!CommHandle) return;
  std::vector<std::uint8_t> frame = ParseFrameText(frameText);
  if (frame.empty()) return;
  rtu::appendCrc(frame);
  CommHandle->purge(true, true);
  replyPossibleFrom_ =
      std::chrono::steady_clock::now() + rtu::wireTime(frame.size(), FBaudRate, platform::hasParityBit(FParity));
  // The outcome is not examined; the deadline only keeps a stalled adapter from hanging
  // the window thread.
  CommHandle->writeAll(frame.data(), frame.size());
  trafficTap().recordRequest(frame, FBaudRate, FParity, CommHandle->lastHeaderWritten());
  FLastRequest = frameText;
  ++sendCount_;
}

void ReceiveWatcher(std::shared_ptr<Line> line, RxNotifyTarget* owner) {
  WatcherCensus census;
  if (!line || !line->isOpen() || RxReadyEvent == nullptr) return;
  using Wait = Line::Wait;
  do {
    const Wait result = line->waitReadable();
    if (result == Wait::Woken) break;  // the port was closed
    if (result == Wait::Readable) {
      RxReadyEvent->wait();
      // Released by a close or reopen rather than by a finished drain: nothing to post.
      if (!WatchRunning) break;
      // Bytes that came while a drain ran were taken by it, and a request's purge takes what
      // came just before it: a notification for them would only find the queue empty. A
      // device that says readable again at once with nothing to read is looked at again
      // after a pause, not at once.
      if (line->bytesWaiting() == 0 && !line->holdsDiscarded()) {
        if (line->waitReadable(0) == Wait::Readable && line->bytesWaiting() == 0) pauseAfterFailedPass();
        continue;
      }
      RxReadyEvent->reset();
      if (owner == nullptr || !owner->postRxChar()) break;
    } else if (result == Wait::Gone) {
      if (WatchRunning && owner != nullptr) owner->postPortGone();
      break;
    } else {
      pauseAfterFailedPass();  // a wait that failed
    }
  } while (WatchRunning);
}

void OpenCommPort(platform::PortSettings port, RxNotifyTarget* ownerWnd, StatusPane& status,
                  platform::MessageSink& messages) {
  try {
    if (CommLink == nullptr) {
      CommLink = TCommTrm::Create(ownerWnd, port.port, port.baud, port.parity, port.timeoutMs, port.rs485);
      CommLink->FByteTimeoutMs = port.byteTimeoutMs;
    } else {
      CommLink->ClosePort();
      RxReadyEvent->set();
      if (WatchThread.joinable()) WatchThread.join();
      CommLink->FPortName = port.port;
      CommLink->FBaudRate = port.baud;
      CommLink->FParity = port.parity;
      CommLink->FTimeoutMs = port.timeoutMs;
      CommLink->FByteTimeoutMs = port.byteTimeoutMs;
      CommLink->FRs485 = port.rs485;
      CommLink->OpenPort();
      RxReadyEvent->set();
      startWatcher(CommLink->FOwnerWnd);
    }
    if (CommHandle) {
      status.setCommStateText("串口打开," + CommLink->FPortName + "," + std::to_string(CommLink->FBaudRate) + "," +
                              platform::parityName(CommLink->FParity).statusName + " ");
    } else {
      // The second line says why: no such device, no permission, held by another program, or
      // not a serial device at all; for a network port, why the connection failed.
      const std::string why = isNetworkPortName(port.port) || !CommLink->FOpenFailure.empty()
                                  ? CommLink->FOpenFailure
                                  : platform::diagnosePortOpen(port.port).text;
      messages.showMessage("串口打开失败！\n" + why);
      status.setCommStateText(" 通讯口尚未打开！ ");
    }
  } catch (...) {
    messages.showMessage("未发现" + port.port + "串口！");
  }
}

void closePortAndEndWatcher() {
  if (CommLink) {
    CommLink->ClosePort();
  } else {
    WatchRunning = false;
    if (CommHandle) CommHandle->close();
    CommHandle.reset();
  }
  if (RxReadyEvent) RxReadyEvent->set();
  if (WatchThread.joinable()) WatchThread.join();
}

int liveWatcherCount() { return liveWatchers; }
int peakWatcherCount() { return peakWatchers; }

void setFailedPassPauseForTesting(std::function<void()> pause) { failedPassPause = std::move(pause); }

void ResetLinkStateForTesting() {
  closePortAndEndWatcher();
  delete CommLink;
  CommLink = nullptr;
  delete RxReadyEvent;
  RxReadyEvent = nullptr;
  WatchRunning = false;
  peakWatchers = liveWatchers.load();
  failedPassPause = nullptr;
  setPtyHasWireTimeForTesting(false);
  forgetLostPort();
}

}  // namespace commlink
