// The synchronous request and reply over the serial device, judged by the RTU frame module.
#include "cli/bus.h"

#include <algorithm>

#include "link/frame_text.h"
#include "link/rtu_frame.h"

namespace cli {

namespace rtu = commlink::rtu;
using Clock = std::chrono::steady_clock;

namespace {

// No RTU frame is longer; bytes beyond it are noise on the line, not a reply.
constexpr std::size_t kLongestFrame = 256;

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

bool isRead(std::uint8_t function) {
  return function == rtu::kReadCoils || function == rtu::kReadDiscreteInputs ||
         function == rtu::kReadHoldingRegisters || function == rtu::kReadInputRegisters;
}

}  // namespace

int exitStatusFor(Failure failure) {
  switch (failure) {
    case Failure::None: return 0;
    case Failure::PortFailed: return 3;
    case Failure::NoReply: return 4;
    case Failure::CrcError:
    case Failure::ShortReply: return 5;
    case Failure::AddressMismatch:
    case Failure::FunctionMismatch:
    case Failure::EchoMismatch: return 6;
    case Failure::Exception: return 7;
  }
  return 1;
}

const char* failureKey(Failure failure) {
  switch (failure) {
    case Failure::None: return "none";
    case Failure::NoReply: return "no_reply";
    case Failure::CrcError: return "crc_error";
    case Failure::ShortReply: return "short_reply";
    case Failure::AddressMismatch: return "address_mismatch";
    case Failure::FunctionMismatch: return "function_mismatch";
    case Failure::EchoMismatch: return "echo_mismatch";
    case Failure::Exception: return "exception";
    case Failure::PortFailed: return "port_failed";
  }
  return "";
}

Bytes requestFrame(std::uint8_t address, const std::string& commandText) {
  return rtu::withCrc(commlink::ParseFrameText(commlink::FormatHexByte(address) + " " + commandText));
}

std::string replyContentProblem(const Bytes& request, const Bytes& reply, Failure& failure) {
  if (request.size() < 8 || reply.size() < 3) return {};
  const std::uint8_t function = request[1];
  if (isRead(function)) {
    const unsigned count = rtu::registerWord(request, 4);
    const bool bits = function == rtu::kReadCoils || function == rtu::kReadDiscreteInputs;
    const unsigned expected = bits ? (count + 7) / 8 : 2 * count;
    if (reply[2] == expected) return {};
    failure = Failure::ShortReply;
    return "the reply holds " + std::to_string(reply[2]) + " data bytes, " + std::to_string(expected) + " expected";
  }
  if (reply.size() >= 8 && rtu::echoesWrite(request, reply)) return {};
  failure = Failure::EchoMismatch;
  return "the reply does not confirm the write (" + commlink::FormatFrameText(reply) + ")";
}

SerialBus::SerialBus(std::shared_ptr<platform::SerialDevice> device, Settings settings)
    : device_(std::move(device)), settings_(settings) {}

Transaction SerialBus::transact(std::uint8_t address, const std::string& commandText) {
  const Bytes request = requestFrame(address, commandText);
  Transaction t;
  for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
    t = once(request);
    t.tries = attempt + 1;
    if (onTry) onTry(address, t.failure);
    if (t.failure == Failure::None || t.failure == Failure::Exception || t.failure == Failure::PortFailed) break;
  }
  if (t.failure != Failure::None && t.tries > 1) t.problem += " (" + std::to_string(t.tries) + " tries)";
  return t;
}

Transaction SerialBus::once(const Bytes& request) {
  Transaction t;
  t.request = request;
  auto portFailure = [&](bool gone = false) {
    // A refused purge or write does not say why; the byte count tells a device gone.
    gone = gone || (device_ && device_->bytesWaiting() == platform::SerialDevice::Gone);
    portFailed_ = true;
    t.failure = Failure::PortFailed;
    t.problem = gone ? "the device has gone (unplugged, or the line hung up)" : "the port failed";
    return t;
  };
  if (!device_ || portFailed_) return portFailure();
  // A late answer to an earlier request must not pass for this one's.
  if (!device_->purge(true, true)) return portFailure();
  if (device_->writeAll(request.data(), request.size()) != request.size()) return portFailure();

  const bool parity = settings_.parityBit;
  // The time-out for the first byte runs from when the request has left the wire.
  const Clock::time_point deadline =
      Clock::now() + rtu::wireTime(request.size(), settings_.baud, parity) + settings_.timeout;
  const int gapMs = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                    rtu::interFrameGap(settings_.baud, parity)).count()));
  Bytes& reply = t.reply;
  Clock::time_point lastBytes;
  for (;;) {
    int waitMs = 0;
    if (reply.empty()) {
      waitMs = msUntil(deadline);
    } else {
      if (rtu::replyComplete(request, reply) || reply.size() >= kLongestFrame) break;
      const auto expected = rtu::expectedReplyLength(request, reply);
      // Each piece that is still to come gets the time-out anew; the frame's length bounds
      // how often.
      waitMs = expected && reply.size() < *expected ? msUntil(lastBytes + settings_.timeout) : gapMs;
    }
    if (waitMs == 0) break;
    const auto ready = device_->waitReadable(waitMs);
    if (ready == platform::SerialDevice::WaitResult::TimedOut) break;
    if (ready != platform::SerialDevice::WaitResult::Readable)
      return portFailure(ready == platform::SerialDevice::WaitResult::Gone);
    std::uint8_t buffer[kLongestFrame];
    const int n = device_->read(buffer, static_cast<int>(sizeof buffer));
    if (n < 0) return portFailure(n == platform::SerialDevice::Gone);
    reply.insert(reply.end(), buffer, buffer + n);
    lastBytes = Clock::now();
  }

  if (reply.empty()) {
    t.failure = Failure::NoReply;
    t.problem = "no reply within " + std::to_string(settings_.timeout.count()) + " ms";
    return t;
  }
  const rtu::ReplyCheck check = rtu::checkReply(request, reply);
  switch (check.verdict) {
    case rtu::Verdict::Ok:
      t.problem = replyContentProblem(request, reply, t.failure);
      break;
    case rtu::Verdict::AddressMismatch:
      t.failure = Failure::AddressMismatch;
      t.problem = "the reply came from address " + std::to_string(reply[0]);
      break;
    case rtu::Verdict::FunctionMismatch:
      t.failure = Failure::FunctionMismatch;
      t.problem = "the reply has function " + commlink::FormatHexByte(reply[1]) + ", the request " + commlink::FormatHexByte(request[1]);
      break;
    case rtu::Verdict::Exception: {
      t.failure = Failure::Exception;
      t.exceptionCode = check.exceptionCode;
      const std::string name = rtu::exceptionName(check.exceptionCode);
      t.problem = "exception " + commlink::FormatHexByte(check.exceptionCode) + (name.empty() ? "" : " (" + name + ")");
      break;
    }
    case rtu::Verdict::CrcError:
      t.failure = Failure::CrcError;
      t.problem = "CRC error in the reply";
      break;
    default: {
      t.failure = Failure::ShortReply;
      const auto expected = rtu::expectedReplyLength(request, reply);
      t.problem = "the reply was cut short (" + std::to_string(reply.size()) +
                  (expected ? " of " + std::to_string(*expected) : std::string()) + " bytes)";
      break;
    }
  }
  return t;
}

}  // namespace cli
