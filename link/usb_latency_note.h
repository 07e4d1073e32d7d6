// What the window says of a USB adapter whose latency timer outlasts the gap between frames.
#pragma once

#include <string>

#include "platform/port_settings.h"

namespace commlink {

// Empty when the port is no USB adapter with a latency timer, or when its timer is within the
// silence that ends a frame at `baud`; otherwise two lines: the timer beside that silence, and
// the one command that sets it to 1 ms. `sysfsRoot` is where the kernel's sysfs is.
std::string usbLatencyNote(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                           const std::string& sysfsRoot = "/sys");

}  // namespace commlink
