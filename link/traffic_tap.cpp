// The record tap between the link and a traffic monitor.
#include "link/traffic_tap.h"

#include "link/frame_text.h"

namespace commlink {

// Passes records from the link to a monitor through a bounded queue, and to an observer directly.
// The record calls stamp the time, call the observer on their own thread and queue a copy only
// while a monitor is attached. Replies are queued as text, and take parses them after it has
// emptied the queue, outside the lock, so recording is not held up by parsing.
void TrafficTap::attach() { attachments_.fetch_add(1); }

void TrafficTap::detach() {
  // fetch_sub returns the count before the subtraction: 1 means this was the last attachment,
  // while 2 leaves one and the queue stays.
  if (attachments_.fetch_sub(1) != 1) return;
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void TrafficTap::recordRequest(std::span<const std::uint8_t> frame, platform::BaudRate baud, platform::Parity parity,
                               std::vector<std::uint8_t> header) {
  // Loaded once, so the test and the call below use the same pointer even if the observer is
  // changed meanwhile.
  TrafficObserver* observer = observer_.load();
  if (!attached() && !observer) return;
  Queued queued;
  queued.record.direction = TrafficRecord::Direction::Tx;
  queued.record.at = std::chrono::steady_clock::now();
  queued.record.wallClock = std::chrono::system_clock::now();
  queued.record.bytes.assign(frame.begin(), frame.end());
  queued.record.baud = baud;
  queued.record.parity = parity;
  queued.record.header = std::move(header);
  // The observer comes first, as the push moves the record away.
  if (observer) observer->recorded(queued.record);
  if (attached()) push(std::move(queued));
}

void TrafficTap::recordReply(const std::string& frameText, bool cutByRequest, std::vector<std::uint8_t> header) {
  TrafficObserver* observer = observer_.load();
  if (!attached() && !observer) return;
  Queued queued;
  queued.record.direction = TrafficRecord::Direction::Rx;
  queued.record.at = std::chrono::steady_clock::now();
  queued.record.wallClock = std::chrono::system_clock::now();
  queued.record.cutByRequest = cutByRequest;
  queued.record.header = std::move(header);
  if (observer) {
    // The observer needs the bytes now; the monitor's copy is parsed on its own side.
    TrafficRecord record = queued.record;
    try {
      // If the text does not parse, the observer still gets the record, with no bytes.
      record.bytes = ParseFrameText(frameText);
    } catch (const FrameTextError&) {
    }
    observer->recorded(record);
  }
  if (!attached()) return;
  queued.text = frameText;
  push(std::move(queued));
}

void TrafficTap::recordStray(std::span<const std::uint8_t> bytes) {
  TrafficObserver* observer = observer_.load();
  if ((!attached() && !observer) || bytes.empty()) return;
  Queued queued;
  queued.record.direction = TrafficRecord::Direction::Rx;
  queued.record.at = std::chrono::steady_clock::now();
  queued.record.wallClock = std::chrono::system_clock::now();
  queued.record.stray = true;
  queued.record.bytes.assign(bytes.begin(), bytes.end());
  if (observer) observer->recorded(queued.record);
  if (attached()) push(std::move(queued));
}

void TrafficTap::recordPortOpened(std::chrono::milliseconds responseTimeout) {
  if (TrafficObserver* observer = observer_.load()) observer->portOpened(responseTimeout);
}

void TrafficTap::push(Queued&& queued) {
  std::lock_guard lock(mutex_);
  // When full, the new record is dropped and the older ones stay, so the queue keeps an unbroken
  // start.
  if (queue_.size() >= kCapacity) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(queued));
  // Equality makes this fire once on each climb through 2048 records, not at every push above it.
  // The mutex is held and not recursive, so the callback must not call take() or setOnHalfFull()
  // itself on this thread.
  if (queue_.size() == kCapacity / 2 && onHalfFull_) onHalfFull_();
}

void TrafficTap::setOnHalfFull(std::function<void()> call) {
  std::lock_guard lock(mutex_);
  onHalfFull_ = std::move(call);
}

std::vector<TrafficRecord> TrafficTap::take() {
  std::deque<Queued> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
  }
  std::vector<TrafficRecord> records;
  records.reserve(taken.size());
  for (Queued& queued : taken) {
    // Requests and stray bytes were queued as bytes with no text; parsing would replace what they
    // already hold.
    if (queued.record.direction == TrafficRecord::Direction::Rx && !queued.record.stray) {
      try {
        queued.record.bytes = ParseFrameText(queued.text);
      } catch (const FrameTextError&) {
        // The drain builds its text from bytes: it always parses. Should it ever not, the
        // monitor still shows that something came, as an empty reception.
      }
    }
    records.push_back(std::move(queued.record));
  }
  return records;
}

TrafficTap& trafficTap() {
  static TrafficTap tap;
  return tap;
}

}  // namespace commlink
