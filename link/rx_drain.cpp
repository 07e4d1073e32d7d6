// The reception drain and its inter-frame silence.
#include "link/rx_drain.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "link/traffic_tap.h"

namespace commlink {

namespace {

class SystemDrainClock final : public DrainClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

class CommHandleInput final : public DrainInput {
 public:
  int bytesWaiting() override {
    const std::shared_ptr<platform::SerialDevice> device = CommHandle;
    return device ? device->bytesWaiting() : -1;
  }
  int readByte(std::uint8_t& byte) override {
    const std::shared_ptr<platform::SerialDevice> device = CommHandle;
    return device ? device->read(&byte, 1) : -1;
  }
  void purgeInput() override {
    if (const std::shared_ptr<platform::SerialDevice> device = CommHandle) device->purge(true, false);
  }
};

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

void WMCommRxChar(RxDrainHost& host, DrainClock& clock, DrainInput& input) {
  std::string text;
  const std::uint64_t sendsAtStart = CommLink ? CommLink->sendCount() : 0;
  const std::chrono::microseconds silence =
      CommLink ? interFrameSilence(CommLink->FBaudRate, CommLink->FParity) : MinimumInterFrameSilence;
  std::optional<std::chrono::steady_clock::time_point> lastByte;

  for (;;) {
    clock.sleepFor(DrainPause);
    host.processPendingEvents();
    if (CommLink && CommLink->sendCount() != sendsAtStart) break;

    const int waiting = input.bytesWaiting();
    if (waiting < 0) {
      input.purgeInput();
      return;
    }
    if (waiting == 0) {
      if (!lastByte || clock.now() - *lastByte >= silence) break;
      continue;
    }
    std::uint8_t byte = 0;
    if (input.readByte(byte) == 1) {
      FormatFrameText(text, byte);
      lastByte = clock.now();
    }
  }

  if (RxReadyEvent) RxReadyEvent->set();
  text = TrimFrameText(text);
  if (text.empty() || !CommLink) return;
  CommLink->FLastResponse = text;
  trafficTap().recordReply(text, CommLink->sendCount() != sendsAtStart);
  host.processResponse();
}

}  // namespace commlink
