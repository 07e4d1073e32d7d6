// The link's record tap: every request as written and every reply as handed to response
// processing, queued for a traffic monitor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/port_settings.h"

namespace commlink {

struct TrafficRecord {
  enum class Direction : std::uint8_t { Tx, Rx };
  Direction direction = Direction::Tx;
  // When the write returned (Tx) or the drain handed the reply over (Rx).
  std::chrono::steady_clock::time_point at;
  std::chrono::system_clock::time_point wallClock;
  std::vector<std::uint8_t> bytes;  // Tx with its CRC; Rx as received
  // Tx: the line the request went out on, for the time it takes on the wire.
  platform::BaudRate baud = 0;
  platform::Parity parity = platform::Parity::None;
  // Rx: a request left while the drain was collecting these bytes, so they are the start of
  // the reply to the request before it, cut short by the purge of that send.
  bool cutByRequest = false;
  // Bytes that the line or the drain set aside as no part of any reply: unsolicited.
  bool stray = false;
  // The transport's header that stood for the frame's address and CRC on the wire
  // (Line::lastHeaderWritten, lastHeaderRead); empty where the frame went as it is.
  std::vector<std::uint8_t> header;
};

// Sees every record as it is made, on the thread that makes it, whether a monitor is attached
// or not: the window's tally of the traffic since the port opened. It must be quick; it is
// called once per frame.
class TrafficObserver {
 public:
  virtual ~TrafficObserver() = default;
  // The port has been opened (anew): what came before belongs to another line. The response
  // time-out is the port's.
  virtual void portOpened(std::chrono::milliseconds responseTimeout) = 0;
  virtual void recorded(const TrafficRecord& record) = 0;
};

// A bounded, thread-safe queue between the link and one monitor. While nothing is attached
// (and no observer is set)
// the record calls return after two atomic loads: the link pays for the monitor only
// while a monitor looks. The calls are made once per frame, never per byte; a reply's text is
// kept as handed over and turned into bytes by take(), on the monitor's side.
class TrafficTap {
 public:
  // More than a serial line can carry between two looks of a monitor that looks a few times a
  // second; records beyond it are counted in dropped() rather than queued.
  static constexpr std::size_t kCapacity = 4096;

  // Attachments are counted; the queue is emptied when the last one goes.
  void attach();
  void detach();
  bool attached() const { return attachments_.load(std::memory_order_relaxed) > 0; }

  // SendFrame, once the write has returned: the whole frame, CRC included.
  void recordRequest(std::span<const std::uint8_t> frame, platform::BaudRate baud, platform::Parity parity,
                     std::vector<std::uint8_t> header = {});
  // The reception drain, with the trimmed frame text it hands to ProcessResponse.
  void recordReply(const std::string& frameText, bool cutByRequest, std::vector<std::uint8_t> header = {});
  // The reception drain, with bytes that answer no request (CollectHooks::unsolicited).
  void recordStray(std::span<const std::uint8_t> bytes);
  // The link, once a port has opened.
  void recordPortOpened(std::chrono::milliseconds responseTimeout);

  // The one observer, or null; set before the port opens, from the thread that records.
  void setObserver(TrafficObserver* observer) { observer_.store(observer); }

  // Every record queued so far, oldest first; the queue is left empty.
  std::vector<TrafficRecord> take();
  // Called on the recording thread, under the queue's lock, when the queue reaches half its
  // capacity: a monitor that does not look while hidden takes the records before any is lost.
  // Empty for none.
  void setOnHalfFull(std::function<void()> call);
  // Records lost because the queue was full, since the process started.
  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  struct Queued {
    TrafficRecord record;
    std::string text;  // Rx until take()
  };
  void push(Queued&& queued);

  std::atomic<int> attachments_{0};
  std::atomic<TrafficObserver*> observer_{nullptr};
  std::atomic<std::uint64_t> dropped_{0};
  std::mutex mutex_;
  std::deque<Queued> queue_;
  std::function<void()> onHalfFull_;
};

// The one tap of the process's link.
TrafficTap& trafficTap();

}  // namespace commlink
