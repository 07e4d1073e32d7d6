// The frame collector: how the master takes one reply off a line, for the window and the reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/line.h"
#include "link/rtu_frame.h"
#include "platform/port_settings.h"

namespace commlink {

// Time as the collector sees it; tests put a clock of their own in its place.
class DrainClock {
 public:
  virtual ~DrainClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits for input, at most `bound`: the system's clock waits on the line itself, a test's
  // clock lets its own time pass instead, to the next bytes it delivers.
  virtual Line::Wait waitForInput(Line& line, std::chrono::microseconds bound) = 0;
  // Lets `span` pass without waking for input: the system's clock sleeps, bytes that come
  // meanwhile wait in the line's queue. A clock that cannot do without the line waits for
  // input instead, at most as long.
  virtual void sleepFor(Line& line, std::chrono::microseconds span) { waitForInput(line, span); }
};

// steady_clock, and the line's own wait.
DrainClock& systemDrainClock();

// USB serial adapters hold received bytes back for up to 16 ms (their latency timer).
inline constexpr std::chrono::milliseconds MinimumInterFrameSilence{20};

// The byte time-out unless the settings say otherwise: how long a reply whose length is known
// from its request, and whose bytes so far are a valid start of it, may pause between two
// pieces before it counts as cut. More than a USB adapter's latency timer (16 ms) or a busy
// machine holds bytes back.
inline constexpr std::chrono::milliseconds OwedBytesTimeout{platform::DefaultByteTimeoutMs};

// How long a line must stay quiet after the last byte before a reply counts as ended: the RTU
// inter-frame gap at the baud rate and parity, on a line that may hold bytes back (a serial
// line, Line::holdsBytesBack) never less than MinimumInterFrameSilence.
std::chrono::microseconds interFrameSilence(platform::BaudRate baudRate, platform::Parity parity,
                                            bool holdsBytesBack = true);

struct CollectRules {
  // The quiet after the last byte that ends a reply whose length and CRC do not end it.
  std::chrono::microseconds silence{MinimumInterFrameSilence};
  // The quiet that ends a reply while its bytes so far say that more are owed (a valid start,
  // rtu::validStartLength, short of its length): the byte time-out; the silence when shorter.
  std::chrono::microseconds owedBytes{0};
  // How long to wait for the first byte, from the call. Zero: a collection that finds
  // nothing waiting ends at once (the window's drain runs when bytes have come).
  std::chrono::microseconds firstByte{0};
  // The longest single wait, so that the caller's events run in between; no bound by default.
  std::chrono::microseconds pause = std::chrono::microseconds::max();
  // Ends the collection once it holds rtu::kLongestFrame bytes: no reply runs on past it.
  bool endAtLongest = false;
  // One character's time on the wire at the line's baud rate and parity (rtu::characterTime);
  // zero on a line without character timing. With it, a reply that comes byte by byte at
  // that pace is not waited for byte by byte: see collectReply.
  std::chrono::microseconds charTime{0};
};

// The caller's side of a collection.
class CollectHooks {
 public:
  virtual ~CollectHooks() = default;
  // Runs before each look at the line (the window runs its waiting events here).
  virtual void beforeLook() {}
  // True once a new request has left: the collection ends at once with what it has, since
  // that request purged the rest of the reply and waiting on would glue the next one to it.
  virtual bool cut() { return false; }
  // Bytes that are no part of the reply: what the line set aside (Line::takeDiscarded), and
  // on a line without timing the bytes before the first that can begin it (rtu::replyStart).
  virtual void unsolicited(rtu::ByteView) {}
  // Where the collector would sleep (see collectReply): lets up to `span` pass running the
  // caller's events as they come, waiting for them rather than for input, and returns after
  // the first that came or once the span has passed. False when the caller has no such wait:
  // the collector then sleeps on its clock, at most `pause` at a time.
  virtual bool runEventsFor(std::chrono::microseconds /*span*/) { return false; }
};

enum class CollectEnd {
  Complete,  // whole by its length and CRC against the request
  Framed,    // the line delimits frames (Line::delimitsFrames), and one has come
  Silence,   // the line stayed quiet for the silence after the last byte
  Nothing,   // no byte came (at once, or within the first byte's time-out)
  Cut,       // a new request left (CollectHooks::cut)
  Longest,   // rtu::kLongestFrame bytes and no end (CollectRules::endAtLongest)
  LineLost,  // the line was closed, has gone or failed; the bytes taken are no reply
};

// Collects the reply to `request` (with or without its CRC; empty: none to judge by) into
// `bytes`, which the caller owns so that it can look at them while events run. Each pass runs
// beforeLook, checks cut, takes every byte waiting (passing on what is no part of the reply to
// hooks.unsolicited), and ends on the first of the rules above in that order; otherwise it
// waits for more input, at most the time left to the silence (the
// owed bytes' wait, or the first byte's time-out) and at most `pause`.
//
// A reply paced byte by byte (a pty fed at the baud rate, a UART or adapter that hands each
// byte on as it comes) would cost a wake-up and a pass per byte. With rules.charTime, once a
// wait on the line has ended with one or two bytes no more than a character time or so after
// the bytes before them (so they came as they left the wire, not held back), and the reply's
// length is known (rtu::validStartLength), the collector sleeps instead of waiting on the
// line (CollectHooks::runEventsFor, else DrainClock::sleepFor at most `pause` at a time; either
// at most the time left), and takes what came meanwhile at the next pass, until shortly before
// the rest can have come at that pace: the rest's wire time, less 5 % for a fast clock, two
// characters and a millisecond.
// From there it waits on the line again, so the reply still ends at its last byte; so it does
// as soon as nothing has come for two characters' time after a sleep. Bytes taken after a sleep count as come at that pass, for
// the silence and the owed bytes' time-out, as bytes taken after the caller's events do.
CollectEnd collectReply(Line& line, DrainClock& clock, rtu::ByteView request, const CollectRules& rules,
                        CollectHooks& hooks, std::vector<std::uint8_t>& bytes);

}  // namespace commlink
