// Choosing and opening the port: the one place that reads COMMSET and opens the serial line.
#include "cli/port.h"

#include <filesystem>

#include "settings/comm_settings.h"
#include "link/network_line.h"
#include "link/open_line.h"

namespace cli {

PortChoice choosePort(const Options& options) {
  PortChoice port;
  if (options.port) {
    port.port = *options.port;
    // On a command line ./ttyUSB0 or build/sim-port means a path from here, as a shell
    // user expects; the window's mapping (COMn, a bare name under /dev/) stays for the rest.
    if (!commlink::isNetworkPortName(port.port) && port.port.find('/') != std::string::npos &&
        port.port.front() != '/')
      port.port = std::filesystem::absolute(port.port).lexically_normal().string();
  } else {
    port = settings::readPortSettings();
  }
  if (options.baud) port.baud = *options.baud;
  if (options.parity) port.parity = *options.parity;
  if (options.rs485) port.rs485 = *options.rs485;
  port.timeoutMs = options.timeoutMs;
  if (options.byteTimeoutMs) port.byteTimeoutMs = *options.byteTimeoutMs;
  return port;
}

std::shared_ptr<commlink::Line> openPort(const PortChoice& port, std::string& whyNot) {
  return commlink::openLine(port.port, port.baud, port.parity, port.rs485, std::chrono::milliseconds(port.timeoutMs),
                            whyNot);
}

}  // namespace cli
