// A TCP connection behind the line seam, and opening a network port name as its form wants.
#include "link/network_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "link/modbus_tcp_line.h"
#include "link/network_forms.h"

namespace commlink {

namespace {

struct Scheme {
  std::string_view prefix;
  NetworkForm form;
  const char* shape;  // how the name is written, for the box of a malformed one
};
constexpr Scheme kSchemes[] = {
    {"socket://", NetworkForm::RtuOverTcp, "socket://主机:端口"},
    {"modbus-tcp://", NetworkForm::ModbusTcp, "modbus-tcp://主机:端口"},
    {"rfc2217://", NetworkForm::Rfc2217, "rfc2217://主机:端口"},
    {"listen://", NetworkForm::Listen, "listen://[地址]:端口"},
};

// A scheme in any case, as in any URL: SOCKET:// is no device name either.
const Scheme* schemeOf(const std::string& name) {
  for (const Scheme& s : kSchemes)
    if (name.size() >= s.prefix.size() &&
        std::equal(s.prefix.begin(), s.prefix.end(), name.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return &s;
  return nullptr;
}

int remainingMs(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::max<std::int64_t>(left, 0));
}

// A half-open link (a peer that lost power, a cable cut behind a gateway) is found within
// about half a minute, and then reads as a pulled adapter: by keepalive while the line is
// idle, and while requests go unacknowledged by the user time-out, since keepalive waits
// for sent data to be acknowledged and retransmission alone would take a quarter of an hour.
void tuneSocket(int fd) {
  const int on = 1, idle = 10, interval = 5, count = 3, unacknowledgedMs = 25000;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // A request is one small write; waiting to coalesce it only adds to the response time.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

class SocketLine final : public Line {
 public:
  SocketLine(int fd, std::string name) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    tuneSocket(fd_);
  }
  ~SocketLine() override {
    ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
  }

  void close() override {
    if (closed_.exchange(true)) return;
    // The descriptor stays until the line is destroyed, so that a wait on it in another
    // thread never meets a number reused by someone else.
    ::shutdown(fd_, SHUT_RDWR);
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }
  bool isOpen() const override { return !closed_; }

  bool purge(bool input, bool) override {
    if (closed_ || gone_) return false;
    // What has been sent cannot be called back; what came in is read and dropped.
    if (!input) return true;
    std::uint8_t sink[512];
    for (;;) {
      const int n = read(sink, sizeof sink);
      if (n < 0) return false;
      if (n == 0) return true;
    }
  }

  int bytesWaiting() const override {
    if (closed_) return Closed;
    if (gone_) return Gone;
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) return Failed;
    if (count == 0 && peerHungUp()) return Gone;
    return count;
  }

  int read(std::uint8_t* buffer, int max) override {
    if (closed_) return Closed;
    if (gone_) return Gone;
    if (max <= 0) return 0;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, static_cast<std::size_t>(max), 0);
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return markGone();
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return lostOn(errno);
    }
  }

  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::size_t written = 0;
    while (written < size && !closed_ && !gone_) {
      const ssize_t n = ::send(fd_, data + written, size - written, MSG_NOSIGNAL);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lostOn(errno);
        break;
      }
      pollfd p{fd_, POLLOUT, 0};
      const int ms = remainingMs(until);
      if (ms == 0 || ::poll(&p, 1, ms) <= 0) break;
    }
    return written;
  }

  Wait waitReadable(int timeoutMs) override {
    for (;;) {
      if (closed_) return Wait::Woken;
      if (gone_) return Wait::Gone;
      pollfd p[2] = {{fd_, POLLIN | POLLRDHUP, 0}, {wake_, POLLIN, 0}};
      const int n = ::poll(p, 2, timeoutMs);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Wait::Failed;
      }
      if (closed_) return Wait::Woken;
      if (n == 0) return Wait::TimedOut;
      if (p[0].revents == 0) continue;
      // Bytes that came before a hang-up are read first; the wait after them tells it.
      int count = 0;
      if (::ioctl(fd_, FIONREAD, &count) == 0 && count > 0) return Wait::Readable;
      if (p[0].revents & (POLLERR | POLLHUP | POLLRDHUP)) {
        markGone();
        return Wait::Gone;
      }
      if (peerHungUp()) return Wait::Gone;
      return Wait::Readable;
    }
  }

  int pollFd() const override { return closed_ ? -1 : fd_; }
  bool holdsBytesBack() const override { return false; }
  bool framesByTiming() const override { return false; }
  std::string describe() const override { return name_; }

 private:
  int markGone() const {
    gone_ = true;
    return Gone;
  }
  int lostOn(int error) const {
    if (error == ECONNRESET || error == EPIPE || error == ETIMEDOUT || error == ENOTCONN || error == EHOSTUNREACH)
      return markGone();
    return Failed;
  }
  // Nothing waits, yet the socket polls readable: the peer has closed its side.
  bool peerHungUp() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    std::uint8_t byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      markGone();
      return true;
    }
    return false;
  }

  int fd_;
  int wake_;
  std::string name_;
  std::atomic<bool> closed_{false};
  mutable std::atomic<bool> gone_{false};
};

}  // namespace

