// The port capctl-read talks on: chosen from the options or the tool's default.ini, and opened.
#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "platform/port_settings.h"
#include "link/line.h"

namespace cli {

// The port's name as typed or stored (COM1, /dev/ttyUSB0, ttyUSB0), its baud rate and parity.
using PortChoice = platform::PortSettings;

// --port, --baud, --parity and --byte-timeout; what they leave out comes from COMMSET of
// default.ini (as the window reads it) when --port is missing, and is 9600 8N1 with a byte
// time-out of 50 ms otherwise.
PortChoice choosePort(const Options& options);

// Opens the port for a master: raw, exclusive, the line settings. Null on failure, with
// `whyNot` the one-line cause from the port diagnosis.
std::shared_ptr<commlink::Line> openPort(const PortChoice& port, std::string& whyNot);

}  // namespace cli
