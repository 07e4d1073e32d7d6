// Opening a port by its name: a network form by its URL, anything else as a serial device, with
// the operator's words for why it would not open.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/line.h"
#include "platform/port_settings.h"

namespace commlink {

// The line `portName` names, at the baud rate and parity given (a network form without them
// ignores them; rfc2217:// sets them on the far port). `connectTimeout` bounds a network
// connect. Null when it will not open, with `whyNot` saying why: the connection's own text,
// the refused RS-485 mode, or what the port's diagnosis finds.
std::shared_ptr<Line> openLine(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                               platform::Rs485Mode rs485, std::chrono::milliseconds connectTimeout,
                               std::string& whyNot);

}  // namespace commlink
