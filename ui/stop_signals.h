// SIGTERM, SIGINT and SIGHUP end the program as 退出程序 does: the port closed, its exclusive
// mode released, the watcher joined.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ui {

// Blocks the stop signals in the calling thread. Threads inherit the mask they are started
// with, so called first in main, before the application starts any thread, it keeps the
// signals from killing the process anywhere: they wait for StopSignalWatch. False when the
// mask could not be set.
bool blockStopSignals();

// Reads the blocked stop signals from a signalfd on the window thread's loop and calls
// onStop with each one's number; a signal that came before the watch exists is read as soon
// as a loop runs.
class StopSignalWatch : public QObject {
 public:
  explicit StopSignalWatch(std::function<void(int)> onStop, QObject* parent = nullptr);
  ~StopSignalWatch() override;
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  bool watching() const { return fd_ >= 0; }

 private:
  void readSignals();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(int)> onStop_;
};

}  // namespace ui
