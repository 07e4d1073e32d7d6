// The lines the simulator listens on: a pseudo-terminal behind a symbolic link, or a serial device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/line.h"
#include "platform/port_settings.h"
#include "sim/line_mismatch.h"

namespace sim {

// The simulator's side of the line seam: it polls the line's descriptor together with its
// stop signal, then reads what is there.
using SimLine = commlink::Line;

// A line that wants looking after now and then, whatever comes on it.
class LineUpkeep {
 public:
  virtual ~LineUpkeep() = default;
  virtual std::chrono::milliseconds upkeepPeriod() const = 0;
  virtual void upkeep() = 0;
};

// A line on which the master's own settings can be read: a pseudo-terminal, whose far side's
// termios the master sets as it would a serial port's.
class MasterFormatView {
 public:
  virtual ~MasterFormatView() = default;
  // The master's baud rate and parity as far as the line shows them: where it cannot tell
  // two parities apart, the one of `own` when it is one of them. Empty when it cannot be read.
  virtual std::optional<CharacterFormat> masterFormat(const CharacterFormat& own) const = 0;
};

// Opening failed; the message is one line for the operator.
struct LineError {
  std::string message;
};

// Creates a pseudo-terminal in raw mode, set to the controller's own baud rate and parity (so
// that a master that sets nothing finds them), and points `link` at its far side. An existing
// symbolic link at `link` is replaced; any other kind of file there is refused. The link is
// removed when the line is destroyed, if it still points at this pseudo-terminal. The line is
// a LineUpkeep too: its upkeep clears an exclusive flag that a master killed outright left on
// the far side, which the kernel would keep for as long as we hold that side open. It is a
// MasterFormatView as well.
std::shared_ptr<SimLine> openPtyLine(const std::string& link, const CharacterFormat& own, LineError& error);

// A socket listening for masters (--tcp): RTU frames as raw bytes over TCP.
struct TcpListener {
  TcpListener() = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();
  int fd = -1;
  std::string name;  // "tcp 127.0.0.1:5020", for the start-up line
};

// Listens on [ADDRESS:]PORT, 127.0.0.1 when no address is given; `kind` names the listener
// and its option ("tcp", "modbus-tcp").
std::unique_ptr<TcpListener> listenTcp(const std::string& where, LineError& error, const std::string& kind = "tcp");

// Waits for the next master and makes its connection the line; null once `stopFd` polls
// readable or the listener failed.
std::shared_ptr<SimLine> acceptTcpLine(TcpListener& listener, int stopFd);

// A DTU's line (--dial): connects to the master at `where` (HOST:PORT, as the options checked
// it), trying once a second until it answers, and makes the connection the line; null once
// `stopFd` polls readable. Each new cause of a failed attempt is told once on stderr.
std::shared_ptr<SimLine> dialTcpLine(const std::string& where, int stopFd);

std::shared_ptr<SimLine> openSerialLine(const std::string& device, platform::BaudRate baud,
                                        platform::Parity parity, LineError& error);

}  // namespace sim
