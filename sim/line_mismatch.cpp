// A reply as a UART at another baud rate or parity samples it, bit by bit.
#include "sim/line_mismatch.h"

#include <cmath>

#include "link/rtu_frame.h"

namespace sim {

namespace {

// The parity bit that makes the character's count of ones what the parity asks for.
int parityBit(std::uint8_t byte, platform::Parity parity) {
  const int ones = __builtin_popcount(byte);
  switch (parity) {
    case platform::Parity::Even: return ones % 2;
    case platform::Parity::Odd: return 1 - ones % 2;
    case platform::Parity::Mark: return 1;
    case platform::Parity::Space: return 0;
    case platform::Parity::None: break;
  }
  return 1;
}

}  // namespace

std::vector<std::uint8_t> receivedAs(const std::vector<std::uint8_t>& bytes, CharacterFormat sender,
                                     CharacterFormat receiver) {
  // The sender's levels, one per bit; the line idles high before and after them.
  std::vector<std::uint8_t> levels;
  for (const std::uint8_t byte : bytes) {
    levels.push_back(0);
    for (int bit = 0; bit < 8; ++bit) levels.push_back((byte >> bit) & 1);
    if (platform::hasParityBit(sender.parity)) levels.push_back(static_cast<std::uint8_t>(parityBit(byte, sender.parity)));
    levels.push_back(1);
  }
  if (levels.empty() || sender.baud <= 0 || receiver.baud <= 0) return {};
  const double senderBit = 1.0 / sender.baud;
  const double receiverBit = 1.0 / receiver.baud;
  const auto n = static_cast<long>(levels.size());
  auto levelAt = [&](double t) -> int {
    const long index = static_cast<long>(std::floor(t / senderBit));
    return index < 0 || index >= n ? 1 : levels[static_cast<std::size_t>(index)];
  };
  const int framed = platform::hasParityBit(receiver.parity) ? 11 : 10;

  std::vector<std::uint8_t> received;
  double from = 0;
  for (;;) {
    // The next falling edge at or after `from`: a low bit after a high one (or after idle).
    long k = static_cast<long>(std::ceil(from / senderBit - 1e-9));
    while (k < n && !(levels[static_cast<std::size_t>(k)] == 0 && (k == 0 || levels[static_cast<std::size_t>(k - 1)] == 1)))
      ++k;
    if (k >= n) break;
    const double start = static_cast<double>(k) * senderBit;
    auto sample = [&](int bit) { return levelAt(start + (bit + 0.5) * receiverBit); };
    if (sample(0) != 0) {
      from = start + 0.5 * receiverBit;  // a glitch shorter than half a bit: no start bit
      continue;
    }
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<std::uint8_t>(byte | (sample(bit + 1) << bit));
    received.push_back(byte);
    from = start + (framed - 0.5) * receiverBit;
  }
  return received;
}

std::vector<std::uint8_t> garbageOf(const std::vector<std::uint8_t>& reply, CharacterFormat sender,
                                    CharacterFormat receiver) {
  std::vector<std::uint8_t> garbage = receivedAs(reply, sender, receiver);
  if (commlink::rtu::crcHolds(garbage)) garbage.back() ^= 1;
  return garbage;
}

}  // namespace sim
