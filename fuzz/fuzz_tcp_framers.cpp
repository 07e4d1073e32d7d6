// The TCP framers fed by a connection that brings the fuzzer's bytes in segments it chooses,
// and may hang up: Modbus TCP's MBAP framer and line, and RTU over TCP's skip to a reply's
// start. Every collection ends; each byte is taken once, as the reply or as unsolicited; a
// reply over Modbus TCP is only ever the frame with the request's transaction and unit id.
#include <chrono>
#include <cstdlib>
#include <deque>

#include "fuzz/fuzz_input.h"
#include "link/frame_collector.h"
#include "link/mbap_frame.h"
#include "link/modbus_tcp_line.h"
#include "link/rtu_frame.h"

namespace {

using namespace std::chrono;
using namespace commlink;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) std::abort();
}

// A connection whose segments arrive whenever the collector waits for input.
class FakeConnection final : public Line, public DrainClock {
 public:
  explicit FakeConnection(std::deque<Bytes> segments, bool hangsUp) : segments_(std::move(segments)), hangsUp_(hangsUp) {}

  steady_clock::time_point now() override { return steady_clock::time_point{} + elapsed_; }
  Wait waitForInput(Line&, microseconds bound) override {
    if (!queue_.empty()) return Wait::Readable;
    if (!segments_.empty()) {
      elapsed_ += milliseconds(1);
      for (std::uint8_t b : segments_.front()) queue_.push_back(b);
      sent_ += segments_.front().size();
      segments_.pop_front();
      return Wait::Readable;
    }
    if (hangsUp_) gone_ = true;
    elapsed_ += bound;
    return gone_ ? Wait::Gone : Wait::TimedOut;
  }
  int bytesWaiting() const override { return queue_.empty() && gone_ ? Gone : static_cast<int>(queue_.size()); }
  int read(std::uint8_t* buffer, int max) override {
    if (queue_.empty()) return gone_ ? Gone : 0;
    int n = 0;
    while (n < max && !queue_.empty()) {
      buffer[n++] = queue_.front();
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
  std::size_t writeAll(const std::uint8_t*, std::size_t size, milliseconds) override { return size; }
  int pollFd() const override { return -1; }
  bool holdsBytesBack() const override { return false; }
  bool framesByTiming() const override { return false; }
  Wait waitReadable(int) override { return queue_.empty() ? (gone_ ? Wait::Gone : Wait::TimedOut) : Wait::Readable; }
  std::string describe() const override { return "fuzz"; }

  std::size_t arrived() const { return sent_; }
  std::size_t unread() const { return queue_.size(); }

 private:
  std::deque<Bytes> segments_;
  std::deque<std::uint8_t> queue_;
  bool hangsUp_;
  bool gone_ = false;
  microseconds elapsed_{};
  std::size_t sent_ = 0;
};

struct Counting : CollectHooks {
  Bytes stray;
  void unsolicited(rtu::ByteView bytes) override { stray.insert(stray.end(), bytes.begin(), bytes.end()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t choice = in.byte();
  static const std::uint8_t functions[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0F, 0x10};
  const std::uint8_t address = static_cast<std::uint8_t>(1 + in.byte() % 247);
  const Bytes request = rtu::withCrc({address, functions[choice % 8], 0x01, 0x00, 0x00, 0x02});
  const bool modbusTcp = choice & 0x10;
  const bool hangsUp = choice & 0x20;
  std::deque<Bytes> segments;
  Bytes all;
  while (!in.empty() && segments.size() < 64) {
    Bytes piece = in.bytes(1 + in.byte() % 64);
    all.insert(all.end(), piece.begin(), piece.end());
    segments.push_back(std::move(piece));
  }

  // The framer on its own: every byte is a frame's, skipped, or still pending.
  {
    mbap::Framer framer;
    std::size_t accounted = 0;
    Bytes skipped;
    for (const Bytes& s : segments) {
      framer.receive(s);
      while (std::optional<mbap::Frame> frame = framer.take(skipped)) {
        check(mbap::canStartFrame(frame->header) && frame->pdu.size() + 1 == frame->header.length);
        accounted += frame->wire().size();
      }
      check(framer.pending() < mbap::kHeaderSize + mbap::kLongestLength);
    }
    check(accounted + skipped.size() + framer.pending() == all.size());
  }

  auto connection = std::make_shared<FakeConnection>(segments, hangsUp);
  std::shared_ptr<Line> line = modbusTcp ? modbusTcpLine(connection) : connection;
  check(line->writeAll(request.data(), request.size()) == request.size());
  CollectRules rules;
  rules.silence = rules.firstByte = rules.owedBytes = milliseconds(100);
  rules.endAtLongest = true;
  Counting hooks;
  Bytes reply;
  const CollectEnd end = collectReply(*line, *connection, request, rules, hooks, reply);
  (void)end;

  if (modbusTcp) {
    // The reply is the RTU form of one frame with transaction id 1 and the request's unit.
    if (!reply.empty()) {
      check(reply[0] == address && rtu::crcHolds(reply) && reply.size() <= rtu::kLongestFrame);
      const Bytes wire = mbap::fromRtu(1, reply);
      check(!wire.empty());
      check(std::search(all.begin(), all.end(), wire.begin(), wire.end()) != all.end());
    }
  } else {
    // Unsolicited bytes and the reply are what came, in order, each once.
    Bytes taken = hooks.stray;
    taken.insert(taken.end(), reply.begin(), reply.end());
    check(taken.size() + connection->unread() == connection->arrived());
    check(std::equal(taken.begin(), taken.end(), all.begin()));
    check(reply.empty() || rtu::replyStart(request, reply) == 0);
  }
  return 0;
}
