// The serial device over a Linux tty: exclusive raw open, purge, read, write, wait with wake-up.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/modem_lines.h"
#include "platform/termios_linux.h"

namespace platform {

namespace {

OpenError::Kind openErrorKind(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenError::Kind::NotFound;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenError::Kind::Busy;
    case ENOTTY:
      return OpenError::Kind::NotATerminal;
    default:
      return OpenError::Kind::Other;
  }
}

std::shared_ptr<SerialDevice> fail(OpenError* error, OpenError::Kind kind, const std::string& what,
                                   int errnoValue) {
  if (error) {
    error->kind = kind;
    error->detail = what;
    error->error = errnoValue;
    if (errnoValue != 0) error->detail += std::string(": ") + std::strerror(errnoValue);
  }
  return nullptr;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The errno of a failed call on an open port: a device that has gone, or another error.
SerialDevice::Failure failureOf(int error) {
  switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
      return SerialDevice::Gone;
    default:
      return SerialDevice::Failed;
  }
}

// A hung-up tty shows itself to poll only: its reads end at once with nothing.
bool hungUp(int fd) {
  pollfd probe{fd, 0, 0};
  return poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR));
}

int msUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
}

}  // namespace

// Every operation registers itself in `busy` while it uses the descriptors; close() waits
// for them before closing, so that no operation ever reaches a reused descriptor.
struct SerialDevice::State {
  std::mutex mutex;
  std::condition_variable idle;
  int fd = -1;
  int wakeFd = -1;
  bool closed = false;
  int busy = 0;
  Rs485Mode rs485 = Rs485Mode::Off;
  // The driver's RS-485 settings before the open set its mode, put back at close.
  std::optional<serial_rs485> rs485Before;
};

namespace {

template <class State>
class InUse {
 public:
  explicit InUse(State& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    if (state_.closed) return;
    fd_ = state_.fd;
    wakeFd_ = state_.wakeFd;
    ++state_.busy;
  }
  ~InUse() {
    if (fd_ < 0) return;
    std::lock_guard lock(state_.mutex);
    if (--state_.busy == 0) state_.idle.notify_all();
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

  int fd() const { return fd_; }  // -1 once closed
  int wakeFd() const { return wakeFd_; }

 private:
  State& state_;
  int fd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace

std::optional<SerialDevice::PtyIdentity> SerialDevice::ptyIdentity(const std::string& name) {
  const std::string path = devicePath(name);
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
  // The Unix 98 pty slaves: majors 136 to 143.
  const unsigned int kind = major(device.st_rdev);
  if (kind < 136 || kind > 143) return std::nullopt;
  PtyIdentity identity;
  std::error_code ec;
  identity.pty = std::filesystem::canonical(path, ec).string();
  if (ec) return std::nullopt;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    identity.link = true;
    identity.linkDevice = link.st_dev;
    identity.linkInode = link.st_ino;
    identity.linkChangedSeconds = link.st_ctim.tv_sec;
    identity.linkChangedNanoseconds = link.st_ctim.tv_nsec;
  }
  return identity;
}

std::string SerialDevice::devicePath(const std::string& name) {
  if (name.size() > 3 && equalsIgnoringCase(name.substr(0, 3), "COM") && name.size() <= 9 &&
      std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const long number = std::stol(name.substr(3));
    if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  }
  if (!name.empty() && name[0] == '/') return name;
  return "/dev/" + name;
}

std::shared_ptr<SerialDevice> SerialDevice::open(const std::string& name, BaudRate baud, Parity parity,
                                                 OpenError* error, Rs485Mode rs485) {
  // Linux reads a rate of 0 as "hang up", which is no setting a port can run at.
  if (baud <= 0) return fail(error, OpenError::Kind::SettingsRefused, "baud rate " + std::to_string(baud), 0);
  if (!parityFromNumber(static_cast<int>(parity)))
    return fail(error, OpenError::Kind::SettingsRefused, "parity " + std::to_string(static_cast<int>(parity)), 0);

  const std::string path = devicePath(name);
  // Non-blocking so that a port waiting for carrier cannot hang the open, and no
  // controlling tty so that a hang-up never signals the program.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return fail(error, openErrorKind(e), path, e);
  }
  auto closeAndFail = [&](OpenError::Kind kind, const std::string& what, int e) {
    ::close(fd);
    return fail(error, kind, path + ": " + what, e);
  };
  if (!isatty(fd)) return closeAndFail(OpenError::Kind::NotATerminal, "not a terminal", 0);
  // TIOCEXCL keeps out other opens (root excepted); flock also stops a second open by
  // root and by programs that honour the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    return closeAndFail(e == EWOULDBLOCK ? OpenError::Kind::Busy : OpenError::Kind::Other, "lock", e);
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    return closeAndFail(OpenError::Kind::Other, "exclusive mode", e);
  }
  if (const int e = termios_linux::applyLineSettings(fd, baud, parity); e != 0) {
    ioctl(fd, TIOCNXCL);
    return closeAndFail(OpenError::Kind::SettingsRefused, "line settings", e);
  }
  ModemLines& modem = modemLines();
  std::optional<serial_rs485> rs485Before;
  if (rs485 == Rs485Mode::Auto || rs485 == Rs485Mode::Kernel) {
    serial_rs485 before{};
    const bool known = modem.getRs485(fd, before) == 0;
    serial_rs485 config{};
    config.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    if (const int e = modem.setRs485(fd, config); e == 0) {
      rs485 = Rs485Mode::Kernel;
      // A driver that would not tell what it held gets RS-485 off back.
      rs485Before = known ? before : serial_rs485{};
    } else if (rs485 == Rs485Mode::Kernel) {
      ioctl(fd, TIOCNXCL);
      return closeAndFail(OpenError::Kind::Rs485Refused, "RS-485 mode", e);
    } else {
      // A driver without RS-485 mode (a pty, most USB adapters) under Auto: nobody steers.
      rs485 = Rs485Mode::Off;
    }
  }
  // A pseudo-terminal or a three-wire adapter has no modem lines; that is no failure. RTS is
  // the direction where the kernel or this program steers it: down while listening.
  if (rs485 == Rs485Mode::Off) {
    (void)modem.raise(fd, TIOCM_DTR | TIOCM_RTS);
  } else {
    (void)modem.raise(fd, TIOCM_DTR);
    if (rs485 == Rs485Mode::Rts) (void)modem.drop(fd, TIOCM_RTS);
  }

  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    const int e = errno;
    if (rs485Before) (void)modem.setRs485(fd, *rs485Before);
    ioctl(fd, TIOCNXCL);
    return closeAndFail(OpenError::Kind::Other, "eventfd", e);
  }
  std::shared_ptr<SerialDevice> device(new SerialDevice(fd, wakeFd));
  device->state_->rs485 = rs485;
  device->state_->rs485Before = rs485Before;
  return device;
}

