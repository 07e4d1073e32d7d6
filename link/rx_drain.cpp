// The reception drain: the frame collector on the port's line, inside the window's events.
#include "link/rx_drain.h"

#include <algorithm>
#include <string>
#include <vector>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "link/traffic_tap.h"

namespace commlink {

namespace {

using std::chrono::microseconds;

class CommHandleLine final : public Line {
 public:
  void close() override {
    if (const std::shared_ptr<Line> line = CommHandle) line->close();
  }
  bool isOpen() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line && line->isOpen();
  }
  bool purge(bool input, bool output) override {
    const std::shared_ptr<Line> line = CommHandle;
    return line && line->purge(input, output);
  }
  int bytesWaiting() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->bytesWaiting() : Line::Closed;
  }
  int read(std::uint8_t* buffer, int max) override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->read(buffer, max) : Line::Closed;
  }
  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->writeAll(data, size, deadline) : 0;
  }
  Wait waitReadable(int timeoutMs) override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->waitReadable(timeoutMs) : Wait::Woken;
  }
  int pollFd() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->pollFd() : -1;
  }
  bool holdsBytesBack() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return !line || line->holdsBytesBack();
  }
  bool framesByTiming() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return !line || line->framesByTiming();
  }
  bool hasWireTime() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line && line->hasWireTime();
  }
  bool delimitsFrames() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line && line->delimitsFrames();
  }
  bool holdsDiscarded() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line && line->holdsDiscarded();
  }
  std::vector<std::uint8_t> takeDiscarded() override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->takeDiscarded() : std::vector<std::uint8_t>();
  }
  std::vector<std::uint8_t> lastHeaderWritten() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->lastHeaderWritten() : std::vector<std::uint8_t>();
  }
  std::vector<std::uint8_t> lastHeaderRead() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->lastHeaderRead() : std::vector<std::uint8_t>();
  }
  std::string describe() const override {
    const std::shared_ptr<Line> line = CommHandle;
    return line ? line->describe() : std::string();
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

// The window's events before each look; a request sent among them cuts the reply.
class WindowHooks final : public CollectHooks {
 public:
  WindowHooks(RxDrainHost& host, bool realTime)
      : host_(host), realTime_(realTime), sendsAtStart_(CommLink ? CommLink->sendCount() : 0) {}
  void beforeLook() override { host_.processPendingEvents(); }
  // The events' own wait passes real time only: under a test's clock the drain sleeps on it.
  bool runEventsFor(microseconds span) override { return realTime_ && host_.runEventsFor(span); }
  bool cut() override { return cutByRequest(); }
  void unsolicited(rtu::ByteView bytes) override { trafficTap().recordStray(bytes); }
  bool cutByRequest() const { return CommLink && CommLink->sendCount() != sendsAtStart_; }

 private:
  RxDrainHost& host_;
  bool realTime_;
  std::uint64_t sendsAtStart_;
};

}  // namespace

Line& commHandleLine() {
  static CommHandleLine line;
  return line;
}

bool replyInProgress() { return drainBytes != nullptr && drainBytes->size() <= rtu::kLongestFrame; }

bool replyWaiting() { return CommHandle && CommHandle->bytesWaiting() > 0; }

std::chrono::microseconds lineQuietIn() {
  const std::shared_ptr<Line> line = CommHandle;
  if (!CommLink || !line || !line->framesByTiming()) return {};
  const auto quietAt =
      CommLink->lastInputAt() + interFrameSilence(CommLink->FBaudRate, CommLink->FParity, line->holdsBytesBack());
  return std::max(std::chrono::microseconds::zero(),
                  std::chrono::ceil<std::chrono::microseconds>(quietAt - std::chrono::steady_clock::now()));
}

void WMCommRxChar(RxDrainHost& host, DrainClock& clock, Line& line) {
  std::vector<std::uint8_t> bytes;
  CollectRules rules;
  rules.pause = DrainPause;
  if (CommLink)
    rules.silence = line.framesByTiming()
                        ? interFrameSilence(CommLink->FBaudRate, CommLink->FParity, line.holdsBytesBack())
                        : std::chrono::microseconds(std::chrono::milliseconds(CommLink->FTimeoutMs));
  // A reply whose length its request tells, and which has not reached it, is not cut by a
  // pause that an adapter holding bytes back (or a busy machine) puts between its pieces.
  if (line.framesByTiming())
    rules.owedBytes = CommLink ? std::chrono::milliseconds(CommLink->FByteTimeoutMs) : OwedBytesTimeout;
  // Without a pause to end it, a flood would run on until the next request; no reply is
  // longer than the longest frame.
  rules.endAtLongest = !line.framesByTiming();
  // A reply paced byte by byte is slept through, rather than run through the events byte by
  // byte, up to shortly before its rest can have come (collectReply).
  if (CommLink && line.framesByTiming())
    rules.charTime = rtu::characterTime(CommLink->FBaudRate, platform::hasParityBit(CommLink->FParity));
  const std::vector<std::uint8_t> request = outstandingRequest();
  WindowHooks hooks(host, &clock == &systemDrainClock());
  // Bytes there before the latest request could have reached the controller over the wire
  // are no answer to it (a late one to the request before, or noise): they are counted as
  // unsolicited and dropped, and its reply is still awaited.
  const bool early = CommLink && line.hasWireTime() && clock.now() < CommLink->replyPossibleFrom();

  CollectEnd end;
  {
    const RunningDrain running(bytes);
    end = collectReply(line, clock, request, rules, hooks, bytes);
  }
  // A drain that ended on the silence had its last byte that long ago; any other just now.
  if (!bytes.empty() && CommLink)
    CommLink->inputTaken(std::chrono::steady_clock::now() -
                         (end == CollectEnd::Silence
                              ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(rules.silence)
                              : std::chrono::steady_clock::duration::zero()));

  if (end == CollectEnd::LineLost) {
    // The port no longer answers: what was taken is dropped, the watcher stays parked.
    line.purge(true, false);
    host.drainEnded();
    return;
  }

  if (RxReadyEvent) RxReadyEvent->set();
  std::string text;
  for (const std::uint8_t byte : bytes) FormatFrameText(text, byte);
  text = TrimFrameText(text);
  if (!text.empty() && CommLink && early) {
    trafficTap().recordStray(bytes);
  } else if (!text.empty() && CommLink) {
    CommLink->FLastResponse = text;
    trafficTap().recordReply(text, hooks.cutByRequest(), line.lastHeaderRead());
    host.processResponse();
  }
  host.drainEnded();
}

}  // namespace commlink
