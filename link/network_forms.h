// The network forms beyond a plain connection, as openNetworkLine makes them from a port name.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/line.h"
#include "link/network_line.h"
#include "platform/port_settings.h"

namespace commlink {

// Milliseconds left until `until`, 0 once it has passed: a poll's time-out against a deadline.
inline int msUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  return static_cast<int>(left > 0 ? left : 0);
}

// "192.168.1.20:4001", "[::1]:5020": where, in the texts of a failure.
std::string endpointText(const NetworkAddress& address);

// Telnet with the COM-PORT-OPTION over a connected line: negotiates, sets the far port to
// `baud`, `parity`, 8 data bits and 1 stop bit and waits, at most `timeout`, for the server
// to confirm; then carries raw bytes, 0xFF doubled out and undoubled in, and every Telnet
// command taken out of what comes in before anyone reads it. Null with `why` on failure.
std::shared_ptr<Line> comPortLine(std::shared_ptr<Line> raw, const NetworkAddress& address,
                                  platform::BaudRate baud, platform::Parity parity,
                                  std::chrono::milliseconds timeout, ConnectError& why);

// Listens on the address and waits at most `timeout` for a first caller; null with `why` when
// it cannot listen there.
std::shared_ptr<Line> listenLine(const NetworkAddress& address, std::string name,
                                 std::chrono::milliseconds timeout, ConnectError& why);

}  // namespace commlink
