// A controller behind a serial server on the network: RTU frames as raw bytes over TCP, as a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/line.h"
#include "platform/port_settings.h"

namespace commlink {

// How a network port carries its frames, by the name's scheme.
enum class NetworkForm {
  RtuOverTcp,  // socket://: the RTU frames as raw bytes
  ModbusTcp,   // modbus-tcp://: MBAP frames, the address as the unit id
  Rfc2217,     // rfc2217://: RTU over Telnet, the far port set through RFC 2217
  Listen,      // listen://[ADDRESS]:PORT: raw RTU from the first DTU that dials in
};

// SCHEME://HOST:PORT, the host a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkAddress {
  std::string host;
  std::uint16_t port = 0;
  NetworkForm form = NetworkForm::RtuOverTcp;
};

// Whether a port name names the network rather than a device: it starts with one of the
// schemes above, in any case. Anything else (COM3, /dev/ttyUSB0) stays a device name.
bool isNetworkPortName(const std::string& name);

// The form, host and port of a network port name; empty when the rest of the name is not
// HOST:PORT. listen:// may leave the address out: 127.0.0.1.
std::optional<NetworkAddress> parseNetworkPortName(const std::string& name);

struct ConnectError {
  enum class Kind { BadName, Refused, Unreachable, TimedOut, HostNotFound, Other } kind = Kind::Other;
  // The second line under "串口打开失败！": why, with host and port.
  std::string text;
};

// Connects to the name's host and port, waiting at most `timeout`, and puts the connection
// behind the line seam; an rfc2217:// port has `baud` and `parity` (8 data bits, 1 stop bit)
// set on its far side before it is handed over. A listen:// port listens, waits at most
// `timeout` for a DTU to dial in, and is handed over whether one came or not: the first that
// dials in becomes the line. Null on failure, `error` saying why.
std::shared_ptr<Line> openNetworkLine(const std::string& name, std::chrono::milliseconds timeout,
                                      ConnectError* error = nullptr, platform::BaudRate baud = 9600,
                                      platform::Parity parity = platform::Parity::None);

// An already connected stream socket as a line; the line owns the descriptor.
std::shared_ptr<Line> socketLine(int fd, std::string name);

}  // namespace commlink
