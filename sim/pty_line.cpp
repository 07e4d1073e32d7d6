// The pseudo-terminal line and its symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/termios_linux.h"
#include "sim/sim_line.h"

namespace sim {

namespace {

std::string errnoText() { return std::strerror(errno); }

// The master side of the pseudo-terminal as a line. Nothing under it can go away while it
// is open (it holds the far side open too), so it is never Gone; a failed call is Failed.
class PtyLine final : public SimLine, public LineUpkeep, public MasterFormatView {
 public:
  PtyLine(int master, int slave, int wake, std::string slavePath, std::string link)
      : master_(master), slave_(slave), wake_(wake), slavePath_(std::move(slavePath)), link_(std::move(link)) {}

  ~PtyLine() override {
    removeLinkIfOurs();
    ::close(slave_);
    ::close(master_);
    ::close(wake_);
  }

  void close() override {
    closed_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }
  bool isOpen() const override { return !closed_; }

  bool purge(bool input, bool output) override {
    if (closed_) return false;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return (!input && !output) || ::tcflush(master_, which) == 0;
  }

  int bytesWaiting() const override {
    if (closed_) return Closed;
    int n = 0;
    return ::ioctl(master_, FIONREAD, &n) == 0 ? n : Failed;
  }

  int read(std::uint8_t* buffer, int max) override {
    if (closed_) return Closed;
    for (;;) {
      const ssize_t n = ::read(master_, buffer, static_cast<std::size_t>(std::max(max, 0)));
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return Failed;
    }
  }

  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    std::size_t written = 0;
    while (!closed_ && written < size) {
      const ssize_t n = ::write(master_, data + written, size - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nobody drains the far side: give the reader until the deadline, then give up.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.count())) > 0) continue;
      }
      break;
    }
    return written;
  }

  Wait waitReadable(int timeoutMs) override {
    if (closed_) return Wait::Woken;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 2, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Wait::Failed;
      if (closed_ || fds[1].revents) return Wait::Woken;
      if (ready == 0) return Wait::TimedOut;
      return fds[0].revents & POLLIN ? Wait::Readable : Wait::Failed;
    }
  }

  int pollFd() const override { return closed_ ? -1 : master_; }
  bool holdsBytesBack() const override { return false; }
  std::string describe() const override { return slavePath_ + " at " + link_; }

  std::chrono::milliseconds upkeepPeriod() const override { return std::chrono::milliseconds(100); }

  // Our side of a pty reads the far side's termios. The kernel keeps the baud rate a master
  // sets there, and of the parity only PARODD and CMSPAR: it drops the enable bit, so that
  // even parity reads as none (and odd, mark and space stay apart).
  std::optional<CharacterFormat> masterFormat(const CharacterFormat& own) const override {
    platform::termios_linux::LineSettings line;
    termios t{};
    if (closed_ || !platform::termios_linux::readLineSettings(master_, line) || ::tcgetattr(master_, &t) != 0)
      return std::nullopt;
    CharacterFormat seen{line.baud, platform::Parity::None};
    if (t.c_cflag & CMSPAR)
      seen.parity = (t.c_cflag & PARODD) ? platform::Parity::Mark : platform::Parity::Space;
    else if (t.c_cflag & PARODD)
      seen.parity = platform::Parity::Odd;
    else if (own.parity == platform::Parity::Even)
      seen.parity = platform::Parity::Even;
    return seen;
  }

  // A master that holds the line keeps its lock (our programs flock the port as they set the
  // flag); once the lock can be had and no other process has the line open, the flag's
  // owner has gone and the flag is cleared from our own descriptor.
  void upkeep() override {
    int exclusive = 0;
    if (::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    if (::flock(slave_, LOCK_EX | LOCK_NB) != 0) return;
    const bool alone = !openedElsewhere();
    ::flock(slave_, LOCK_UN);
    if (alone) ::ioctl(slave_, TIOCNXCL);
  }

 private:
  // Another process has the far side open, as far as /proc shows (a master without a lock).
  bool openedElsewhere() const {
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return true;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
      const std::string pid = entry->d_name;
      if (found || pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
      const std::string fdDir = "/proc/" + pid + "/fd";
      DIR* fds = ::opendir(fdDir.c_str());
      if (!fds) continue;
      while (const dirent* fd = ::readdir(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fdDir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (slavePath_ == target) {
          found = true;
          break;
        }
      }
      ::closedir(fds);
    }
    ::closedir(proc);
    return found;
  }

  void removeLinkIfOurs() {
    char target[4096];
    ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (slavePath_ == target) ::unlink(link_.c_str());
  }

  int master_, slave_, wake_;
  std::atomic<bool> closed_{false};
  std::string slavePath_, link_;
};

// Points `link` at `target` in one step, so that a master never finds the link missing or
// half made; a symbolic link already there is replaced, anything else is refused.
bool placeLink(const std::string& target, const std::string& link, LineError& error) {
  struct stat st{};
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    error.message = link + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  std::string temporary = link + ".tmp" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    error.message = "cannot create the link " + link + ": " + errnoText();
    return false;
  }
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    error.message = "cannot create the link " + link + ": " + errnoText();
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<SimLine> openPtyLine(const std::string& link, const CharacterFormat& own, LineError& error) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error.message = "cannot create a pseudo-terminal: " + errnoText();
    return nullptr;
  }
  char name[256];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    error.message = "cannot set up the pseudo-terminal: " + errnoText();
    ::close(master);
    return nullptr;
  }
  // Holding the far side open keeps its settings for every master that opens it after us
  // and spares us the hang-up a pty master reports while nobody has it open.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
    error.message = std::string("cannot open ") + name + ": " + errnoText();
    if (slave >= 0) ::close(slave);
    ::close(master);
    return nullptr;
  }
  // Raw, so that a master that does not set up the line itself still sees the bytes as sent:
  // no echo of our replies back to us, no line editing, no CR/LF translation.
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(slave, TCSANOW, &t) != 0 ||
      platform::termios_linux::applyLineSettings(slave, own.baud, own.parity) != 0 ||
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    error.message = "cannot set up the pseudo-terminal: " + errnoText();
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || !placeLink(name, link, error)) {
    if (wake < 0) error.message = "cannot set up the pseudo-terminal: " + errnoText();
    else ::close(wake);
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  return std::make_shared<PtyLine>(master, slave, wake, name, link);
}

}  // namespace sim
