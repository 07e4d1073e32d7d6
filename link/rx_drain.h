// The reception drain WMCommRxChar: the port's input queue, as fast as the line brings it,
// into one frame text, handed to response processing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/port_settings.h"
#include "platform/serial_device.h"

namespace commlink {

// The input queue the drain empties: CommHandle's in the program, the fuzzer's bytes in
// fuzz/. Asked again at every step, since a click run in between may close the port.
class DrainInput {
 public:
  virtual ~DrainInput() = default;
  // Bytes in the queue; negative once no port is open or the device has gone.
  virtual int bytesWaiting() = 0;
  // Up to `max` of the bytes there, without waiting: the count, 0 when there are none,
  // negative on an error.
  virtual int read(std::uint8_t* buffer, int max) = 0;
  // Discards the queue, where there still is one.
  virtual void purgeInput() = 0;
  // Returns as soon as input is there (Readable), once `timeoutMs` has passed (TimedOut), or
  // with Woken, Gone or Failed as the device's waitReadable reports them.
  virtual platform::SerialDevice::WaitResult waitReadable(int timeoutMs) = 0;
};

// CommHandle's device, looked up at each call.
DrainInput& commHandleInput();

// Time as the drain sees it; tests put a clock of their own in its place.
class DrainClock {
 public:
  virtual ~DrainClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits for input, at most `bound`: the system's clock waits on the input itself, a test's
  // clock lets its own time pass instead, to the next bytes it delivers.
  virtual platform::SerialDevice::WaitResult waitForInput(DrainInput& input, std::chrono::microseconds bound) = 0;
};

// steady_clock, and the input's own wait.
DrainClock& systemDrainClock();

// The main window's side of the drain.
class RxDrainHost {
 public:
  virtual ~RxDrainHost() = default;
  // Runs the window events that are waiting, once (ProcessMessages). Clicks and timer ticks
  // that run here may send a request or close the port.
  virtual void processPendingEvents() = 0;
  // ProcessResponse: judges CommLink's FLastResponse against its FLastRequest.
  virtual void processResponse() = 0;
  // Called last, however the drain ended, after processResponse has returned: a cyclic
  // tick held back while the reply was arriving may leave now.
  virtual void drainEnded() {}
};

// The longest wait between two looks at the queue while the line is quiet; it keeps the
// window responsive during a reply.
inline constexpr std::chrono::milliseconds DrainPause{5};
// USB serial adapters hold received bytes back for up to 16 ms (their latency timer).
inline constexpr std::chrono::milliseconds MinimumInterFrameSilence{20};
// The longest Modbus RTU frame; a reception that runs on past it is no reply.
inline constexpr std::size_t LongestFrame = 256;

// How long the queue must stay empty after the last byte taken before a reply counts as
// complete: the RTU inter-frame gap of the line (rtu::interFrameGap), never less than
// MinimumInterFrameSilence.
std::chrono::microseconds interFrameSilence(platform::BaudRate baudRate, platform::Parity parity);

// The handler of WM_COMM_RXCHAR. Each pass runs the waiting events, asks the queue for its
// byte count and takes every byte waiting, appending each to the frame text, then waits on
// the device for more input, at most DrainPause at a time. It ends
//  - as soon as the bytes taken form a whole reply to the request outstanding, by its
//    length and CRC (rtu::replyComplete against CommLink's FLastRequest);
//  - when the queue is empty and either no byte has been taken or the inter-frame silence
//    for CommLink's baud rate and parity has passed since the last one;
//  - at once, with the bytes taken so far, when a request has left during the events
//    (CommLink's sendCount changed): that request purged the rest of the reply, and
//    waiting on would glue the start of the next reply to it.
// Then it signals RxReadyEvent, trims the text, and when it is not empty stores it in
// CommLink's FLastResponse and calls processResponse. When the byte count or the bytes
// cannot be had, or the wait fails (port closed or gone) it purges the input and returns:
// nothing handed on, RxReadyEvent left reset, so the watcher stays parked until the port is
// reopened. host.drainEnded() comes last on every way out.
void WMCommRxChar(RxDrainHost& host, DrainClock& clock = systemDrainClock(), DrainInput& input = commHandleInput());

// True while a drain is collecting a reply: it has begun and has taken no more than
// LongestFrame bytes. Window thread only. A cyclic tick that falls now is held back until the
// drain ends, rather than cutting the reply.
bool replyInProgress();

// True when the port holds received bytes that no drain has taken yet: a reply has begun to
// arrive and its notification is on its way. Window thread only.
bool replyWaiting();

}  // namespace commlink
