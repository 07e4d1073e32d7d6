// Choosing and opening the port: the one place that reads COMMSET and opens the serial line.
#include "cli/port.h"

#include <filesystem>

#include "settings/comm_settings.h"
#include "link/network_line.h"
#include "link/serial_line.h"
#include "platform/port_diagnosis.h"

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
  if (commlink::isNetworkPortName(port.port)) {
    commlink::ConnectError failure;
    auto line = commlink::openNetworkLine(port.port, std::chrono::milliseconds(port.timeoutMs), &failure, port.baud,
                                          port.parity);
    if (!line) whyNot = failure.text;
    return line;
  }
  platform::OpenError error;
  auto line = commlink::openSerialLine(port.port, port.baud, port.parity, &error, port.rs485);
  if (line) return line;
  if (error.kind == platform::OpenError::Kind::Rs485Refused) {
    whyNot = platform::rs485RefusedText(port.port, error.error);
    return nullptr;
  }
  const platform::PortDiagnosis diagnosis = platform::diagnosePortOpen(port.port);
  whyNot = diagnosis.text;
  // The probe opens a port whose settings were refused; the device's own words say which.
  if (diagnosis.cause == platform::PortDiagnosis::Cause::OpensFine && !error.detail.empty())
    whyNot += "（" + error.detail + "）";
  return nullptr;
}

}  // namespace cli
