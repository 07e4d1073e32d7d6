// The line seam: the one interface every transport of the master and the simulator sits behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace commlink {

// One open line to one or more controllers: a serial device today, a network line tomorrow.
// Everything above it (the watcher, SendFrame, the port's recovery, the frame collector, the
// reader, the simulator) knows a line only through this contract.
//
// Threads: one thread may sit in waitReadable() while another reads, writes, purges, asks,
// closes or waits as well. Every other call comes from one thread at a time.
//
// Closed and gone are told apart. A line is closed by close(): every pending and later
// waitReadable() returns Woken at once, and every other call fails with Closed without
// touching what the line held. A line is gone when what is under it went away while it stayed
// open (a device unplugged, a tty hung up, a peer that hung up): every call then fails with
// Gone, and keeps failing so, until the line is closed and a new one opened.
class Line {
 public:
  // What bytesWaiting() and read() return in place of a count.
  enum Failure : int {
    Closed = -1,  // close() was called
    Gone = -2,    // what is under the line has gone
    Failed = -3,  // any other error; errno says why where there is one
  };

  enum class Wait {
    Readable,  // input is there to read (a byte count of 0 after it is possible: a purge
               // by another thread may have taken it)
    Woken,     // close() was called, before or during the wait
    TimedOut,  // nothing came within the time-out
    Gone,      // the line has gone
    Failed,    // the wait itself failed
  };

  virtual ~Line() = default;

  // Ends the line; idempotent. Wakes every wait.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // Discards what is queued in, out or both. False once closed or gone.
  virtual bool purge(bool input, bool output) = 0;

  // Bytes that have come in and wait to be read, or a Failure.
  virtual int bytesWaiting() const = 0;

  // Reads what is there, up to `max` bytes, never waiting: the count (fewer than asked is no
  // error), 0 when nothing is there, or a Failure.
  virtual int read(std::uint8_t* buffer, int max) = 0;

  // Writes every byte, retrying short writes and interruptions until the deadline; returns
  // how many were written: fewer than `size` means the deadline passed or the line failed.
  virtual std::size_t writeAll(const std::uint8_t* data, std::size_t size,
                               std::chrono::milliseconds deadline = std::chrono::milliseconds(1000)) = 0;

  // Waits until input is there, the line is closed (Woken) or gone, or `timeoutMs` passes
  // (-1: no limit; 0: only looks). A line that has gone ends every later wait at once.
  virtual Wait waitReadable(int timeoutMs = -1) = 0;

  // A descriptor that polls readable when input has come, for a program that waits on more
  // than the line (the simulator); -1 once closed or where there is none.
  virtual int pollFd() const = 0;

  // Whether bytes may be held back by an adapter between the wire and us (a USB serial
  // adapter's latency timer): the frame collector then never takes less than its silence
  // floor for the end of a frame.
  virtual bool holdsBytesBack() const = 0;

  // Whether a pause between bytes tells where a frame ends. Not on a network line, whose
  // segments come as the network pleases: a reply there ends when complete by its length and
  // CRC, or at the response time-out.
  virtual bool framesByTiming() const { return true; }

  // Whether a request takes its wire time to leave (n bytes, n × 10 or 11 bits at the baud
  // rate): then bytes that come before that time cannot be the controller's answer to it. A
  // serial line to a real UART has it; a pseudo-terminal carries the request at once and a
  // network line has no character timing, so neither has.
  virtual bool hasWireTime() const { return false; }

  // Whether the line itself tells where a frame ends (by a header's length field): each read
  // then gives whole frames, and a reply is over as soon as one has come.
  virtual bool delimitsFrames() const { return false; }

  // Bytes the line took in and set aside as no frame it may hand over (garbage before a
  // frame, an answer to no request asked), kept for the unsolicited count until taken.
  virtual bool holdsDiscarded() const { return false; }
  virtual std::vector<std::uint8_t> takeDiscarded() { return {}; }

  // The header the transport put in place of the address and CRC of the last frame written,
  // and of the last frame read, as it went on the wire; empty on a line that carries frames
  // as they are. For the traffic monitor.
  virtual std::vector<std::uint8_t> lastHeaderWritten() const { return {}; }
  virtual std::vector<std::uint8_t> lastHeaderRead() const { return {}; }

  // The line as the operator names it, for start-up and log lines.
  virtual std::string describe() const = 0;
};

}  // namespace commlink
