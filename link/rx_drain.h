// The reception drain WMCommRxChar: the port's input queue, one byte at a time, into one
// frame text, handed to response processing.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/port_settings.h"

namespace commlink {

// Time as the drain sees it; tests put a clock of their own in its place.
class DrainClock {
 public:
  virtual ~DrainClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepFor(std::chrono::microseconds duration) = 0;
};

// steady_clock and a real sleep.
DrainClock& systemDrainClock();

// The input queue the drain empties: CommHandle's in the program, the fuzzer's bytes in
// fuzz/. Asked again at every step, since a click run in between may close the port.
class DrainInput {
 public:
  virtual ~DrainInput() = default;
  // Bytes in the queue; -1 once no port is open or the device has gone.
  virtual int bytesWaiting() = 0;
  // One byte if there is one: 1, else 0 (or -1 on an error).
  virtual int readByte(std::uint8_t& byte) = 0;
  // Discards the queue, where there still is one.
  virtual void purgeInput() = 0;
};

// CommHandle's device, looked up at each call.
DrainInput& commHandleInput();

// The main window's side of the drain.
class RxDrainHost {
 public:
  virtual ~RxDrainHost() = default;
  // Runs the window events that are waiting, once (ProcessMessages). Clicks and timer ticks
  // that run here may send a request or close the port.
  virtual void processPendingEvents() = 0;
  // ProcessResponse: judges CommLink's FLastResponse against its FLastRequest.
  virtual void processResponse() = 0;
};

// The pause before each look at the queue; it keeps the window responsive during a reply.
inline constexpr std::chrono::milliseconds DrainPause{5};
// USB serial adapters hold received bytes back for up to 16 ms (their latency timer).
inline constexpr std::chrono::milliseconds MinimumInterFrameSilence{20};

// How long the queue must stay empty after the last byte taken before a reply counts as
// complete: the RTU inter-frame gap of the line (rtu::interFrameGap), never less than
// MinimumInterFrameSilence.
std::chrono::microseconds interFrameSilence(platform::BaudRate baudRate, platform::Parity parity);

// The handler of WM_COMM_RXCHAR. Loops: DrainPause, the waiting events, the queue's byte
// count, one byte read and appended to the frame text. It ends
//  - when the queue is empty and either no byte has been taken or the inter-frame silence
//    for CommLink's baud rate and parity has passed since the last one;
//  - at once, with the bytes taken so far, when a request has left during the events
//    (CommLink's sendCount changed): that request purged the rest of the reply, and
//    waiting on would glue the start of the next reply to it.
// Then it signals RxReadyEvent, trims the text, and when it is not empty stores it in
// CommLink's FLastResponse and calls processResponse. When the byte count cannot be had
// (port closed or gone) it purges the input and returns: nothing handed on, RxReadyEvent
// left reset, so the watcher stays parked until the port is reopened.
void WMCommRxChar(RxDrainHost& host, DrainClock& clock = systemDrainClock(), DrainInput& input = commHandleInput());

}  // namespace commlink
