// Test-only hooks into the link: the reset of its state, the watcher census, the failed-pass pause.
// Only tests call them; no header of the program includes this one.
#pragma once

#include <functional>

#include "link/UCommTrm.h"

namespace commlink {

// Closes the port, ends the watcher, frees CommLink and RxReadyEvent, forgets a lost port and
// clears the census and the pause, so that each test starts from the state of a program that
// has just begun.
void ResetLinkStateForTesting();

// Watchers running now, and the most that ever ran at once (a reopen must keep it at 1).
int liveWatcherCount();
int peakWatcherCount();

// What a watcher does between two passes whose wait failed; by default it pauses a few
// milliseconds. Set while no watcher runs; an empty function restores the default.
void setFailedPassPauseForTesting(std::function<void()> pause);

}  // namespace commlink
