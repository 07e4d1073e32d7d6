// The stop signals through a signalfd.
#include "cli/stop_signal.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/stop_signals.h"

namespace cli {

// Turns stop signals into a poll on one descriptor, which the destructor closes; once waitFor()
// has read a signal, requested_ stays set and every later call returns true at once.
StopSignal::StopSignal() : fd_(platform::blockStopSignals()) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

bool StopSignal::requested() { return waitFor(std::chrono::steady_clock::duration::zero()); }

bool StopSignal::waitFor(std::chrono::steady_clock::duration time) {
  if (requested_) return true;
  const auto end = std::chrono::steady_clock::now() + time;
  for (;;) {
    // Rounded up so that 0.4 ms left waits 1 ms instead of spinning on zero-length polls.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // Without a descriptor, zero entries make poll() a plain sleep.
    const int r = poll(&p, fd_ >= 0 ? 1 : 0, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      signalfd_siginfo info;
      while (::read(fd_, &info, sizeof info) == sizeof info) requested_ = true;
      if (requested_) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

}  // namespace cli
