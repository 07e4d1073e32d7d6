// The pseudo-terminal pair for tests.
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace testsupport {

// Opens a pty pair whose slave path goes to the code under test, while the test plays the other
// side on the master. The master is non-blocking, so write and read fall back on poll when the
// line is full or empty, whereas readAvailable stops there. The methods share the two descriptors,
// which stay open until closeMaster; the destructor calls it too.
PtyPair::PtyPair() {
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CREAD | CLOCAL;
  if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  char name[256];
  if (ttyname_r(slave_, name, sizeof name) != 0) {
    ::close(master_);
    ::close(slave_);
    throw std::runtime_error("ttyname_r failed");
  }
  slavePath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() { closeMaster(); }

void PtyPair::closeMaster() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  // The -1 marks both as closed, so that a second call, the destructor's included, closes nothing
  // again.
  master_ = slave_ = -1;
}

void PtyPair::write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd fd{master_, POLLOUT, 0};
      poll(&fd, 1, 5000);
    } else {
      ADD_FAILURE() << "write to the pty master failed";
      return;
    }
  }
}

std::vector<std::uint8_t> PtyPair::read(std::size_t count, std::chrono::milliseconds deadline) {
  std::vector<std::uint8_t> bytes;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (bytes.size() < count) {
    std::uint8_t buffer[512];
    // Asks for no more than is still missing, so that later bytes stay in the line for the next
    // read: for 600 bytes, a full buffer of 512 is followed by a request for 88.
    const std::size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t n = ::read(master_, buffer, want);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{master_, POLLIN, 0};
    // The cast above rounds down; the extra millisecond lets poll sleep past the deadline instead
    // of waking just short of it.
    poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
  }
  return bytes;
}

std::vector<std::uint8_t> PtyPair::readAvailable() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;
  }
}

}  // namespace testsupport
