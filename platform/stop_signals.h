// SIGINT, SIGTERM and SIGHUP taken as a request to stop, read from a descriptor.
#pragma once

namespace platform {

// Blocks the three stop signals in the calling thread, and so in every thread it starts
// afterwards, and returns a non-blocking, close-on-exec signalfd that becomes readable when
// one comes: no handler, and no moment between a check and a wait in which one is lost.
// -1 when the signals could not be blocked or the descriptor not made. Call it before any
// other thread starts.
int blockStopSignals();

}  // namespace platform
