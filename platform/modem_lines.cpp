// The system's modem-line, drain and RS-485 calls, and the seam's switch for tests.
#include "platform/modem_lines.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

int result(int r) { return r == 0 ? 0 : errno; }

std::atomic<ModemLines*> replaced{nullptr};

}  // namespace

int ModemLines::raise(int fd, int lines) { return result(ioctl(fd, TIOCMBIS, &lines)); }
int ModemLines::drop(int fd, int lines) { return result(ioctl(fd, TIOCMBIC, &lines)); }

int ModemLines::drain(int fd) {
  for (;;) {
    if (tcdrain(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int ModemLines::getRs485(int fd, serial_rs485& config) { return result(ioctl(fd, TIOCGRS485, &config)); }
int ModemLines::setRs485(int fd, const serial_rs485& config) {
  // The driver may adjust what it cannot do; the caller's copy stays as asked.
  serial_rs485 asked = config;
  return result(ioctl(fd, TIOCSRS485, &asked));
}

ModemLines& modemLines() {
  static ModemLines system;
  ModemLines* lines = replaced.load();
  return lines ? *lines : system;
}

void setModemLinesForTesting(ModemLines* lines) { replaced = lines; }

}  // namespace platform
