// The reception drain WMCommRxChar: the port's input queue, as fast as the line brings it,
// into one frame text, handed to response processing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "link/frame_collector.h"
#include "link/line.h"

namespace commlink {

// CommHandle's line, looked up at each call, since a click run in between may close the port.
// Between two ports it is closed: every call fails with Line::Closed, a wait returns Woken.
Line& commHandleLine();

// The main window's side of the drain.
class RxDrainHost {
 public:
  virtual ~RxDrainHost() = default;
  // Runs the window events that are waiting, once (ProcessMessages). Clicks and timer ticks
  // that run here may send a request or close the port.
  virtual void processPendingEvents() = 0;
  // Runs the window events as they come for up to `span`, waiting for them while none is
  // there (not for input), and returns after the first batch or once the span has passed;
  // only with the system's clock, where the drain sleeps through a paced reply. False when the
  // host cannot wait so: the drain then sleeps and runs the events at most DrainPause apart.
  virtual bool runEventsFor(std::chrono::microseconds /*span*/) { return false; }
  // ProcessResponse: judges CommLink's FLastResponse against its FLastRequest.
  virtual void processResponse() = 0;
  // Called last, however the drain ended, after processResponse has returned: a cyclic
  // tick held back while the reply was arriving may leave now.
  virtual void drainEnded() {}
};

// The longest wait between two looks at the queue while the line is quiet; it keeps the
// window responsive during a reply.
inline constexpr std::chrono::milliseconds DrainPause{5};

// The handler of WM_COMM_RXCHAR: the frame collector (collectReply) on the port's line, with
// the window's waiting events run before each look and at most DrainPause between two looks;
// while it sleeps through a reply paced byte by byte, they run as they come
// (RxDrainHost::runEventsFor), or between sleeps of at most DrainPause.
// It ends
//  - as soon as the bytes taken form a whole reply to the request outstanding, by its
//    length and CRC (against CommLink's FLastRequest), or one frame on a line that delimits
//    its frames;
//  - when the queue is empty and either no byte has been taken or the inter-frame silence
//    for CommLink's baud rate and parity has passed since the last one;
//  - at once, with the bytes taken so far, when a request has left during the events
//    (CommLink's sendCount changed).
// Then it signals RxReadyEvent, trims the text, and when it is not empty stores it in
// CommLink's FLastResponse and calls processResponse; but a reception that was already there
// before the latest request could have reached the controller (on a line with wire time,
// CommLink's replyPossibleFrom) is only recorded, as stray bytes, and dropped. When the byte
// count or the bytes cannot be had, or the wait fails (port closed or gone) it purges the
// input and returns: nothing handed on, RxReadyEvent left reset, so the watcher stays parked
// until the port is reopened. host.drainEnded() comes last on every way out.
void WMCommRxChar(RxDrainHost& host, DrainClock& clock = systemDrainClock(), Line& line = commHandleLine());

// True while a drain is collecting a reply: it has begun and has taken no more than
// rtu::kLongestFrame bytes. Window thread only. A cyclic tick that falls now is held back until the
// drain ends, rather than cutting the reply.
bool replyInProgress();

// True when the port holds received bytes that no drain has taken yet: a reply has begun to
// arrive and its notification is on its way. Window thread only.
bool replyWaiting();

// How long until the line has been quiet for the inter-frame silence at CommLink's baud rate
// and parity since the last byte a drain took; zero when it has (and on a line that does not
// frame by timing). A request sooner would run into a frame still arriving, or follow the
// last one closer than a controller can tell them apart by. Window thread only.
std::chrono::microseconds lineQuietIn();

}  // namespace commlink
