// The simulator on the network: a listening socket, and each master that connects as a line.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/network_line.h"
#include "sim/sim_line.h"

namespace sim {

// Gives the simulator its line over TCP from either end: listenTcp opens a socket on which
// acceptTcpLine waits for a master, while dialTcpLine connects out to one. Both watch stopFd while
// they poll and return null when it turns readable. TcpListener owns the listening socket and
// closes it on destruction, so it must outlive the calls that accept on it.
TcpListener::~TcpListener() {
  if (fd >= 0) ::close(fd);
}

std::unique_ptr<TcpListener> listenTcp(const std::string& where, LineError& error, const std::string& kind) {
  // [ADDRESS:]PORT; an IPv6 address in brackets. Loopback unless told otherwise, so that a
  // simulator never answers the site network by accident.
  std::string host = "127.0.0.1";
  std::string port = where;
  // The last colon splits, so "[::1]:5020" gives the port 5020 and the host "[::1]", stripped to
  // "::1". A bare "5020" keeps the loopback host, and ":5020" leaves the host empty, which is
  // refused below.
  if (const std::size_t colon = where.rfind(':'); colon != std::string::npos) {
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV makes getaddrinfo refuse service names such as "http" as a port.
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (host.empty() || port.empty() || ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    error.message = "--" + kind + ": '" + where + "' is no [ADDRESS:]PORT to listen on";
    return nullptr;
  }
  auto listener = std::make_unique<TcpListener>();
  int last = 0;
  // The first address that binds and listens wins. If none does, the message names the latest
  // failure, whose errno is saved before close can change it.
  for (const addrinfo* ai = found; ai != nullptr && listener->fd < 0; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    // Lets a restarted simulator bind its port while connections of the previous run linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
      listener->fd = fd;
    } else {
      last = errno;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listener->fd < 0) {
    error.message = "cannot listen on " + where + ": " + std::strerror(last);
    return nullptr;
  }
  // Port 0 takes a free one; the start-up line names the one taken.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    port = std::to_string(ntohs(bound.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port));
  }
  // An IPv6 host gets its brackets back, as in "tcp [::1]:5020", so that its own colons stay apart
  // from the port's.
  listener->name = kind + " " + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  return listener;
}

std::shared_ptr<SimLine> acceptTcpLine(TcpListener& listener, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{listener.fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    // Looked at before the listener, so a stop wins over a master that arrives at the same moment.
    if (fds[1].revents) return nullptr;
    if (!fds[0].revents) continue;
    const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return commlink::socketLine(fd, listener.name);
    // A master that gave up before we took it is no reason to stop listening.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return nullptr;
  }
}

namespace {

std::string dialFailure(commlink::ConnectError::Kind kind) {
  using K = commlink::ConnectError::Kind;
  switch (kind) {
    case K::Refused: return "refused";
    case K::Unreachable: return "host unreachable";
    case K::TimedOut: return "no answer";
    case K::HostNotFound: return "host not found";
    default: return "cannot connect";
  }
}

}  // namespace

std::shared_ptr<SimLine> dialTcpLine(const std::string& where, int stopFd) {
  // The cause printed last: "refused" twice and then "no answer" makes two messages, and a return
  // to "refused" makes a third.
  std::string told;
  for (;;) {
    commlink::ConnectError failure;
    if (auto line = commlink::openNetworkLine("socket://" + where, std::chrono::seconds(5), &failure)) {
      std::fprintf(stderr, "capctl-sim: dialled in to %s\n", where.c_str());
      return line;
    }
    const std::string why = dialFailure(failure.kind);
    if (why != told) std::fprintf(stderr, "capctl-sim: dialling %s: %s; again every second\n", where.c_str(), why.c_str());
    told = why;
    // A stop signal during the pause ends the dialling at once.
    pollfd stop{stopFd, POLLIN, 0};
    // A quiet second returns 0 and a signal cuts the pause short with EINTR; both go round to the
    // next attempt.
    const int n = ::poll(&stop, 1, 1000);
    if (n > 0 || (n < 0 && errno != EINTR)) return nullptr;
  }
}

}  // namespace sim
