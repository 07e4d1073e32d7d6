// A scripted controller for tests: plays the Modbus slave on the master side of a pty, answers
// the requests it was given replies for, and misbehaves on demand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "link/rtu_frame.h"
#include "tests/support/pty_pair.h"

namespace testsupport {

using Frame = std::vector<std::uint8_t>;

// The frame with its CRC-16 appended, low byte first.
using commlink::rtu::withCrc;

// Function 03's reply: address, 03, byte count, then each register high byte first.
Frame registerReply(std::uint8_t address, const std::vector<std::uint16_t>& registers);

// One reply: its bytes without the CRC, and what is wrong with it.
struct ScriptedReply {
  enum class Fault { None, BadCrc };
  Frame bytes;
  Fault fault = Fault::None;
};

// Reads the tool's requests on its own thread, one frame at a time (8 bytes, or 9 plus the
// byte count for functions 0F and 10), and answers each whose bytes without the CRC were
// scripted. A request's n-th arrival gets the n-th of its replies; the last one repeats.
// Requests with a bad CRC or without a script are recorded and go unanswered.
//
//   PtyPair line;
//   ScriptedController controller(line);
//   controller.answer({0x01, 0x03, 0x01, 0x00, 0x00, 0x35},
//                     {{registerReply(1, block)}, {registerReply(1, other), ScriptedReply::Fault::BadCrc}});
class ScriptedController {
 public:
  explicit ScriptedController(PtyPair& line);
  // Ends the thread; the line stays as it is.
  ~ScriptedController();
  ScriptedController(const ScriptedController&) = delete;
  ScriptedController& operator=(const ScriptedController&) = delete;

  void answer(const Frame& requestWithoutCrc, std::vector<ScriptedReply> replies);

  // Sends each reply one byte at a time, `perByte` apart, as a slow line brings it (0, the
  // default: the whole reply in one write). Requests that come meanwhile are read after it.
  void pace(std::chrono::microseconds perByte);

  // Called on the controller's thread: with a request as soon as it has been read (before
  // it is answered), and with a reply just before it is written, CRC included.
  enum class Event { Request, Reply };
  void observe(std::function<void(Event, const Frame&)> observer);

  // Every request read so far, CRC included, in order.
  std::vector<Frame> requests() const;
  std::size_t requestCount() const;

 private:
  void run();
  void takeFrames();
  void send(const Frame& wire);

  PtyPair& line_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> running_{true};
  mutable std::mutex mutex_;
  std::map<Frame, std::vector<ScriptedReply>> script_;
  std::map<Frame, std::size_t> answered_;
  std::vector<Frame> requests_;
  std::function<void(Event, const Frame&)> observer_;
  Frame pending_;
  std::atomic<std::int64_t> perByteMicros_{0};
  std::thread thread_;
};

}  // namespace testsupport
