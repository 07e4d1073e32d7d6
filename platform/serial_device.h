// A serial device over termios: open raw and exclusive, configure, purge, read, write, wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_settings.h"

namespace platform {

// What a failed open was refused for; the text is for logs and tests, never shown as is.
struct OpenError {
  enum class Kind { NotFound, Busy, NotATerminal, SettingsRefused, Rs485Refused, Other } kind = Kind::Other;
  std::string detail;
  int error = 0;  // the errno value of the refusing call, where there was one
};

// One open serial device. Thread contract: one thread may sit in waitReadable() while
// another reads, writes, purges, queries, closes or waits as well. close() ends every pending
// or later waitReadable() at once (Woken); every call after close() fails without touching a
// file descriptor that may have been reused.
//
// Two ways an open port stops working are told apart: the port was closed (close()), and
// the device has gone while the port stayed open (unplugged, or the tty hung up: poll's
// POLLHUP or POLLERR, EIO, ENXIO, ENODEV). A device that has gone stays gone until the
// port is closed and opened again.
class SerialDevice {
 public:
  // Maps a stored port name to a device path: "COMn" (any case) is /dev/ttyS<n-1>,
  // a name starting with '/' is a path, any other name is looked up under /dev/.
  static std::string devicePath(const std::string& name);

  // Where a port name leads now, when it leads to a pseudo-terminal's slave: the pty's own
  // path and, for a name that is a symbolic link, the link's identity. A pty that went away
  // never comes back: its number goes to the next pty anyone opens, so a lost port may only
  // be opened again once its name leads elsewhere (a simulator started anew replaces its
  // link). Empty for any other device, or a name that leads nowhere.
  struct PtyIdentity {
    std::string pty;
    bool link = false;
    unsigned long long linkDevice = 0, linkInode = 0;
    long long linkChangedSeconds = 0, linkChangedNanoseconds = 0;
    bool operator==(const PtyIdentity&) const = default;
  };
  static std::optional<PtyIdentity> ptyIdentity(const std::string& name);

  // Opens read-write, no controlling tty, non-blocking, close-on-exec, exclusive
  // (TIOCEXCL and flock); 8 data bits, the parity, 1 stop bit, raw, no flow control,
  // receiver on, parity errors not checked; DTR and RTS raised where the device has
  // modem lines. A baud rate of 0 or below, or a parity outside the enumeration, is a
  // refused setting. Null on failure.
  //
  // The RS-485 direction: Kernel puts the driver into its RS-485 mode (RTS raised while
  // sending, no delays), and a driver that refuses it fails the open (Rs485Refused); Auto
  // does the same where the driver takes it and otherwise nothing; Rts keeps RTS down while
  // idle and raises it around each write; Off leaves RTS raised, as without RS-485. An RS-485
  // mode set here is put back as it was when the port is closed.
  static std::shared_ptr<SerialDevice> open(const std::string& name, BaudRate baud, Parity parity,
                                            OpenError* error = nullptr, Rs485Mode rs485 = Rs485Mode::Off);

  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  void close();
  bool isOpen() const;

  // Discards queued input and/or output. False once closed.
  bool purge(bool input, bool output);

  // What bytesWaiting() and read() return in place of a count.
  enum Failure : int {
    Closed = -1,  // close() was called
    Gone = -2,    // the device has gone
    Failed = -3,  // any other error
  };

  // Bytes in the input queue, or a Failure.
  int bytesWaiting() const;

  // Reads what is there, up to max bytes, without waiting: the count, 0 when nothing
  // is there, or a Failure.
  int read(std::uint8_t* buffer, int max);

  // Writes every byte, retrying short writes, EAGAIN and EINTR until the deadline.
  // Returns the number of bytes written. In the Rts direction RTS is raised first, and
  // dropped once the output has drained, whatever the write came to.
  std::size_t writeAll(const std::uint8_t* data, std::size_t size,
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

  enum class WaitResult { Readable, Woken, TimedOut, Gone, Failed };
  // Waits until input is there, close() is called (Woken), the device goes (Gone), or the
  // timeout passes (-1: no limit). A device that has gone ends every later wait at once.
  WaitResult waitReadable(int timeoutMs = -1);

  int fd() const;  // for tests and the simulator's pty; -1 once closed

  // Who steers the direction as the port was opened: Kernel, Rts or Off (never Auto).
  Rs485Mode rs485() const;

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