SerialDevice::SerialDevice(int fd, int wakeFd) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  state_->wakeFd = wakeFd;
}

SerialDevice::~SerialDevice() { close(); }

void SerialDevice::close() {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  const std::uint64_t one = 1;
  // It fails only when the counter is full, and then a wake-up is pending already.
  [[maybe_unused]] const ssize_t woken = ::write(state_->wakeFd, &one, sizeof one);
  state_->idle.wait(lock, [this] { return state_->busy == 0; });
  // The driver keeps its RS-485 mode past this descriptor, and the next program on the port
  // may be wired for RS-232.
  if (state_->rs485Before) (void)modemLines().setRs485(state_->fd, *state_->rs485Before);
  // Exclusive mode outlives this descriptor while another holds the tty open; clear it so
  // that the next open of the same port is not refused.
  ioctl(state_->fd, TIOCNXCL);
  ::close(state_->fd);
  ::close(state_->wakeFd);
  state_->fd = state_->wakeFd = -1;
}

bool SerialDevice::isOpen() const {
  std::lock_guard lock(state_->mutex);
  return !state_->closed;
}

bool SerialDevice::purge(bool input, bool output) {
  InUse use(*state_);
  if (use.fd() < 0) return false;
  if (!input && !output) return true;
  const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  return tcflush(use.fd(), which) == 0;
}

int SerialDevice::bytesWaiting() const {
  InUse use(*state_);
  if (use.fd() < 0) return Closed;
  int count = 0;
  if (ioctl(use.fd(), FIONREAD, &count) != 0) return failureOf(errno);
  return count;
}

int SerialDevice::read(std::uint8_t* buffer, int max) {
  InUse use(*state_);
  if (use.fd() < 0) return Closed;
  if (max <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(use.fd(), buffer, static_cast<std::size_t>(max));
    if (n > 0) return static_cast<int>(n);
    // Raw mode without VMIN reads "nothing there" and "hung up" alike as 0.
    if (n == 0) return hungUp(use.fd()) ? Gone : 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return failureOf(errno);
  }
}

std::size_t SerialDevice::writeAll(const std::uint8_t* data, std::size_t size,
                                   std::chrono::milliseconds deadline) {
  InUse use(*state_);
  if (use.fd() < 0) return 0;
  // The adapter sends while RTS is up, and the reply comes back only once it is down again:
  // up before the first byte, down after the last has left.
  struct Direction {
    int fd;
    bool steered;
    Direction(int fd, bool steered) : fd(fd), steered(steered) {
      if (steered) (void)modemLines().raise(fd, TIOCM_RTS);
    }
    ~Direction() {
      if (!steered) return;
      (void)modemLines().drain(fd);
      (void)modemLines().drop(fd, TIOCM_RTS);
    }
  } direction(use.fd(), state_->rs485 == Rs485Mode::Rts);
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(use.fd(), data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    const int wait = msUntil(end);
    if (wait == 0) break;
    pollfd fds[2] = {{use.fd(), POLLOUT, 0}, {use.wakeFd(), POLLIN, 0}};
    const int r = poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) break;
    if (fds[1].revents) break;  // closed meanwhile
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  return done;
}

SerialDevice::WaitResult SerialDevice::waitReadable(int timeoutMs) {
  InUse use(*state_);
  if (use.fd() < 0) return WaitResult::Woken;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd fds[2] = {{use.fd(), POLLIN, 0}, {use.wakeFd(), POLLIN, 0}};
    const int r = poll(fds, 2, timeoutMs < 0 ? -1 : msUntil(end));
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (fds[1].revents) return WaitResult::Woken;
    if (r == 0) return WaitResult::TimedOut;
    if (fds[0].revents & POLLNVAL) return WaitResult::Failed;
    // A hung-up tty reports itself readable as well; the hang-up comes first.
    if (fds[0].revents & (POLLHUP | POLLERR)) return WaitResult::Gone;
    if (fds[0].revents & POLLIN) return WaitResult::Readable;
    return WaitResult::Failed;
  }
}

Rs485Mode SerialDevice::rs485() const {
  std::lock_guard lock(state_->mutex);
  return state_->rs485;
}

int SerialDevice::fd() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed ? -1 : state_->fd;
}

}  // namespace platform
