// The synchronous request and reply over a line, collected and judged by the frame rules.
#include "cli/bus.h"

#include <algorithm>

#include "link/frame_collector.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"

namespace cli {

namespace rtu = commlink::rtu;

Failure failureFor(rtu::Verdict verdict) {
  switch (verdict) {
    case rtu::Verdict::Ok: return Failure::None;
    case rtu::Verdict::AddressMismatch: return Failure::AddressMismatch;
    case rtu::Verdict::FunctionMismatch: return Failure::FunctionMismatch;
    case rtu::Verdict::Exception: return Failure::Exception;
    case rtu::Verdict::CrcError: return Failure::CrcError;
    case rtu::Verdict::EchoMismatch: return Failure::EchoMismatch;
    case rtu::Verdict::NoReply: return Failure::NoReply;
    case rtu::Verdict::Short:
    case rtu::Verdict::Partial:
    case rtu::Verdict::Unsolicited: break;
  }
  return Failure::ShortReply;
}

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

SerialBus::SerialBus(std::shared_ptr<commlink::Line> line, Settings settings, commlink::DrainClock& clock)
    : line_(std::move(line)), clock_(clock), settings_(settings) {}

Transaction SerialBus::transact(std::uint8_t address, const std::string& commandText) {
  const Bytes request = requestFrame(address, commandText);
  Transaction t;
  for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
    if (attempt > 0) discardLateReply();
    t = once(request);
    t.tries = attempt + 1;
    if (onTry) onTry(address, t.failure);
    if (t.failure == Failure::None || t.failure == Failure::Exception || t.failure == Failure::PortFailed) break;
  }
  if (t.failure != Failure::None && t.tries > 1) t.problem += " (" + std::to_string(t.tries) + " tries)";
  return t;
}

void SerialBus::discardLateReply() {
  // RTU carries no transaction number: a reply to the try before that comes once the next try
  // has left is that try's answer to all appearances. So, as libmodbus recovers after a
  // time-out, the line is given one more time-out to bring it, and whatever comes is dropped.
  if (!line_ || portFailed_) return;
  commlink::CollectRules rules;
  rules.silence = commlink::interFrameSilence(settings_.baud, settings_.parity, line_->holdsBytesBack());
  rules.firstByte = settings_.timeout;
  rules.endAtLongest = true;
  commlink::CollectHooks nothingElse;
  Bytes late;
  commlink::collectReply(*line_, clock_, {}, rules, nothingElse, late);
  lateBytes_ += late.size();
  if (!late.empty()) ++lateReceptions_;
}

void SerialBus::dropEarlyReceptions(std::chrono::steady_clock::time_point replyPossible) {
  commlink::CollectRules rules;
  rules.silence = commlink::interFrameSilence(settings_.baud, settings_.parity, line_->holdsBytesBack());
  rules.endAtLongest = true;
  commlink::CollectHooks nothingElse;
  for (auto now = clock_.now(); now < replyPossible; now = clock_.now()) {
    const int waiting = line_->bytesWaiting();
    if (waiting < 0) return;  // the collection after it finds the failure
    if (waiting == 0) {
      const auto wait = clock_.waitForInput(
          *line_, std::chrono::duration_cast<std::chrono::microseconds>(replyPossible - now));
      if (wait != commlink::Line::Wait::Readable && wait != commlink::Line::Wait::TimedOut) return;
      continue;
    }
    // Taken to its silence, so that its tail is not taken for the start of the reply.
    Bytes early;
    if (commlink::collectReply(*line_, clock_, {}, rules, nothingElse, early) == commlink::CollectEnd::LineLost) return;
    if (early.empty()) continue;
    ++earlyReceptions_;
  }
}

