// The traffic monitor's line tracker and counters.
#include "link/traffic_lines.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "link/frame_text.h"

namespace commlink {

using commlink::TrafficRecord;
using commlink::rtu::Verdict;

// Turns the link's records into monitor rows with verdicts and response times, and renders rows as
// text. A request becomes the outstanding one and pushes its predecessor into a second slot, where
// a cut reply can still find it; receptions are judged against one of the two. Finished rows go
// through decide, which counts them, shows them to the observer and queues them for takeRows.
// Records must be fed in order, and poll called regularly, since a time-out is noticed only there.
bool isFailure(const TrafficRow& row) { return row.verdict && *row.verdict != Verdict::Ok; }

std::string verdictText(const TrafficRow& row) {
  if (!row.verdict) return {};
  if (*row.verdict != Verdict::Exception) return commlink::rtu::verdictName(*row.verdict);
  char code[8];
  std::snprintf(code, sizeof code, "%02X", row.exceptionCode);
  std::string text = std::string(commlink::rtu::verdictName(Verdict::Exception)) + " " + code;
  const std::string name = commlink::rtu::exceptionName(row.exceptionCode);
  if (!name.empty()) text += " " + name;
  return text;
}

std::string directionText(TrafficDirection direction) { return direction == TrafficDirection::Tx ? "TX" : "RX"; }

std::string frameHexText(const TrafficRow& row) {
  // The slice below drops one address byte and two CRC bytes, so fewer than three bytes would give
  // it an invalid range; such a frame is shown as it is.
  if (row.header.empty() || row.bytes.size() < 3) return FormatFrameText(row.bytes);
  const std::vector<std::uint8_t> pdu(row.bytes.begin() + 1, row.bytes.end() - 2);
  return "[" + FormatFrameText(row.header) + "] " + FormatFrameText(pdu);
}

std::size_t frameLength(const TrafficRow& row) {
  if (row.header.empty() || row.bytes.size() < 3) return row.bytes.size();
  // The header replaces address and CRC: a 7-byte header with an 8-byte frame gives 7 + 8 - 3 = 12
  // bytes on the wire.
  return row.header.size() + row.bytes.size() - 3;
}

void TrafficCounters::count(const TrafficRow& row) {
  if (row.direction == TrafficDirection::Tx) {
    ++requests;
    return;
  }
  if (row.verdict) {
    switch (*row.verdict) {
      case Verdict::Ok: ++good; break;
      case Verdict::CrcError: ++crcErrors; break;
      case Verdict::Exception: ++exceptions; break;
      case Verdict::AddressMismatch:
      case Verdict::FunctionMismatch:
      case Verdict::EchoMismatch: ++mismatches; break;
      case Verdict::Short:
      case Verdict::Partial: ++shortOrPartial; break;
      case Verdict::NoReply: ++noReply; break;
      case Verdict::Unsolicited: ++unsolicited; break;
    }
  }
  if (row.responseMs) {
    ++timed;
    lastMs = *row.responseMs;
    // A row timed without a known baud rate has no wire time and shows 0 here, rather than the
    // previous row's value.
    lastWireMs = row.wireMs.value_or(0);
    maxMs = std::max(maxMs, *row.responseMs);
    totalMs += *row.responseMs;
  }
}

void LineTracker::feed(const TrafficRecord& record) {
  if (record.direction == TrafficRecord::Direction::Tx)
    feedRequest(record);
  else
    feedReply(record);
}

void LineTracker::feedRequest(const TrafficRecord& record) {
  // Frees the second slot before it is reused; the request in it can get no cut reply once another
  // request has left.
  settleSuperseded();
  if (outstanding_) {
    superseded_ = std::move(outstanding_);
    // Moving out of an optional leaves it engaged with a moved-from value, so it has to be emptied
    // explicitly.
    outstanding_.reset();
    supersededPolls_ = 0;
  }
  const auto wire = commlink::rtu::wireTime(record.bytes.size(), record.baud, platform::hasParityBit(record.parity));
  Request request;
  request.number = ++requestsSeen_;
  request.bytes = record.bytes;
  request.written = record.at;
  // The record is stamped when the write returns, so the wire time is added to get the moment the
  // time-out counts from.
  request.end = record.at + wire;
  request.baud = record.baud;
  request.parity = record.parity;
  request.wallEnd = record.wallClock + std::chrono::duration_cast<std::chrono::system_clock::duration>(wire);
  outstanding_ = std::move(request);

  TrafficRow row;
  row.wallClock = record.wallClock;
  row.direction = TrafficDirection::Tx;
  row.bytes = record.bytes;
  row.header = record.header;
  row.request = outstanding_->number;
  // Held back so that a "no reply" row for the older request can still come before this one. If
  // that request has already received something, no such row can follow and this one goes out at
  // once.
  if (superseded_ && !superseded_->received)
    heldRequestRow_ = std::move(row);
  else
    decide(std::move(row));
}

void LineTracker::feedReply(const TrafficRecord& record) {
  TrafficRow row;
  row.wallClock = record.wallClock;
  row.direction = TrafficDirection::Rx;
  row.bytes = record.bytes;
  row.header = record.header;

  if (record.stray) {
    // Set aside by the link as answering nothing: it leaves the request outstanding as it
    // was, and a cut reply that follows still finds the one it was cut from.
    row.verdict = Verdict::Unsolicited;
    decide(std::move(row));
    return;
  }
  if (record.cutByRequest) {
    if (superseded_) {
      judge(*superseded_, row, record, true);
      superseded_.reset();
      // The request that did the cutting was recorded before the cut reply, so its row is released
      // first.
      if (heldRequestRow_) decide(*std::exchange(heldRequestRow_, std::nullopt));
    } else {
      // The request it was cut from has been settled already (the cut reply came later than
      // the drain hands one over): cut all the same, with nothing to judge it by.
      row.verdict = Verdict::Partial;
    }
    decide(std::move(row));
    return;
  }

  // A reception not marked as cut belongs to the latest request, so the older one is closed first,
  // along with the held row.
  settleSuperseded();
  if (outstanding_) {
    judge(*outstanding_, row, record, false);
    if (*row.verdict != Verdict::Short) outstanding_.reset();
  } else {
    row.verdict = Verdict::Unsolicited;
  }
  decide(std::move(row));
}

void LineTracker::judge(Request& request, TrafficRow& row, const TrafficRecord& record, bool cut) {
  // Only this reception's bytes are checked; the pieces of a reply that arrives in parts are not
  // joined.
  const commlink::rtu::ReplyCheck check = commlink::rtu::checkReply(request.bytes, row.bytes);
  row.verdict = cut && check.verdict == Verdict::Short ? Verdict::Partial : check.verdict;
  row.exceptionCode = check.exceptionCode;
  row.request = request.number;
  // Later receptions of the same request carry no times, so one request adds at most one sample to
  // the mean.
  if (!request.received) {
    using Milliseconds = std::chrono::duration<double, std::milli>;
    row.responseMs = Milliseconds(record.at - request.written).count();
    const bool parityBit = platform::hasParityBit(request.parity);
    // Both directions count: an 8-byte request with a 7-byte reply is timed as 15 bytes.
    const std::size_t bytes = request.bytes.size() + row.bytes.size();
    if (request.baud > 0) row.wireMs = Milliseconds(commlink::rtu::wireTime(bytes, request.baud, parityBit)).count();
  }
  request.received = true;
}

void LineTracker::settleSuperseded() {
  // The "no reply" row takes the time at which the next request left when that row is held, and is
  // decided before it, which keeps the list in order.
  if (superseded_ && !superseded_->received)
    decide(noReplyRow(*superseded_, heldRequestRow_ ? heldRequestRow_->wallClock : superseded_->wallEnd));
  superseded_.reset();
  if (heldRequestRow_) decide(*std::exchange(heldRequestRow_, std::nullopt));
}

void LineTracker::poll(std::chrono::steady_clock::time_point now) {
  // The count rises only while something waits, and feedRequest restarts it at 0: the first poll
  // makes it 1 and the second settles.
  if ((superseded_ || heldRequestRow_) && ++supersededPolls_ >= 2) settleSuperseded();
  // With 8 ms of wire time and a time-out of 1000 ms, the request expires 1008 ms after its write
  // returned.
  if (outstanding_ && now - outstanding_->end >= timeout_) {
    // The request's own row comes before its verdict.
    settleSuperseded();
    if (!outstanding_->received) {
      const auto timeout = std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout_);
      decide(noReplyRow(*outstanding_, outstanding_->wallEnd + timeout));
    }
    // Cleared even after a short reception, so whatever arrives later is unsolicited.
    outstanding_.reset();
  }
}

std::vector<TrafficRow> LineTracker::takeRows() { return std::exchange(decided_, {}); }

void LineTracker::decide(TrafficRow row) {
  // Counted before the observer runs, so counters() already includes the row it is shown; the move
  // into the list comes last because both need the row intact.
  counters_.count(row);
  if (observer_) observer_(row);
  decided_.push_back(std::move(row));
}

TrafficRow LineTracker::noReplyRow(const Request& request, std::chrono::system_clock::time_point at) {
  TrafficRow row;
  row.wallClock = at;
  row.direction = TrafficDirection::Rx;
  row.verdict = Verdict::NoReply;
  row.request = request.number;
  return row;
}

}  // namespace commlink
