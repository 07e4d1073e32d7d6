// The reception drain fed by a device that returns the fuzzer's bytes in chunks it chooses,
// with pauses it chooses and a device that may vanish: the drain always ends, and the frame
// texts it hands on hold the bytes taken, in order, each once.
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <deque>

#include "fuzz/fuzz_input.h"
#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rx_drain.h"

namespace {

using namespace std::chrono;

struct Chunk {
  microseconds after;  // from the previous chunk
  std::vector<std::uint8_t> bytes;
  bool gone = false;   // the device vanishes here
};

// Time that passes only while the drain waits for input; chunks arrive as it passes, and a
// wait ends as soon as one has.
class FakeLine final : public commlink::DrainClock, public commlink::Line {
 public:
  explicit FakeLine(std::deque<Chunk> chunks) : chunks_(std::move(chunks)) { schedule(); }

  steady_clock::time_point now() override { return steady_clock::time_point{} + elapsed_; }
  Wait waitForInput(commlink::Line&, microseconds bound) override {
    ++sleeps_;
    if (gone_) return Wait::Gone;
    if (!queue_.empty()) return Wait::Readable;
    if (!chunks_.empty() && due_ <= elapsed_ + bound) {
      elapsed_ = std::max(elapsed_, due_);
      arrive();
      return gone_ ? Wait::Gone : Wait::Readable;
    }
    elapsed_ += bound;
    return Wait::TimedOut;
  }
  int bytesWaiting() const override { return gone_ ? Gone : static_cast<int>(queue_.size()); }
  int read(std::uint8_t* buffer, int max) override {
    if (gone_) return Gone;
    int n = 0;
    while (n < max && !queue_.empty()) {
      buffer[n++] = queue_.front();
      taken_.push_back(queue_.front());
      queue_.pop_front();
    }
    return n;
  }
  bool purge(bool input, bool) override {
    if (input) queue_.clear();
    return !gone_;
  }
  void close() override {}
  bool isOpen() const override { return true; }
  std::size_t writeAll(const std::uint8_t*, std::size_t size, std::chrono::milliseconds) override { return size; }
  int pollFd() const override { return -1; }
  bool holdsBytesBack() const override { return true; }
  std::string describe() const override { return "fuzz"; }
  Wait waitReadable(int) override { return gone_ ? Wait::Gone : queue_.empty() ? Wait::TimedOut : Wait::Readable; }

  // Nothing queued: the next chunk comes when it comes.
  void idleUntilNext() {
    if (!chunks_.empty()) {
      elapsed_ = std::max(elapsed_, due_);
      arrive();
    }
  }
  bool finished() const { return chunks_.empty() && queue_.empty(); }
  bool gone() const { return gone_; }
  long sleeps() const { return sleeps_; }
  const std::vector<std::uint8_t>& taken() const { return taken_; }

 private:
  void schedule() {
    if (!chunks_.empty()) due_ = elapsed_ + chunks_.front().after;
  }
  void arrive() {
    while (!chunks_.empty() && due_ <= elapsed_) {
      Chunk chunk = std::move(chunks_.front());
      chunks_.pop_front();
      if (chunk.gone) gone_ = true;
      queue_.insert(queue_.end(), chunk.bytes.begin(), chunk.bytes.end());
      schedule();
    }
  }

  std::deque<Chunk> chunks_;
  std::deque<std::uint8_t> queue_;
  std::vector<std::uint8_t> taken_;
  microseconds elapsed_{0};
  microseconds due_{0};
  long sleeps_ = 0;
  bool gone_ = false;
};

class Host final : public commlink::RxDrainHost {
 public:
  void processPendingEvents() override {}
  void processResponse() override { handed.push_back(commlink::CommLink->FLastResponse); }
  std::vector<std::string> handed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  commlink::TCommTrm link;
  // Baud rates from 300 to 115200, and a parity bit or none.
  static const std::int32_t bauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 115200};
  const std::uint8_t line = input.byte();
  link.FBaudRate = bauds[line % 9];
  link.FParity = static_cast<platform::Parity>(line / 9 % 5);
  // The request outstanding, so that replies that start validly are owed their rest.
  static const char* const requests[] = {"", "01 03 01 00 00 35", "01 01 00 00 00 04", "01 05 00 02 FF 00",
                                         "01 10 00 10 00 02 04 00 01 00 02", "02 04 00 00 00 01"};
  link.FLastRequest = requests[line / 45];
  commlink::CommLink = &link;

  std::deque<Chunk> chunks;
  std::size_t total = 0;
  while (!input.empty() && chunks.size() < 64) {
    const std::uint8_t head = input.byte();
    // Pauses from none to past any inter-frame silence; chunks of up to 31 bytes.
    const microseconds after{(head >> 5) * (head >> 5) * 1500};
    Chunk chunk{after, input.bytes(head & 0x1F)};
    chunk.gone = head == 0xFF;
    total += chunk.bytes.size();
    chunks.push_back(std::move(chunk));
  }
  FakeLine fake(std::move(chunks));
  Host host;
  // One notification at a time, as the watcher posts them, while bytes keep coming.
  for (int notification = 0; notification < 200 && !fake.finished() && !fake.gone(); ++notification) {
    fake.idleUntilNext();
    commlink::WMCommRxChar(host, fake, fake);
    // A drain waits once per arrival and, after the last, only for the silence.
    if (fake.sleeps() > static_cast<long>(16 * total + 64 * 200)) std::abort();
  }
  commlink::CommLink = nullptr;

  // The texts handed on are the bytes taken, in order, each once (unless the device vanished
  // mid-reply, which drops the bytes of that drain).
  std::vector<std::uint8_t> handed;
  for (const std::string& text : host.handed) {
    if (text.empty() || commlink::TrimFrameText(text) != text) std::abort();
    const std::vector<std::uint8_t> bytes = commlink::ParseFrameText(text);
    if (commlink::FormatFrameText(bytes) != text) std::abort();
    handed.insert(handed.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::uint8_t>& taken = fake.taken();
  if (handed.size() > taken.size() || !std::equal(handed.begin(), handed.end(), taken.begin())) std::abort();
  if (!fake.gone() && handed.size() != taken.size()) std::abort();
  return 0;
}
