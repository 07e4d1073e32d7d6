// One request and its reply on a line, synchronously: the master's side of Modbus RTU.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/frame_collector.h"
#include "link/line.h"
#include "link/rtu_frame.h"
#include "platform/port_settings.h"

namespace cli {

using Bytes = std::vector<std::uint8_t>;

// Why a request got no usable reply. Each has its own exit status.
enum class Failure {
  None,
  NoReply,           // nothing within the time-out
  CrcError,          // the reply's CRC does not hold
  ShortReply,        // fewer bytes than its function and byte count say, or fewer data
  AddressMismatch,   // answered by another address
  FunctionMismatch,  // another function than the request's, not its exception
  EchoMismatch,      // a write's reply names other registers or values than were written
  Exception,         // the controller refused; see exceptionCode
  PortFailed,        // the port could not be opened, or failed while in use
};

// The reader's view of the frame module's verdict on a reply (Ok is None).
Failure failureFor(commlink::rtu::Verdict verdict);

// 0 for None; 3 to 7 as the manual says.
int exitStatusFor(Failure failure);
// A name for logs and metrics: "no_reply", "crc_error", ...
const char* failureKey(Failure failure);

struct Transaction {
  Failure failure = Failure::None;
  Bytes request;  // with its CRC
  Bytes reply;    // as received, CRC included
  std::uint8_t exceptionCode = 0;
  int tries = 0;
  // One line on what went wrong, without the address; empty when nothing did.
  std::string problem;
};

// The line to one or more controllers. A request is written after the input is purged; the
// frame collector takes the reply as the window's drain does: it must begin within the
// time-out (counted from the end of the request on the wire), and ends as soon as its length
// and CRC say it is whole (or the line delimits it), or after the line's inter-frame silence (never less than 20 ms on
// a serial line, whose adapter may hold bytes back), or at the longest frame. While the bytes
// so far are a valid start of a reply whose length they tell, a pause shorter than the byte
// time-out does not end it. On a line with wire time (Line::hasWireTime) bytes that come
// before the request could have reached the controller are no answer to it: each such
// reception is taken to its silence, counted and dropped, and the reply is still awaited.
class SerialBus {
 public:
  struct Settings {
    int baud = 9600;
    platform::Parity parity = platform::Parity::None;
    std::chrono::milliseconds timeout{1000};
    int retries = 0;
    std::chrono::milliseconds byteTimeout{commlink::OwedBytesTimeout};
  };

  // `clock` is the collector's time; tests put their own in its place.
  SerialBus(std::shared_ptr<commlink::Line> line, Settings settings,
            commlink::DrainClock& clock = commlink::systemDrainClock());

  // The request "%.2x %s" of the address and the command text (the window's request frame
  // text), with its CRC; the reply judged by the frame module (rtu::checkReply), which holds
  // it to what the request asked for as well. A reply that fails is asked again up to `retries` times;
  // an exception is the controller's answer and is not. Before each retry the line is given
  // one more time-out for a late reply to the try before, which is dropped: a reply up to two
  // time-outs late never passes for a retry's answer (one later still cannot be told apart).
  Transaction transact(std::uint8_t address, const std::string& commandText);

  // Called after every try, for the request and error counters.
  std::function<void(std::uint8_t address, Failure failure)> onTry;

  bool portFailed() const { return portFailed_; }
  // Bytes of late replies dropped before retries.
  std::size_t lateBytes() const { return lateBytes_; }
  // Receptions dropped, unsolicited: those that came before their request could have reached
  // the controller, and late replies dropped before a retry.
  std::size_t earlyReceptions() const { return earlyReceptions_; }
  std::size_t lateReceptions() const { return lateReceptions_; }
  // Bytes that could start no reply, skipped on a line without timing, or set aside by the
  // line (an answer to no request asked): each piece handed over counts once.
  std::size_t strayReceptions() const { return strayReceptions_; }
  // The last try's time from its request's write to its reply's end; 0 when nothing came.
  double lastTryMs() const { return lastTryMs_; }

 private:
  Transaction once(const Bytes& request);
  void discardLateReply();
  // Drops what comes until `replyPossible`, the request's end on the wire.
  void dropEarlyReceptions(std::chrono::steady_clock::time_point replyPossible);

  std::shared_ptr<commlink::Line> line_;
  commlink::DrainClock& clock_;
  Settings settings_;
  bool portFailed_ = false;
  std::size_t lateBytes_ = 0;
  std::size_t earlyReceptions_ = 0;
  std::size_t lateReceptions_ = 0;
  std::size_t strayReceptions_ = 0;
  double lastTryMs_ = 0;
};

// The request frame for an address and a command text, with its CRC.
Bytes requestFrame(std::uint8_t address, const std::string& commandText);

}  // namespace cli
