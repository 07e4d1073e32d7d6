// Ctrl+C and SIGTERM as a request to stop after the reading in progress.
#pragma once

#include <chrono>

namespace cli {

// Blocks SIGINT, SIGTERM and SIGHUP in this thread and every thread started after it, and
// receives them through a signalfd: a signal never cuts a reading short, and none is lost
// between a check and a wait. Create it before any other thread.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // True once a stop signal has come.
  bool requested();
  // Waits until the time has passed (false) or a stop signal comes (true).
  bool waitFor(std::chrono::steady_clock::duration time);

 private:
  int fd_ = -1;
  bool requested_ = false;
};

}  // namespace cli
