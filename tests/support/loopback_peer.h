// Loopback TCP for tests: a listener on 127.0.0.1 with a port of its own, and a free port.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// A socket listening on 127.0.0.1 on a port the kernel chose; closed with the object.
class LoopbackListener {
 public:
  // Port 0: one the kernel chooses; another: that one again, after an earlier listener closed.
  explicit LoopbackListener(std::uint16_t port = 0, int backlog = 4);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // The next connection's descriptor (the caller closes it), waiting up to 10 s; -1 if none.
  int accept();
  void close();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A listener that takes no connection: its queue filled, a connect to it waits unanswered, as
// to a host that drops what it is sent.
class SilentHost {
 public:
  SilentHost();
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  std::uint16_t port() const { return listener_.port(); }

 private:
  LoopbackListener listener_{0, 0};
  int fillers_[4] = {-1, -1, -1, -1};
};

// A port on 127.0.0.1 that nobody listens on (taken, then given back).
std::uint16_t refusedPort();

// Connects to 127.0.0.1:port; the descriptor or -1.
int connectLoopback(std::uint16_t port);

}  // namespace testsupport
