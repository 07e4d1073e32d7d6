// The serial port object TCommTrm, the receive watcher, and OpenCommPort's logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/frame_text.h"
#include "link/link_state.h"
#include "link/rtu_frame.h"
#include "platform/message_sink.h"
#include "platform/port_settings.h"
#include "platform/serial_device.h"
#include "link/line.h"

namespace commlink {

// The target of WM_COMM_RXCHAR (0x040A). Called on the watcher thread: it must queue
// the notification for the window thread and return at once. False when the window is
// gone, which ends the watcher. The object itself must outlive the watcher: destroy it
// only after closePortAndEndWatcher().
class RxNotifyTarget {
 public:
  virtual ~RxNotifyTarget() = default;
  virtual bool postRxChar() = 0;
  // The device under the port has gone (unplugged, hung up): queued for the window thread
  // like postRxChar, once, as the watcher ends. A target that does not care drops it.
  virtual void postPortGone() {}
};

// The status bar's port state pane COMMSTATE.
class StatusPane {
 public:
  virtual ~StatusPane() = default;
  virtual void setCommStateText(const std::string& text) = 0;
};

inline constexpr int WM_COMM_RXCHAR = 0x040A;

class TCommTrm {
 public:
  // Stores the fields, OpenPort, signals RxReadyEvent, starts the watcher. Never reports
  // a failed open: the caller looks at CommHandle.
  static TCommTrm* Create(RxNotifyTarget* ownerWnd, const std::string& portName,
                          platform::BaudRate baudRate, platform::Parity parity, int timeoutMs = 1000,
                          platform::Rs485Mode rs485 = platform::Rs485Mode::Auto);

  void OpenPort();
  void ClosePort();
  // Raises FrameTextError for a bad token before anything is purged or written.
  void SendFrame(const std::string& frameText);
  // The CRC-16 of Modbus over `length` bytes; reads no state of the object.
  static std::uint16_t Crc16(const std::uint8_t* data, std::int32_t length) {
    return rtu::crc16({data, length > 0 ? static_cast<std::size_t>(length) : 0});
  }

  RxNotifyTarget* FOwnerWnd = nullptr;
  std::string FPortName;
  platform::BaudRate FBaudRate = 9600;
  platform::Parity FParity = platform::Parity::None;
  int FTimeoutMs = 1000;
  // The byte time-out (COMMSET BYTETIMEOUT): how long a reply owed more bytes may pause.
  int FByteTimeoutMs = platform::DefaultByteTimeoutMs;
  platform::Rs485Mode FRs485 = platform::Rs485Mode::Auto;
  // Where the port name led at the last open, when to a pty: a pty's node goes with it, so
  // the recovery needs this to tell its number handed to another pty from its line back.
  std::optional<platform::SerialDevice::PtyIdentity> FOpenedPty;
  // Why the last OpenPort of a network port (or a refused RS-485 mode) failed, as the
  // second line of its box.
  std::string FOpenFailure;
  std::string FLastResponse;
  std::string FLastRequest;

  // Counts requests handed to the port; the reception drain watches it to learn that a
  // request left while it was collecting a reply.
  std::uint64_t sendCount() const { return sendCount_; }
  // The earliest moment the latest request's reply can begin on a line with wire time
  // (Line::hasWireTime): when its write began, plus its bytes on the wire at the port's baud
  // rate and parity.
  std::chrono::steady_clock::time_point replyPossibleFrom() const { return replyPossibleFrom_; }
  // When the last byte the reception drain took came in, as near as it can tell; nothing
  // since the port opened.
  std::chrono::steady_clock::time_point lastInputAt() const { return lastInputAt_; }
  void inputTaken(std::chrono::steady_clock::time_point at) { lastInputAt_ = at; }

 private:
  std::uint64_t sendCount_ = 0;
  std::chrono::steady_clock::time_point replyPossibleFrom_{};
  std::chrono::steady_clock::time_point lastInputAt_{};
};

// The watcher loop; runs on WatchThread. Ends when WatchRunning is cleared, when its
// line is closed, or when a post fails; it never posts once WatchRunning is cleared. It
// posts once per reception: input that a drain took while the watcher waited for it to end
// raises no second notification. A line that has gone stays gone: the watcher tells its
// owner (postPortGone) and ends, rather than passing on it until the port is closed.
void ReceiveWatcher(std::shared_ptr<Line> line, RxNotifyTarget* owner);

// Creates or reopens CommLink on the port settings (the window reads them from COMMSET:
// settings::readPortSettings), reports the outcome in the pane or a box: "串口打开失败！"
// with a second line that says why (platform::diagnosePortOpen). A reopen ends the
// previous watcher before it opens the port again.
void OpenCommPort(platform::PortSettings port, RxNotifyTarget* ownerWnd, StatusPane& status,
                  platform::MessageSink& messages);

// Closes the port and waits for the watcher to end, releasing it from RxReadyEvent or
// its pending wait. For the main window's destruction; also runs at process exit, so
// that the watcher never outlives the link state.
void closePortAndEndWatcher();

}  // namespace commlink
