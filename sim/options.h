// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/port_settings.h"
#include "sim/faults.h"

namespace sim {

struct Options {
  std::string ptyLink;  // --pty: the symbolic link to create
  std::string port;     // --port: the serial device to open
  std::string tcp;      // --tcp: [ADDRESS:]PORT to listen on
  std::string modbusTcp;  // --modbus-tcp: [ADDRESS:]PORT to listen on, MBAP frames
  std::string dial;       // --dial: HOST:PORT of a master to dial into
  platform::BaudRate baud = 9600;
  platform::Parity parity = platform::Parity::None;
  std::vector<std::uint8_t> addresses{1};  // one controller each, in the order given
  std::optional<std::uint64_t> seed;
  bool frozen = false;
  FaultOptions faults;
  // --faulty: the controllers the fault flags spoil; empty for all of them.
  std::vector<std::uint8_t> faultyAddresses;
  std::string logFile;
  // --mismatch silent: a master at other line settings gets nothing rather than garbage.
  bool silentOnMismatch = false;
};

using ParsedOptions = platform::ParsedCommandLine<Options>;

// Arguments without the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();
// "capctl-sim 1.0.1" and a line break.
std::string versionText();

}  // namespace sim
