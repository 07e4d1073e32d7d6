// The serial device as a line: the first implementation of the line seam.
#pragma once

#include <memory>
#include <string>

#include "link/line.h"
#include "platform/port_settings.h"
#include "platform/serial_device.h"

namespace commlink {

// Opens the port as platform::SerialDevice::open does (raw, exclusive, the baud rate and the
// parity, the RS-485 direction) and puts it behind the line seam. Null on failure, `error`
// saying why.
std::shared_ptr<Line> openSerialLine(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                                     platform::OpenError* error = nullptr,
                                     platform::Rs485Mode rs485 = platform::Rs485Mode::Off);

// An already open device as a line, named for describe().
std::shared_ptr<Line> serialLine(std::shared_ptr<platform::SerialDevice> device, std::string name);

// Tests only: makes every pseudo-terminal count as a real wire (Line::hasWireTime) while set,
// so that a test's pty shows what a request's time on the wire does. The link's reset
// (ResetLinkStateForTesting) clears it.
void setPtyHasWireTimeForTesting(bool wire);

}  // namespace commlink
