// The traffic monitor's line tracker: pairs the link's records into requests and replies,
// gives every frame its verdict and response time, and keeps the counters. Plain C++.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/rtu_frame.h"
#include "link/traffic_tap.h"

namespace commlink {

using TrafficDirection = commlink::TrafficRecord::Direction;

// One row of the monitor. A request's row has no verdict; every other row is a reception, or
// the absence of one (a "no reply" row, without bytes).
struct TrafficRow {
  std::chrono::system_clock::time_point wallClock;
  TrafficDirection direction = TrafficDirection::Tx;
  std::vector<std::uint8_t> bytes;
  // The transport's header that stood for the address and CRC on the wire (TrafficRecord).
  std::vector<std::uint8_t> header;
  // Measured from the return of the request's write to the hand-over of the reply, which
  // follows its last byte; only on the first reception of a request.
  std::optional<double> responseMs;
  // Beside it, what the request and this reply take on the wire at the request's baud rate
  // and parity: the least a real serial line needs, where a pseudo-terminal needs none.
  std::optional<double> wireMs;
  std::optional<commlink::rtu::Verdict> verdict;
  std::uint8_t exceptionCode = 0;
  // The request's number (from 1): a request's own, or the one a reception answers; 0 for
  // bytes that answer none.
  std::uint64_t request = 0;
};

// Everything but OK and a request's own row.
bool isFailure(const TrafficRow& row);
// The verdict as the monitor and its files write it: the frame module's name, an exception
// with its code and name ("exception 02 illegal data address"), empty for a request.
std::string verdictText(const TrafficRow& row);
std::string directionText(TrafficDirection direction);
// The frame as it went on the wire, in hex: the bytes as they are, or, under a transport's
// header, the header in brackets apart from the PDU ("[00 01 00 00 00 06 01] 03 01 00 00 35");
// and its length on the wire.
std::string frameHexText(const TrafficRow& row);
std::size_t frameLength(const TrafficRow& row);

struct TrafficCounters {
  std::uint64_t requests = 0;
  std::uint64_t good = 0;
  std::uint64_t crcErrors = 0;
  std::uint64_t exceptions = 0;
  std::uint64_t mismatches = 0;      // address, function or a write's echo
  std::uint64_t shortOrPartial = 0;
  std::uint64_t noReply = 0;
  std::uint64_t unsolicited = 0;
  // Over every row that carries a response time.
  std::uint64_t timed = 0;
  double lastMs = 0;
  double lastWireMs = 0;
  double maxMs = 0;
  double totalMs = 0;
  double meanMs() const { return timed ? totalMs / static_cast<double>(timed) : 0; }

  void count(const TrafficRow& row);
  bool operator==(const TrafficCounters&) const = default;
};

// Feeds on the records in the order the link made them. The line rules:
//  - a reception while a request is outstanding is judged against it by checkReply, as
//    response validation judges it; a short one leaves the request outstanding, since the
//    rest may follow as a frame of its own;
//  - a reception that the drain marks as cut by a request belongs to the request before
//    that one: "partial" where checkReply finds it short, its own verdict where it is whole;
//  - a request outstanding with nothing received gets a "no reply" row when the next request
//    leaves (unless a cut reply of it follows at once) or when the time-out has passed since
//    its end on the wire; a short reception keeps it from "no reply", the time-out closes it;
//  - a reception with no request outstanding is "unsolicited".
// The response time is what the tool measured, from the write's return to the drain's
// hand-over: the hand-over follows the last byte at once when the reply's length and CRC say
// it is whole, and after the inter-frame silence when they cannot. No estimate is taken off
// it, so a controller on a pseudo-terminal that answers at once reads its true, small time;
// the wire-time estimate goes beside it. The time-out runs from the request's end on the
// wire (its write's return plus its wire time), as the controller cannot answer before that.
class LineTracker {
 public:
  explicit LineTracker(std::chrono::milliseconds timeout = std::chrono::seconds(1)) : timeout_(timeout) {}

  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  void feed(const commlink::TrafficRecord& record);
  // What waits on time: the time-out, and a request held back while the request before it
  // may still get a cut reply. That reply follows its cutting request within the same drain,
  // so a request held over two polls had none.
  void poll(std::chrono::steady_clock::time_point now);

  // The rows decided since the last call, in order, each counted already.
  std::vector<TrafficRow> takeRows();
  const TrafficCounters& counters() const { return counters_; }
  void resetCounters() { counters_ = {}; }
  // Called with every row as it is decided and counted, paused list or not: for what keeps
  // figures of its own over all of them (the monitor's response times).
  void setRowObserver(std::function<void(const TrafficRow&)> observer) { observer_ = std::move(observer); }

 private:
  struct Request {
    std::uint64_t number = 0;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point written;
    std::chrono::steady_clock::time_point end;
    std::chrono::system_clock::time_point wallEnd;
    platform::BaudRate baud = 0;
    platform::Parity parity = platform::Parity::None;
    bool received = false;
  };

  void feedRequest(const commlink::TrafficRecord& record);
  void feedReply(const commlink::TrafficRecord& record);
  void judge(Request& request, TrafficRow& row, const commlink::TrafficRecord& record, bool cut);
  // The record after a request has come, or two polls have passed: no cut reply for the
  // request before it.
  void settleSuperseded();
  void decide(TrafficRow row);
  static TrafficRow noReplyRow(const Request& request, std::chrono::system_clock::time_point at);

  std::chrono::milliseconds timeout_;
  std::uint64_t requestsSeen_ = 0;
  std::optional<Request> outstanding_;
  // The request that was outstanding when the latest one left, until the record after it.
  std::optional<Request> superseded_;
  // The latest request's row, while the one before it may still need its "no reply" row.
  std::optional<TrafficRow> heldRequestRow_;
  int supersededPolls_ = 0;
  std::vector<TrafficRow> decided_;
  TrafficCounters counters_;
  std::function<void(const TrafficRow&)> observer_;
};

}  // namespace commlink
