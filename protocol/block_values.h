// The controller's blocks as values: the one register reader, the scales, the step bits and the
// energy words, for the window's displays and the command-line reader alike.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

// The registers of the basic block that the cyclic read asks for (0x0100 on).
inline constexpr std::size_t BasicBlockRegisters = 0x35;
// The bytes of a basic block reply that hold the capacitor steps: steps 1 to 8, 9 to 16, and
// 17 to 21 in bits 0 to 4.
inline constexpr std::size_t StepsByte1to8 = 105;
inline constexpr std::size_t StepsByte9to16 = 106;
inline constexpr std::size_t StepsByte17to21 = 107;
inline constexpr std::size_t StepCount = 21;
// The steps switched in: step n is bit n-1.
using StepSet = std::bitset<StepCount>;

// Decimals of the scales: raw / 10^decimals.
inline constexpr int PowerFactorDecimals = 3;
inline constexpr int VoltageDecimals = 1;
inline constexpr int CurrentDecimals = 1;
inline constexpr int EnergyDecimals = 1;
inline constexpr int HarmonicDecimals = 1;

// A number as the controller sends it with the scale it stands at.
struct Scaled {
  std::int64_t raw = 0;
  int decimals = 0;
  double value() const;
  // "%.1F" and so on, free of any locale: the window's text of it.
  std::string text() const;
  bool operator==(const Scaled&) const = default;
};

// Register k of a reply's data (from byte 3, high byte first), when the data holds it whole:
// the CRC's two bytes are never read as data.
std::optional<std::uint16_t> replyRegister(const Bytes& response, std::size_t k);
// The registers a reply's data holds whole.
std::size_t registersIn(const Bytes& response);

struct BasicValues {
  // In register order: power factors A to C, voltages UA to UC, currents IA to IC; each
  // empty when the reply does not hold its register.
  std::array<std::optional<Scaled>, 9> quantities;
  StepSet steps;
  bool steps1to16 = false;       // bytes 105 and 106 were received
  bool steps17to21 = false;      // byte 107 was received
};
BasicValues readBasicBlock(const Bytes& response);

// The eight energy counters from 0x0156 on: signed 32-bit, high word first; a counter is
// there only when both its registers are.
std::array<std::optional<Scaled>, 8> readEnergyBlock(const Bytes& response);

// The total and orders 2 to 30 of a harmonic list, as far as the reply holds them.
std::vector<Scaled> readHarmonics(const Bytes& response);

// Bits 0 to 3 of the data's first byte: the four outputs (or inputs), on when set.
std::optional<std::bitset<4>> readFourStates(const Bytes& response);

}  // namespace protocol
