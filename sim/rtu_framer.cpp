// Character times and the silence that ends a request.
#include "sim/rtu_framer.h"

namespace sim {

std::chrono::microseconds characterTime(int baud, bool parity) {
  int bits = 1 + 8 + (parity ? 1 : 0) + 1;
  // Rounded up, so that pacing never runs ahead of the line.
  return std::chrono::microseconds((bits * 1000000LL + baud - 1) / baud);
}

std::chrono::microseconds frameGap(int baud, bool parity) {
  if (baud > 19200) return std::chrono::microseconds(1750);
  int bits = 1 + 8 + (parity ? 1 : 0) + 1;
  return std::chrono::microseconds((bits * 3500000LL + baud - 1) / baud);
}

void RtuFramer::receive(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
  if (size == 0) return;
  receiving_ = true;
  lastByte_ = now;
  for (std::size_t i = 0; i < size; ++i) {
    if (pending_.bytes.size() < kMaxFrameBytes)
      pending_.bytes.push_back(data[i]);
    else
      ++pending_.overflow;
  }
}

std::optional<ReceivedFrame> RtuFramer::takeFrame(Clock::time_point now) {
  if (!receiving_ || now - lastByte_ < gap_) return std::nullopt;
  receiving_ = false;
  ReceivedFrame frame = std::move(pending_);
  pending_ = {};
  return frame;
}

std::optional<Clock::time_point> RtuFramer::deadline() const {
  if (!receiving_) return std::nullopt;
  return lastByte_ + gap_;
}

}  // namespace sim
