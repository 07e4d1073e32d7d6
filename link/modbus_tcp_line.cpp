// The Modbus TCP line: RTU frames converted to and from MBAP frames at the seam.
#include "link/modbus_tcp_line.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "link/mbap_frame.h"

namespace commlink {

namespace {

// A peer that floods us is read in bounded rounds, and what it sends is kept for the
// unsolicited count only up to this much; the rest is counted by nobody and dropped.
constexpr std::size_t kReadRound = 64 * 1024;
constexpr std::size_t kDiscardKept = 4096;

class ModbusTcpLine final : public Line {
 public:
  explicit ModbusTcpLine(std::shared_ptr<Line> stream) : stream_(std::move(stream)) {}

  void close() override { stream_->close(); }
  bool isOpen() const override { return stream_->isOpen(); }

  bool purge(bool input, bool output) override {
    std::lock_guard lock(mutex_);
    if (input) {
      // What came is framed first, so that garbage and stray answers are still counted.
      if (pump() < 0) return false;
      ready_.clear();
      framer_.clear();
    }
    return stream_->purge(input, output);
  }

  // A frame already taken in is handed over before the connection is read again: reading it
  // at every call would only find it empty, one system call more on the way to the window.
  int bytesWaiting() const override {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) {
      const int failure = pump();
      if (ready_.empty()) return failure < 0 ? failure : 0;
    }
    return static_cast<int>(ready_.size());
  }

  int read(std::uint8_t* buffer, int max) override {
    std::lock_guard lock(mutex_);
    const int failure = ready_.empty() ? pump() : 0;
    if (ready_.empty() || max <= 0) return failure < 0 ? failure : 0;
    const std::size_t n = std::min(ready_.size(), static_cast<std::size_t>(max));
    std::copy_n(ready_.begin(), n, buffer);
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    std::vector<std::uint8_t> frame;
    {
      std::lock_guard lock(mutex_);
      frame = mbap::fromRtu(static_cast<std::uint16_t>(nextTransaction_ + 1), {data, size});
      if (frame.empty()) return 0;
      ++nextTransaction_;
      asked_ = mbap::decodeHeader(frame);
      headerWritten_.assign(frame.begin(), frame.begin() + mbap::kHeaderSize);
      // A reply not yet read belongs to the request before: this one's is still to come.
      ready_.clear();
    }
    return stream_->writeAll(frame.data(), frame.size(), deadline) == frame.size() ? size : 0;
  }

  Wait waitReadable(int timeoutMs) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      int left = timeoutMs;
      if (timeoutMs > 0) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        left = static_cast<int>(std::max<std::int64_t>(ms.count(), 0));
      }
      {
        std::lock_guard lock(mutex_);
        if (!ready_.empty() || !discarded_.empty()) return Wait::Readable;
      }
      const Wait result = stream_->waitReadable(left);
      if (result != Wait::Readable) return result;
      {
        std::lock_guard lock(mutex_);
        const int failure = pump();
        if (!ready_.empty() || !discarded_.empty()) return Wait::Readable;
        if (failure == Closed) return Wait::Woken;
        if (failure == Gone) return Wait::Gone;
        if (failure < 0) return Wait::Failed;
      }
      // Only part of a frame has come: the rest is waited for within the same time.
      if (timeoutMs == 0 || (timeoutMs > 0 && left == 0)) return Wait::TimedOut;
    }
  }

  int pollFd() const override { return stream_->pollFd(); }
  bool holdsBytesBack() const override { return false; }
  bool framesByTiming() const override { return false; }
  bool delimitsFrames() const override { return true; }

  bool holdsDiscarded() const override {
    std::lock_guard lock(mutex_);
    return !discarded_.empty();
  }
  std::vector<std::uint8_t> takeDiscarded() override {
    std::lock_guard lock(mutex_);
    pump();
    return std::exchange(discarded_, {});
  }

  std::vector<std::uint8_t> lastHeaderWritten() const override {
    std::lock_guard lock(mutex_);
    return headerWritten_;
  }
  std::vector<std::uint8_t> lastHeaderRead() const override {
    std::lock_guard lock(mutex_);
    return headerRead_;
  }

  std::string describe() const override { return stream_->describe(); }

 private:
  // Reads what the connection holds and frames it; 0, or the stream's failure. Under the lock.
  int pump() const {
    std::uint8_t chunk[4096];
    for (std::size_t total = 0; total < kReadRound;) {
      const int n = stream_->read(chunk, static_cast<int>(sizeof chunk));
      if (n < 0) return n;
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      const bool drained = n < static_cast<int>(sizeof chunk);
      framer_.receive({chunk, static_cast<std::size_t>(n)});
      std::vector<std::uint8_t> skipped;
      while (std::optional<mbap::Frame> frame = framer_.take(skipped)) {
        if (asked_ && frame->header.transaction == asked_->transaction && frame->header.unit == asked_->unit) {
          ready_ = mbap::toRtu(frame->header.unit, frame->pdu);
          const auto header = mbap::encodeHeader(frame->header);
          headerRead_.assign(header.begin(), header.end());
          asked_.reset();
        } else {
          keep(skipped);
          skipped.clear();
          keep(frame->wire());
        }
      }
      keep(skipped);
      // Less than asked for: the connection held no more just now.
      if (drained) break;
    }
    return 0;
  }
  void keep(const std::vector<std::uint8_t>& bytes) const {
    const std::size_t room = kDiscardKept - std::min(kDiscardKept, discarded_.size());
    discarded_.insert(discarded_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
  }

  std::shared_ptr<Line> stream_;
  mutable std::mutex mutex_;
  // Framing happens wherever bytes are asked for, in const calls as well.
  mutable mbap::Framer framer_;
  mutable std::vector<std::uint8_t> ready_;
  mutable std::vector<std::uint8_t> discarded_;
  mutable std::optional<mbap::Header> asked_;
  mutable std::vector<std::uint8_t> headerRead_;
  std::vector<std::uint8_t> headerWritten_;
  std::uint16_t nextTransaction_ = 0;
};

}  // namespace

std::shared_ptr<Line> modbusTcpLine(std::shared_ptr<Line> stream) {
  return std::make_shared<ModbusTcpLine>(std::move(stream));
}

}  // namespace commlink
