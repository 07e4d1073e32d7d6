// Loopback TCP for tests.
#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Opens IPv4 loopback sockets for both ends of a test connection. Listeners take their port from
// the kernel or the caller, and the silent host fills its own listener's queue with connections
// that it never accepts.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

LoopbackListener::LoopbackListener(std::uint16_t port, int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets an earlier listener's port be bound again while its old connections linger in TIME_WAIT.
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(port);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0) {
    close();
    return;
  }
  // For port 0 the number exists only after bind, so it is read back.
  socklen_t length = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int LoopbackListener::accept() {
  pollfd p{fd_, POLLIN, 0};
  // The bounded wait keeps a test from hanging when no client comes.
  if (fd_ < 0 || ::poll(&p, 1, 10000) != 1) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

SilentHost::SilentHost() {
  // The kernel holds one more than the backlog; the rest of these wait in SYN-SENT.
  for (int& fd : fillers_) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port());
    // Non-blocking, so a connect left unanswered returns at once; the sockets stay open until the
    // destructor to keep the queue full.
    if (fd >= 0) (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ::usleep(100000);
}

SilentHost::~SilentHost() {
  for (const int fd : fillers_)
    if (fd >= 0) ::close(fd);
}

std::uint16_t refusedPort() {
  LoopbackListener taken;
  // The port is read before `taken` closes its listener on return; nothing reserves it afterwards.
  return taken.port();
}

int connectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace testsupport
