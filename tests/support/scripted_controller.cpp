// The scripted controller: request framing, the script, the misbehaving replies.
#include "tests/support/scripted_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "link/rtu_frame.h"

namespace testsupport {

Frame registerReply(std::uint8_t address, const std::vector<std::uint16_t>& registers) {
  Frame frame{address, 0x03, static_cast<std::uint8_t>(registers.size() * 2)};
  for (std::uint16_t value : registers) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return frame;
}

namespace {

// The length of the request at the start of `bytes`, or 0 while too few bytes are there to
// tell.
std::size_t requestLength(const Frame& bytes) {
  if (bytes.size() < 2) return 0;
  const std::uint8_t function = bytes[1];
  if (function == 0x0F || function == 0x10) return bytes.size() < 7 ? 0 : 9 + std::size_t{bytes[6]};
  return 8;
}

}  // namespace

ScriptedController::ScriptedController(PtyPair& line) : line_(line) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  thread_ = std::thread([this] { run(); });
}

ScriptedController::~ScriptedController() {
  running_ = false;
  const char stop = 0;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void ScriptedController::answer(const Frame& requestWithoutCrc, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mutex_);
  script_[requestWithoutCrc] = std::move(replies);
  answered_[requestWithoutCrc] = 0;
}

void ScriptedController::pace(std::chrono::microseconds perByte) { perByteMicros_ = perByte.count(); }

void ScriptedController::send(const Frame& wire) {
  const std::int64_t perByte = perByteMicros_;
  if (perByte <= 0) {
    line_.write(wire);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < wire.size() && running_; ++i) {
    // Byte i leaves at its own time from the start, so that the pauses do not add up their
    // oversleeping; the wake pipe cuts a pause short when the controller ends.
    const auto due = start + std::chrono::microseconds(perByte * static_cast<std::int64_t>(i));
    for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
      pollfd wake{wakeRead_, POLLIN, 0};
      if (poll(&wake, 1, static_cast<int>(left)) > 0) return;
    }
    line_.write({wire[i]});
  }
}

void ScriptedController::observe(std::function<void(Event, const Frame&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<Frame> ScriptedController::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedController::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void ScriptedController::run() {
  while (running_) {
    pollfd fds[2] = {{line_.masterFd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    // A hung-up line reports itself at once on every poll: look again later, not at once.
    if ((fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) {
      pollfd wake{wakeRead_, POLLIN, 0};
      poll(&wake, 1, 10);
      continue;
    }
    const Frame bytes = line_.readAvailable();
    if (bytes.empty()) continue;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    takeFrames();
  }
}

void ScriptedController::takeFrames() {
  for (std::size_t length = requestLength(pending_); length != 0 && pending_.size() >= length;
       length = requestLength(pending_)) {
    const Frame request(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));

    std::function<void(Event, const Frame&)> observer;
    std::optional<ScriptedReply> reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      observer = observer_;
      const Frame key(request.begin(), request.end() - 2);
      auto script = script_.find(key);
      if (commlink::rtu::crcHolds(request) && script != script_.end() && !script->second.empty()) {
        std::size_t& count = answered_[key];
        reply = script->second[std::min(count, script->second.size() - 1)];
        ++count;
      }
    }
    if (observer) observer(Event::Request, request);
    if (!reply) continue;

    Frame wire = withCrc(reply->bytes);
    if (reply->fault == ScriptedReply::Fault::BadCrc) wire[wire.size() - 2] ^= 0xFF;
    // Told before the write: once the bytes are out the tool may have taken them in and
    // answered before this thread runs again.
    if (observer) observer(Event::Reply, wire);
    send(wire);
  }
}

}  // namespace testsupport
