// The line the simulator listens on: a pseudo-terminal behind a symbolic link, or a serial device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial_device.h"

namespace sim {

inline constexpr long kLineFailed = -1;
inline constexpr long kLineGone = -2;

class SimLine {
 public:
  virtual ~SimLine() = default;
  // Readable when bytes have arrived; for poll.
  virtual int pollFd() const = 0;
  // What is there, without waiting: the count, 0 for nothing, kLineFailed when the line has
  // failed (errno says why), kLineGone when its device has gone (unplugged, hung up).
  virtual long readSome(std::uint8_t* buffer, std::size_t max) = 0;
  virtual bool writeAll(const std::uint8_t* data, std::size_t size) = 0;
  // For the start-up line.
  virtual std::string describe() const = 0;
  // How often the line wants upkeep, if ever, and the upkeep itself.
  virtual std::optional<std::chrono::milliseconds> upkeepPeriod() const { return std::nullopt; }
  virtual void upkeep() {}
};

// Opening failed; the message is one line for the operator.
struct LineError {
  std::string message;
};

// Creates a pseudo-terminal in raw mode and points `link` at its far side. An existing
// symbolic link at `link` is replaced; any other kind of file there is refused. The link is
// removed when the line is destroyed, if it still points at this pseudo-terminal. Its upkeep
// clears an exclusive flag that a master killed outright left on the far side, which the
// kernel would keep for as long as we hold that side open.
std::unique_ptr<SimLine> openPtyLine(const std::string& link, LineError& error);

std::unique_ptr<SimLine> openSerialLine(const std::string& device, platform::BaudRate baud,
                                        platform::Parity parity, LineError& error);

}  // namespace sim
