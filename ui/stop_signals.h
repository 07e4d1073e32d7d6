// SIGTERM, SIGINT and SIGHUP end the program as 退出程序 does: the port closed, its exclusive
// mode released, the watcher joined.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ui {

// Reads the stop signals from the signalfd that platform::blockStopSignals() gave (called
// first in main, before the application starts any thread, so that the signals wait for this
// watch instead of killing the process anywhere) on the window thread's loop, and calls
// onStop with each one's number; a signal that came before the watch exists is read as soon
// as a loop runs. The watch owns the descriptor; -1 watches nothing.
class StopSignalWatch : public QObject {
 public:
  StopSignalWatch(int signalFd, std::function<void(int)> onStop, QObject* parent = nullptr);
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
