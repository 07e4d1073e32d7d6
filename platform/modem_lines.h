// The calls that steer an RS-485 adapter's direction: the modem lines, the drain of the output,
// the kernel's RS-485 mode. One seam, so that a test can watch them around each write.
#pragma once

#include <linux/serial.h>

namespace platform {

// Each call returns 0, or the errno value of its failure. The base class makes the system's
// calls; a test derives from it to record each call and pass it on (or to play a driver that
// the machine does not have).
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  virtual int raise(int fd, int lines);  // TIOCMBIS: TIOCM_RTS, TIOCM_DTR
  virtual int drop(int fd, int lines);   // TIOCMBIC
  // Until every byte written has left the driver (tcdrain).
  virtual int drain(int fd);
  virtual int getRs485(int fd, serial_rs485& config);        // TIOCGRS485
  virtual int setRs485(int fd, const serial_rs485& config);  // TIOCSRS485
};

// The calls in use: the system's, unless a test put its own in place.
ModemLines& modemLines();
// Test-only: `lines` serves every later call until it is replaced; null restores the system's.
// The caller keeps it alive meanwhile.
void setModemLinesForTesting(ModemLines* lines);

}  // namespace platform
