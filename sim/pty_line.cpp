// The pseudo-terminal line and its symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/sim_line.h"

namespace sim {

namespace {

std::string errnoText() { return std::strerror(errno); }

class PtyLine : public SimLine {
 public:
  PtyLine(int master, int slave, std::string slavePath, std::string link)
      : master_(master), slave_(slave), slavePath_(std::move(slavePath)), link_(std::move(link)) {}

  ~PtyLine() override {
    removeLinkIfOurs();
    ::close(slave_);
    ::close(master_);
  }

  int pollFd() const override { return master_; }

  long readSome(std::uint8_t* buffer, std::size_t max) override {
    for (;;) {
      ssize_t n = ::read(master_, buffer, max);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return kLineFailed;
    }
  }

  bool writeAll(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(master_, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nobody drains the far side: give the reader a second, then give up on the reply.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      return false;
    }
    return true;
  }

  std::string describe() const override { return slavePath_ + " at " + link_; }

  std::optional<std::chrono::milliseconds> upkeepPeriod() const override { return std::chrono::milliseconds(100); }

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

  int master_, slave_;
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

std::unique_ptr<SimLine> openPtyLine(const std::string& link, LineError& error) {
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
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    error.message = "cannot set up the pseudo-terminal: " + errnoText();
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  if (!placeLink(name, link, error)) {
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  return std::make_unique<PtyLine>(master, slave, name, link);
}

}  // namespace sim