namespace {

// What went wrong with a reply, in one line without the address.
std::string problemWith(const Bytes& request, const Bytes& reply, const rtu::ReplyCheck& check) {
  switch (check.verdict) {
    case rtu::Verdict::Ok: return {};
    case rtu::Verdict::AddressMismatch: return "the reply came from address " + std::to_string(reply[0]);
    case rtu::Verdict::FunctionMismatch:
      return "the reply has function " + commlink::FormatHexByte(reply[1]) + ", the request " +
             commlink::FormatHexByte(request[1]);
    case rtu::Verdict::Exception: {
      const std::string name = rtu::exceptionName(check.exceptionCode);
      return "exception " + commlink::FormatHexByte(check.exceptionCode) + (name.empty() ? "" : " (" + name + ")");
    }
    case rtu::Verdict::CrcError: return "CRC error in the reply";
    case rtu::Verdict::EchoMismatch:
      return "the reply does not confirm the write (" + commlink::FormatFrameText(reply) + ")";
    default: break;
  }
  const auto expected = rtu::expectedReplyLength(request, reply);
  if (expected && reply.size() >= *expected) {
    // Whole by its own count: the count is not the one the request asked for.
    const auto data = rtu::requestedDataBytes(request);
    return "the reply holds " + std::to_string(reply[2]) + " data bytes, " + std::to_string(data.value_or(0)) +
           " expected";
  }
  return "the reply was cut short (" + std::to_string(reply.size()) +
         (expected ? " of " + std::to_string(*expected) : std::string()) + " bytes)";
}

}  // namespace

Transaction SerialBus::once(const Bytes& request) {
  Transaction t;
  t.request = request;
  auto portFailure = [&](bool gone = false) {
    // A refused purge or write does not say why; the byte count tells a line gone.
    gone = gone || (line_ && line_->bytesWaiting() == commlink::Line::Gone);
    portFailed_ = true;
    t.failure = Failure::PortFailed;
    t.problem = gone ? "the device has gone (unplugged, or the line hung up)" : "the port failed";
    return t;
  };
  if (!line_ || portFailed_) return portFailure();
  // A late answer to an earlier request must not pass for this one's.
  if (!line_->purge(true, true)) return portFailure();
  const auto leaving = clock_.now();
  if (line_->writeAll(request.data(), request.size()) != request.size()) return portFailure();
  const auto wire = rtu::wireTime(request.size(), settings_.baud, platform::hasParityBit(settings_.parity));
  if (line_->hasWireTime()) dropEarlyReceptions(leaving + wire);

  commlink::CollectRules rules;
  rules.silence = line_->framesByTiming()
                      ? commlink::interFrameSilence(settings_.baud, settings_.parity, line_->holdsBytesBack())
                      : std::chrono::microseconds(settings_.timeout);
  // The time-out for the first byte runs from when the request has left the wire.
  rules.firstByte = std::max(std::chrono::microseconds::zero(), std::chrono::duration_cast<std::chrono::microseconds>(
                                                                     leaving + wire + settings_.timeout - clock_.now()));
  rules.owedBytes = settings_.byteTimeout;
  rules.endAtLongest = true;
  if (line_->framesByTiming())
    rules.charTime = rtu::characterTime(settings_.baud, platform::hasParityBit(settings_.parity));
  struct StrayCount : commlink::CollectHooks {
    std::size_t& count;
    explicit StrayCount(std::size_t& c) : count(c) {}
    void unsolicited(rtu::ByteView bytes) override { count += bytes.empty() ? 0 : 1; }
  } strays(strayReceptions_);
  const commlink::CollectEnd end = commlink::collectReply(*line_, clock_, request, rules, strays, t.reply);
  if (end == commlink::CollectEnd::LineLost) return portFailure(line_->bytesWaiting() == commlink::Line::Gone);
  lastTryMs_ = t.reply.empty() ? 0 : std::chrono::duration<double, std::milli>(clock_.now() - leaving).count();

  if (t.reply.empty()) {
    t.failure = Failure::NoReply;
    t.problem = "no reply within " + std::to_string(settings_.timeout.count()) + " ms";
    return t;
  }
  const rtu::ReplyCheck check = rtu::checkReply(request, t.reply);
  t.failure = failureFor(check.verdict);
  t.exceptionCode = check.exceptionCode;
  t.problem = problemWith(request, t.reply, check);
  return t;
}

}  // namespace cli
