// The stable names of the machine's serial ports, as udev makes them for USB adapters under
// /dev/serial/by-id; the device paths the kernel lists are listSerialPorts (serial_device.h).
#pragma once

#include <string>
#include <vector>

namespace platform {

// A stable name as the dialog offers it: the line in its list, and the name stored when it is
// chosen.
struct DiscoveredPort {
  std::string shown;  // "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 → ttyUSB0"
  std::string name;   // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
};

// The stable names: every link in byIdFolder that leads to something, sorted without regard
// to case, each shown with the file name of the device it points to and named by
// storedFolder + its name. A name survives a replug onto another ttyUSB number. Empty when
// the folder cannot be read (no USB adapter plugged in: udev has not made it).
std::vector<DiscoveredPort> listStablePortNames(const std::string& byIdFolder = "/dev/serial/by-id",
                                                const std::string& storedFolder = "/dev/serial/by-id/");

}  // namespace platform
