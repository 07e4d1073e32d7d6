// One dispatch from a port's name to its line, for the reader and the controller search.
#include "link/open_line.h"

#include "link/network_line.h"
#include "link/serial_line.h"
#include "platform/port_diagnosis.h"

namespace commlink {

std::shared_ptr<Line> openLine(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                               platform::Rs485Mode rs485, std::chrono::milliseconds connectTimeout,
                               std::string& whyNot) {
  if (isNetworkPortName(portName)) {
    ConnectError failure;
    auto line = openNetworkLine(portName, connectTimeout, &failure, baud, parity);
    if (!line) whyNot = failure.text;
    return line;
  }
  platform::OpenError error;
  auto line = openSerialLine(portName, baud, parity, &error, rs485);
  if (line) return line;
  if (error.kind == platform::OpenError::Kind::Rs485Refused) {
    whyNot = platform::rs485RefusedText(portName, error.error);
    return nullptr;
  }
  const platform::PortDiagnosis diagnosis = platform::diagnosePortOpen(portName);
  whyNot = diagnosis.text;
  // The probe opens a port whose settings were refused; the device's own words say which.
  if (diagnosis.cause == platform::PortDiagnosis::Cause::OpensFine && !error.detail.empty())
    whyNot += "（" + error.detail + "）";
  return nullptr;
}

}  // namespace commlink
