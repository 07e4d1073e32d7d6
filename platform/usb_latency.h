// The latency timer of a USB serial adapter: how long it holds bytes back before it sends them on.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct UsbLatency {
  std::string tty;  // "ttyUSB0"
  int timerMs = 0;
};

// The latency timer of the adapter behind a port's device path (a /dev/serial/by-id/... link
// is followed to its ttyUSB name), as `sysfsRoot`/bus/usb-serial/devices/<tty>/latency_timer
// tells. Empty for anything but a ttyUSB device, and for an adapter whose driver has no such
// timer (only some do) or whose file cannot be read.
std::optional<UsbLatency> usbLatencyTimer(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

}  // namespace platform
