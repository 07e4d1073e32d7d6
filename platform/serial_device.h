// A serial device over termios: open raw and exclusive, configure, purge, read, write, wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_settings.h"

namespace platform {

// What a failed open was refused for; the text is for logs and tests, never shown as is.
struct OpenError {
  enum class Kind { NotFound, Busy, NotATerminal, SettingsRefused, Other } kind = Kind::Other;
  std::string detail;
};

// One open serial device. Thread contract: one thread may sit in waitReadable() while
// another reads, writes, purges, queries and closes. close() ends a pending or later
// waitReadable() at once (Woken); every call after close() fails without touching a
// file descriptor that may have been reused.
class SerialDevice {
 public:
  // Maps a stored port name to a device path: "COMn" (any case) is /dev/ttyS<n-1>,
  // a name starting with '/' is a path, any other name is looked up under /dev/.
  static std::string devicePath(const std::string& name);

  // Opens read-write, no controlling tty, non-blocking, close-on-exec, exclusive
  // (TIOCEXCL and flock); 8 data bits, the parity, 1 stop bit, raw, no flow control,
  // receiver on, parity errors not checked; DTR and RTS raised where the device has
  // modem lines. A baud rate of 0 or below, or a parity outside the enumeration, is a
  // refused setting. Null on failure.
  static std::shared_ptr<SerialDevice> open(const std::string& name, BaudRate baud, Parity parity,
                                            OpenError* error = nullptr);

  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  void close();
  bool isOpen() const;

  // Discards queued input and/or output. False once closed.
  bool purge(bool input, bool output);

  // Bytes in the input queue; -1 once closed or when the device has gone.
  int bytesWaiting() const;

  // Reads what is there, up to max bytes, without waiting: the count, 0 when nothing
  // is there, -1 on error or once closed.
  int read(std::uint8_t* buffer, int max);

  // Writes every byte, retrying short writes, EAGAIN and EINTR until the deadline.
  // Returns the number of bytes written.
  std::size_t writeAll(const std::uint8_t* data, std::size_t size,
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

  enum class WaitResult { Readable, Woken, TimedOut, Failed };
  // Waits until input is there, close() is called, or the timeout passes (-1: no limit).
  WaitResult waitReadable(int timeoutMs = -1);

  int fd() const;  // for tests and the simulator's pty; -1 once closed

 private:
  SerialDevice(int fd, int wakeFd);
  struct State;
  std::unique_ptr<State> state_;
};

// The machine's serial devices as paths, sorted without regard to case: devices under
// /sys/class/tty that have a device link, less the ttyS* ports that report no UART.
// Empty when they cannot be read.
std::vector<std::string> listSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

// Sorts names in ascending order without regard to ASCII case.
void sortCaseInsensitive(std::vector<std::string>& names);

}  // namespace platform
