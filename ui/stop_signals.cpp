// The stop signals through a signalfd read on the window thread's loop.
#include "ui/stop_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace ui {

// Turns the stop signals waiting in a signalfd into calls of onStop: the notifier wakes the loop
// and readSignals empties the descriptor.
StopSignalWatch::StopSignalWatch(int signalFd, std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), fd_(signalFd), onStop_(std::move(onStop)) {
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignals(); });
}

StopSignalWatch::~StopSignalWatch() {
  // The notifier goes before its descriptor is closed, so that it never watches a dead number.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void StopSignalWatch::readSignals() {
  for (;;) {
    signalfd_siginfo info{};
    const ssize_t n = ::read(fd_, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
      if (onStop_) onStop_(static_cast<int>(info.ssi_signo));
      continue;
    }
    // Only a failed or short read ends the loop, so the descriptor must be non-blocking.
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace ui
