// The serial device line: the line seam's serial implementation, with the simulator's words
// for a refused open.
#include "link/serial_line.h"
#include "sim/sim_line.h"

namespace sim {

namespace {

// Opens a serial device through commlink and, when that fails, turns the platform's error kind
// into a one-line message for the operator.
const char* openErrorText(platform::OpenError::Kind kind) {
  using K = platform::OpenError::Kind;
  switch (kind) {
    case K::NotFound: return "no such device";
    case K::Busy: return "in use by another program";
    case K::NotATerminal: return "not a serial device";
    case K::SettingsRefused: return "the device refused the line settings";
    case K::Rs485Refused: return "the driver refused RS-485 mode";
    case K::Other: break;
  }
  return "cannot open it";
}

}  // namespace

std::shared_ptr<SimLine> openSerialLine(const std::string& device, platform::BaudRate baud,
                                        platform::Parity parity, LineError& error) {
  platform::OpenError why;
  std::shared_ptr<SimLine> line = commlink::openSerialLine(device, baud, parity, &why);
  // A null result is the caller's sign to read the error, which stays untouched on success. Kind
  // Busy with the detail "x" on /dev/ttyS0 gives "/dev/ttyS0: in use by another program (x)".
  if (!line) {
    error.message = device + ": " + openErrorText(why.kind) +
                    (why.detail.empty() ? "" : " (" + why.detail + ")");
  }
  return line;
}

}  // namespace sim
