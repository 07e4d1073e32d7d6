// One request and its reply on the serial line, synchronously: the master's side of Modbus RTU.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_device.h"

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
// reply must begin within the time-out, and ends as soon as its length and CRC say it is
// whole, or after the inter-frame gap of silence once its length is reached or cannot be
// told. While the bytes so far say that more are to come it waits for each further piece up
// to the time-out again (a USB adapter holds bytes back for longer than the gap).
class SerialBus {
 public:
  struct Settings {
    int baud = 9600;
    bool parityBit = false;
    std::chrono::milliseconds timeout{1000};
    int retries = 0;
  };

  SerialBus(std::shared_ptr<platform::SerialDevice> device, Settings settings);

  // The request "%.2x %s" of the address and the command text (the window's request frame
  // text), with its CRC; the reply checked as the window checks it, and then that it holds
  // what the request asked for. A reply that fails is asked again up to `retries` times;
  // an exception is the controller's answer and is not.
  Transaction transact(std::uint8_t address, const std::string& commandText);

  // Called after every try, for the request and error counters.
  std::function<void(std::uint8_t address, Failure failure)> onTry;

  bool portFailed() const { return portFailed_; }

 private:
  Transaction once(const Bytes& request);

  std::shared_ptr<platform::SerialDevice> device_;
  Settings settings_;
  bool portFailed_ = false;
};

// The request frame for an address and a command text, with its CRC.
Bytes requestFrame(std::uint8_t address, const std::string& commandText);

// Whether a reply that passed the window's checks holds what its request asked for: the
// byte count of a read (two per register, one per eight bits), the echo of a write. Empty
// when it does; otherwise what is wrong.
std::string replyContentProblem(const Bytes& request, const Bytes& reply, Failure& failure);

}  // namespace cli
