// The settings a serial port is opened with: its name, the baud rate and the parity, and the
// one table of parity names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Bits per second, as COMMBAUD and the simulator's --baud give it.
using BaudRate = std::int32_t;

// Parity numbers as the settings file stores them (COMMPARITY).
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct ParityName {
  Parity parity;
  const char* statusName;  // in the port state pane: "串口打开,COM3,19200,EVENPARITY "
  const char* optionName;  // the simulator's --parity and its start-up line
};

inline constexpr ParityName ParityNames[] = {
    {Parity::None, "NOPARITY", "none"},   {Parity::Odd, "ODDPARITY", "odd"},
    {Parity::Even, "EVENPARITY", "even"}, {Parity::Mark, "MARKPARITY", "mark"},
    {Parity::Space, "SPACEPARITY", "space"},
};

// The parity of a settings number 0 to 4; empty for any other number.
inline std::optional<Parity> parityFromNumber(int number) {
  for (const ParityName& row : ParityNames)
    if (static_cast<int>(row.parity) == number) return row.parity;
  return std::nullopt;
}

inline std::optional<Parity> parityFromOptionName(std::string_view name) {
  for (const ParityName& row : ParityNames)
    if (name == row.optionName) return row.parity;
  return std::nullopt;
}

// The row of a parity; a value outside the enumeration reads as no parity.
inline const ParityName& parityName(Parity parity) {
  for (const ParityName& row : ParityNames)
    if (row.parity == parity) return row;
  return ParityNames[0];
}

// Whether a character on the line carries a parity bit (every parity but None does).
inline bool hasParityBit(Parity parity) { return parity != Parity::None; }

// COMMSET BYTETIMEOUT when the file does not say: more than a USB adapter's 16 ms.
inline constexpr int DefaultByteTimeoutMs = 50;

// Who steers an RS-485 adapter's direction (COMMSET RS485, capctl-read --rs485): the kernel's
// RS-485 mode (RTS raised while sending), the program raising RTS around each write, or
// nobody (an adapter that switches by itself). Auto is the kernel when its driver can, else
// nobody.
enum class Rs485Mode : std::uint8_t { Auto, Kernel, Rts, Off };

inline constexpr std::pair<Rs485Mode, const char*> Rs485ModeNames[] = {
    {Rs485Mode::Auto, "auto"}, {Rs485Mode::Kernel, "kernel"}, {Rs485Mode::Rts, "rts"}, {Rs485Mode::Off, "off"}};

inline std::optional<Rs485Mode> rs485ModeFromName(std::string_view name) {
  for (const auto& [mode, text] : Rs485ModeNames)
    if (name == text) return mode;
  return std::nullopt;
}

inline const char* rs485ModeName(Rs485Mode mode) {
  for (const auto& [m, text] : Rs485ModeNames)
    if (m == mode) return text;
  return "auto";
}

struct PortSettings {
  std::string port = "COM1";  // as stored: "COM3", "/dev/ttyUSB0", "ttyUSB0"
  BaudRate baud = 9600;
  Parity parity = Parity::None;
  // How long a reply may take (COMMSET TIMEOUT): on a network line, which has no character
  // timing, also how long to wait for a connection and for the rest of a reply.
  int timeoutMs = 1000;
  // How long a reply whose length its request tells may pause between two pieces before it
  // counts as cut (COMMSET BYTETIMEOUT): a USB adapter holds bytes back up to its latency timer.
  int byteTimeoutMs = DefaultByteTimeoutMs;
  Rs485Mode rs485 = Rs485Mode::Auto;
};

}  // namespace platform
