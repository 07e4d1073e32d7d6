// The reception drain: every waiting byte at each pass, a reply ended by its length or by the
// inter-frame silence.
#include "link/rx_drain.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "link/traffic_tap.h"

namespace commlink {

namespace {

using std::chrono::microseconds;

class SystemDrainClock final : public DrainClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  platform::SerialDevice::WaitResult waitForInput(DrainInput& input, microseconds bound) override {
    // Whole milliseconds, rounded up: a wait cut short would only cost one more pass.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(bound).count();
    return input.waitReadable(static_cast<int>(std::max<std::int64_t>(ms, 0)));
  }
};

class CommHandleInput final : public DrainInput {
 public:
  int bytesWaiting() override {
    const std::shared_ptr<platform::SerialDevice> device = CommHandle;
    return device ? device->bytesWaiting() : platform::SerialDevice::Closed;
  }
  int read(std::uint8_t* buffer, int max) override {
    const std::shared_ptr<platform::SerialDevice> device = CommHandle;
    return device ? device->read(buffer, max) : platform::SerialDevice::Closed;
  }
  void purgeInput() override {
    if (const std::shared_ptr<platform::SerialDevice> device = CommHandle) device->purge(true, false);
  }
  platform::SerialDevice::WaitResult waitReadable(int timeoutMs) override {
    const std::shared_ptr<platform::SerialDevice> device = CommHandle;
    return device ? device->waitReadable(timeoutMs) : platform::SerialDevice::WaitResult::Woken;
  }
};

// The bytes taken by the drain running now, innermost first; null while none runs. A drain
// can only nest inside another through the events it runs, on the window thread.
const std::vector<std::uint8_t>* drainBytes = nullptr;

class RunningDrain {
 public:
  explicit RunningDrain(const std::vector<std::uint8_t>& bytes) : outer_(drainBytes) { drainBytes = &bytes; }
  ~RunningDrain() { drainBytes = outer_; }
  RunningDrain(const RunningDrain&) = delete;
  RunningDrain& operator=(const RunningDrain&) = delete;

 private:
  const std::vector<std::uint8_t>* outer_;
};

// The request the reply answers, as bytes; empty when there is none to judge by.
std::vector<std::uint8_t> outstandingRequest() {
  if (!CommLink) return {};
  try {
    return ParseFrameText(CommLink->FLastRequest);
  } catch (const FrameTextError&) {
    return {};
  }
}

// Reads the `count` bytes the queue holds onto the end of `bytes`. False when the input
// failed; a read that finds fewer bytes than counted stops there.
bool takeWaiting(DrainInput& input, int count, std::vector<std::uint8_t>& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + static_cast<std::size_t>(count));
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(count)) {
    const int n = input.read(bytes.data() + start + got, count - static_cast<int>(got));
    if (n < 0) {
      bytes.resize(start + got);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(start + got);
  return true;
}

}  // namespace

DrainClock& systemDrainClock() {
  static SystemDrainClock clock;
  return clock;
}

DrainInput& commHandleInput() {
  static CommHandleInput input;
  return input;
}

std::chrono::microseconds interFrameSilence(platform::BaudRate baudRate, platform::Parity parity) {
  return std::max<std::chrono::microseconds>(MinimumInterFrameSilence,
                                             rtu::interFrameGap(baudRate, platform::hasParityBit(parity)));
}

bool replyInProgress() { return drainBytes != nullptr && drainBytes->size() <= LongestFrame; }

bool replyWaiting() { return CommHandle && CommHandle->bytesWaiting() > 0; }

void WMCommRxChar(RxDrainHost& host, DrainClock& clock, DrainInput& input) {
  using Wait = platform::SerialDevice::WaitResult;
  std::vector<std::uint8_t> bytes;
  const std::uint64_t sendsAtStart = CommLink ? CommLink->sendCount() : 0;
  const microseconds silence =
      CommLink ? interFrameSilence(CommLink->FBaudRate, CommLink->FParity) : microseconds{MinimumInterFrameSilence};
  const std::vector<std::uint8_t> request = outstandingRequest();
  std::optional<std::chrono::steady_clock::time_point> lastByte;
  bool portLost = false;

  {
    const RunningDrain running(bytes);
    for (;;) {
      host.processPendingEvents();
      if (CommLink && CommLink->sendCount() != sendsAtStart) break;

      const int waiting = input.bytesWaiting();
      if (waiting < 0) {
        portLost = true;
        break;
      }
      if (waiting > 0) {
        const std::size_t before = bytes.size();
        if (!takeWaiting(input, waiting, bytes)) {
          portLost = true;
          break;
        }
        if (bytes.size() > before) lastByte = clock.now();
        if (rtu::replyComplete(request, bytes)) break;
        // On to the wait, which returns at once when more has come meanwhile: one round of
        // the events per arrival is enough to keep the window responsive.
      }
      if (!lastByte) break;
      const microseconds quiet = std::chrono::duration_cast<microseconds>(clock.now() - *lastByte);
      if (quiet >= silence) break;
      const Wait result = clock.waitForInput(input, std::min<microseconds>(DrainPause, silence - quiet));
      if (result != Wait::Readable && result != Wait::TimedOut) {
        portLost = true;
        break;
      }
    }
  }

  if (portLost) {
    // The port no longer answers: what was taken is dropped, the watcher stays parked.
    input.purgeInput();
    host.drainEnded();
    return;
  }

  if (RxReadyEvent) RxReadyEvent->set();
  std::string text;
  for (const std::uint8_t byte : bytes) FormatFrameText(text, byte);
  text = TrimFrameText(text);
  if (!text.empty() && CommLink) {
    CommLink->FLastResponse = text;
    trafficTap().recordReply(text, CommLink->sendCount() != sendsAtStart);
    host.processResponse();
  }
  host.drainEnded();
}

}  // namespace commlink
