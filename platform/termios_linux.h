// Line settings through the kernel's termios2, kept apart because its header clashes with <termios.h>.
#pragma once

#include "platform/port_settings.h"

namespace platform::termios_linux {

// The line as the driver reports it.
struct LineSettings {
  BaudRate baud = 0;
  int dataBits = 0;
  Parity parity = Parity::None;
  int stopBits = 0;
  bool hardwareFlow = false;
  bool softwareFlow = false;
  bool parityCheck = false;       // INPCK
  bool markParityErrors = false;  // PARMRK
  bool canonical = false;
  bool echo = false;
  bool outputProcessing = false;
  bool receiverOn = false;
  bool ignoreModemLines = false;
};

// Raw mode, 8 data bits, the parity, 1 stop bit, no flow control, any baud rate. 0 on
// success, otherwise an errno value.
int applyLineSettings(int fd, BaudRate baud, Parity parity);

// What applyLineSettings asks of the driver, starting from every flag set. A pty keeps
// neither the character size nor the parity enable it is given, so the parity is
// checked here rather than on one.
LineSettings requestedLineSettings(BaudRate baud, Parity parity);

bool readLineSettings(int fd, LineSettings& settings);

}  // namespace platform::termios_linux
