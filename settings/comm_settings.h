// Section COMMSET of default.ini as the port is opened with it.
#pragma once

#include "platform/port_settings.h"

namespace settings {

// COMMPORT as a string (default "COM1"), COMMBAUD as an integer (9600), COMMPARITY as an
// integer (0): of the parity number only the low eight bits count, and 5 or more is no
// parity. Opens the file, reads the three keys in that order, releases it. Then the
// milliseconds TIMEOUT (1000) and BYTETIMEOUT (50), each 1 to 60000, any other value its
// default, and RS485 (auto, kernel, rts or off; anything else is auto).
platform::PortSettings readPortSettings();

}  // namespace settings
