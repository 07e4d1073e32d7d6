// RTU framing by silence: a request ends after the inter-frame gap without a byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// The longest RTU frame; bytes beyond it are counted, not kept.
constexpr std::size_t kMaxFrameBytes = 256;

struct ReceivedFrame {
  std::vector<std::uint8_t> bytes;
  std::size_t overflow = 0;  // bytes dropped beyond kMaxFrameBytes
};

// Time comes in with every call, so tests drive it without a real clock. The gap is the
// line's (commlink::rtu::interFrameGap).
class RtuFramer {
 public:
  explicit RtuFramer(std::chrono::microseconds gap) : gap_(gap) {}

  void receive(const std::uint8_t* data, std::size_t size, Clock::time_point now);

  // The frame, once `gap` has passed since its last byte.
  std::optional<ReceivedFrame> takeFrame(Clock::time_point now);

  // When the frame being received ends if no byte follows; empty when idle.
  std::optional<Clock::time_point> deadline() const;

 private:
  std::chrono::microseconds gap_;
  ReceivedFrame pending_;
  bool receiving_ = false;
  Clock::time_point lastByte_{};
};

}  // namespace sim
