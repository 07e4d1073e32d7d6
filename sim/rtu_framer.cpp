// A request's bytes collected until the line falls silent.
#include "sim/rtu_framer.h"

namespace sim {

// Each arrival joins one pending frame and restarts the silence that takeFrame measures from the
// last byte; a caller polls takeFrame and may sleep until deadline.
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
  // Moving the struct out leaves its overflow count behind, so this reset starts the next frame at
  // zero.
  pending_ = {};
  return frame;
}

std::optional<Clock::time_point> RtuFramer::deadline() const {
  if (!receiving_) return std::nullopt;
  return lastByte_ + gap_;
}

}  // namespace sim