std::string endpointText(const NetworkAddress& a) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

namespace {

ConnectError connectError(int error, const NetworkAddress& a) {
  using K = ConnectError::Kind;
  const std::string where = endpointText(a);
  switch (error) {
    case ECONNREFUSED: return {K::Refused, "连接被拒绝：" + where};
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return {K::Unreachable, "主机不可达：" + where};
    case ETIMEDOUT: return {K::TimedOut, "连接超时：" + where};
    default: return {K::Other, "连接失败：" + where + "（" + std::strerror(error) + "）"};
  }
}

// One connect attempt, non-blocking so that the time-out holds: 0 once connected, or errno.
int connectOnce(int fd, const addrinfo& ai, std::chrono::steady_clock::time_point until) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, remainingMs(until));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

bool isNetworkPortName(const std::string& name) { return schemeOf(name) != nullptr; }

std::optional<NetworkAddress> parseNetworkPortName(const std::string& name) {
  const Scheme* scheme = schemeOf(name);
  if (!scheme) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(scheme->prefix.size());
  NetworkAddress a;
  a.form = scheme->form;
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    a.host = std::string(rest.substr(1, close - 1));
    portText = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || rest.find(':') != colon) return std::nullopt;
    a.host = std::string(rest.substr(0, colon));
    portText = rest.substr(colon + 1);
  }
  // A listener that is not told where listens on loopback only, never on the site network.
  if (a.host.empty() && a.form == NetworkForm::Listen) a.host = "127.0.0.1";
  if (a.host.empty() || a.host.find_first_of("/ \t") != std::string::npos) return std::nullopt;
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
    return std::nullopt;
  a.port = static_cast<std::uint16_t>(port);
  return a;
}

std::shared_ptr<Line> openNetworkLine(const std::string& name, std::chrono::milliseconds timeout,
                                      ConnectError* error, platform::BaudRate baud, platform::Parity parity) {
  ConnectError ignored;
  ConnectError& why = error ? *error : ignored;
  const std::optional<NetworkAddress> address = parseNetworkPortName(name);
  if (!address) {
    const Scheme* scheme = schemeOf(name);
    why = {ConnectError::Kind::BadName,
           std::string("网络端口应写作 ") + (scheme ? scheme->shape : kSchemes[0].shape) + "：" + name};
    return nullptr;
  }
  if (address->form == NetworkForm::Listen) return listenLine(*address, name, timeout, why);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(address->host.c_str(), std::to_string(address->port).c_str(), &hints, &found);
  if (resolved != 0 || found == nullptr) {
    why = {ConnectError::Kind::HostNotFound, "找不到主机：" + endpointText(*address)};
    return nullptr;
  }
  const auto until = std::chrono::steady_clock::now() + timeout;
  int last = ETIMEDOUT;
  std::shared_ptr<Line> line;
  for (const addrinfo* ai = found; ai != nullptr && !line; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    last = connectOnce(fd, *ai, until);
    if (last == 0)
      line = socketLine(fd, name);
    else
      ::close(fd);
  }
  ::freeaddrinfo(found);
  if (!line) why = connectError(last, *address);
  if (line && address->form == NetworkForm::Rfc2217)
    return comPortLine(std::move(line), *address, baud, parity, timeout, why);
  if (line && address->form == NetworkForm::ModbusTcp) line = modbusTcpLine(std::move(line));
  return line;
}

std::shared_ptr<Line> socketLine(int fd, std::string name) { return std::make_shared<SocketLine>(fd, std::move(name)); }

}  // namespace commlink
