// A port that listens for a DTU to dial in: the first caller's connection is the line.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "link/network_forms.h"

namespace commlink {

namespace {

// Until a DTU has dialled in the line is open and quiet: nothing comes, and what is sent goes
// nowhere. The caller's connection then carries everything, and its end is the line's: the
// port is reopened, listening anew, as a pulled adapter is.
class ListenLine final : public Line {
 public:
  ListenLine(int listener, std::string name)
      : listener_(listener), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name)) {}
  ~ListenLine() override {
    ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
  }

  // Takes the caller waiting, if one is; true once there is a caller.
  bool answer(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (peer() || closed_) return peer() != nullptr;
      pollfd p[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const int n = ::poll(p, 2, timeoutMs < 0 ? -1 : msUntil(until));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || p[1].revents) return false;
      if (p[0].revents & POLLIN) takeCaller();
      if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return peer() != nullptr;
    }
  }

  void close() override {
    if (closed_.exchange(true)) return;
    // The listener's number stays ours until the line is destroyed; shutting it only stops
    // the listening, and a wait on it ends.
    ::shutdown(listener_, SHUT_RDWR);
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    if (const std::shared_ptr<Line> p = peer()) p->close();
  }
  bool isOpen() const override { return !closed_; }

  bool purge(bool input, bool output) override {
    if (closed_) return false;
    const std::shared_ptr<Line> p = peer();
    return !p || p->purge(input, output);
  }
  int bytesWaiting() const override {
    if (closed_) return Closed;
    const std::shared_ptr<Line> p = peer();
    return p ? p->bytesWaiting() : 0;
  }
  int read(std::uint8_t* buffer, int max) override {
    if (closed_) return Closed;
    const std::shared_ptr<Line> p = peer();
    return p ? p->read(buffer, max) : 0;
  }
  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    const std::shared_ptr<Line> p = peer();
    return p && !closed_ ? p->writeAll(data, size, deadline) : 0;
  }

  Wait waitReadable(int timeoutMs) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (closed_) return Wait::Woken;
    if (!peer()) {
      if (!answer(timeoutMs)) return closed_ ? Wait::Woken : Wait::TimedOut;
    }
    if (closed_) return Wait::Woken;
    return peer()->waitReadable(timeoutMs < 0 ? -1 : msUntil(until));
  }

  int pollFd() const override {
    if (closed_) return -1;
    const std::shared_ptr<Line> p = peer();
    return p ? p->pollFd() : listener_;
  }
  bool holdsBytesBack() const override { return false; }
  bool framesByTiming() const override { return false; }
  std::string describe() const override { return name_; }

 private:
  std::shared_ptr<Line> peer() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return peer_;
  }

  void takeCaller() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (peer_ || closed_) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // a caller that gave up before it was taken
    peer_ = socketLine(fd, name_);
    // While one DTU is the line, a second is refused outright: the listening ends, so its
    // connect fails, and it dials again until this one has gone and the port listens anew.
    ::shutdown(listener_, SHUT_RDWR);
  }

  int listener_;
  int wake_;
  std::string name_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<Line> peer_;
};

ConnectError listenError(int error, const NetworkAddress& a) {
  const std::string where = endpointText(a);
  if (error == EADDRINUSE) return {ConnectError::Kind::Other, "端口已被占用：" + where};
  return {ConnectError::Kind::Other, "无法监听：" + where + "（" + std::strerror(error) + "）"};
}

}  // namespace

std::shared_ptr<Line> listenLine(const NetworkAddress& address, std::string name, std::chrono::milliseconds timeout,
                                 ConnectError& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0 || !found) {
    why = {ConnectError::Kind::HostNotFound, "找不到主机：" + endpointText(address)};
    return nullptr;
  }
  int listener = -1, last = EADDRNOTAVAIL;
  for (const addrinfo* ai = found; ai != nullptr && listener < 0; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    // The port is listened on again after each DTU; its last connection may linger in
    // TIME_WAIT, which must not keep the next one out.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
      listener = fd;
    } else {
      last = errno;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listener < 0) {
    why = listenError(last, address);
    return nullptr;
  }
  auto line = std::make_shared<ListenLine>(listener, std::move(name));
  line->answer(static_cast<int>(timeout.count()));
  return line;
}

}  // namespace commlink
