// The link state: the port, the handshake event and the watcher, one of each per process.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/manual_reset_event.h"
#include "link/line.h"

namespace commlink {

class TCommTrm;

// Shared by the window thread and the receive watcher; the watcher reads only WatchRunning and
// RxReadyEvent, and keeps its own reference to the device it was started on.
struct LinkState {
  // The open port; null whenever no port is open. Read and written on the window thread only.
  std::shared_ptr<Line> CommHandle;
  // Signalled: the window is ready for the next notification. Created with the first
  // TCommTrm, initially signalled; the watcher waits for it and resets it before it posts.
  platform::ManualResetEvent* RxReadyEvent = nullptr;
  // Raised as a watcher is started, cleared by ClosePort; the watcher leaves its loop when it
  // finds it cleared.
  std::atomic<bool> WatchRunning{false};
  // The watcher thread last started.
  std::thread WatchThread;
  // The one port object, created by the first OpenCommPort and kept to the end of the process.
  TCommTrm* CommLink = nullptr;

  // Ends a watcher still running as the process ends: a joinable thread destroyed at exit
  // would call std::terminate, and the watcher must not outlive the state it uses.
  ~LinkState();
};

extern LinkState linkState;

// The system's names for the parts of the one link state.
inline constinit std::shared_ptr<Line>& CommHandle = linkState.CommHandle;
inline constinit platform::ManualResetEvent*& RxReadyEvent = linkState.RxReadyEvent;
inline constinit std::atomic<bool>& WatchRunning = linkState.WatchRunning;
inline constinit std::thread& WatchThread = linkState.WatchThread;
inline constinit TCommTrm*& CommLink = linkState.CommLink;

}  // namespace commlink
