// The frame collector: every waiting byte at each pass, a reply ended by its length and CRC,
// by the silence after it, or by the first byte's time-out.
#include "link/frame_collector.h"

#include <algorithm>
#include <optional>

namespace commlink {

namespace {

using std::chrono::microseconds;

class SystemDrainClock final : public DrainClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  Line::Wait waitForInput(Line& line, microseconds bound) override {
    // Whole milliseconds, rounded up: a wait cut short would only cost one more pass.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(bound).count();
    return line.waitReadable(static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1 << 30)));
  }
};

// Reads the `count` bytes the line holds onto the end of `bytes`. False when the line failed;
// a read that finds fewer bytes than counted stops there.
bool takeWaiting(Line& line, int count, std::vector<std::uint8_t>& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + static_cast<std::size_t>(count));
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(count)) {
    const int n = line.read(bytes.data() + start + got, count - static_cast<int>(got));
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

std::chrono::microseconds interFrameSilence(platform::BaudRate baudRate, platform::Parity parity,
                                            bool holdsBytesBack) {
  const microseconds gap = rtu::interFrameGap(baudRate, platform::hasParityBit(parity));
  return holdsBytesBack ? std::max<microseconds>(MinimumInterFrameSilence, gap) : gap;
}

CollectEnd collectReply(Line& line, DrainClock& clock, rtu::ByteView request, const CollectRules& rules,
                        CollectHooks& hooks, std::vector<std::uint8_t>& bytes) {
  const auto start = clock.now();
  std::optional<std::chrono::steady_clock::time_point> lastByte;
  // A pause sets garbage apart from a frame only where the line keeps the bytes' timing; a
  // line that frames by itself hands over nothing but frames.
  const bool skipsToReplyStart = !line.framesByTiming() && !line.delimitsFrames() && request.size() >= 2;
  for (;;) {
    hooks.beforeLook();
    if (hooks.cut()) return CollectEnd::Cut;

    const int waiting = line.bytesWaiting();
    if (waiting < 0) return CollectEnd::LineLost;
    if (line.holdsDiscarded()) {
      const std::vector<std::uint8_t> stray = line.takeDiscarded();
      if (!stray.empty()) hooks.unsolicited(stray);
    }
    if (waiting > 0) {
      const std::size_t before = bytes.size();
      if (!takeWaiting(line, waiting, bytes)) return CollectEnd::LineLost;
      const bool more = bytes.size() > before;
      if (skipsToReplyStart) {
        const std::size_t start = rtu::replyStart(request, bytes);
        if (start > 0) {
          hooks.unsolicited(rtu::ByteView(bytes).first(start));
          bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
        }
      }
      if (bytes.empty())
        lastByte.reset();
      else if (more)
        lastByte = clock.now();
      if (line.delimitsFrames() && !bytes.empty())
        return rtu::replyComplete(request, bytes) ? CollectEnd::Complete : CollectEnd::Framed;
      if (rtu::replyComplete(request, bytes)) return CollectEnd::Complete;
      if (rules.endAtLongest && bytes.size() >= rtu::kLongestFrame) return CollectEnd::Longest;
      // On to the wait, which returns at once when more has come meanwhile: one round of the
      // caller's events per arrival is enough to keep a window responsive.
    }

    const auto now = clock.now();
    microseconds left;
    if (lastByte) {
      const std::optional<std::size_t> length = rtu::validStartLength(request, bytes);
      const microseconds quiet =
          length && bytes.size() < *length ? std::max(rules.silence, rules.owedBytes) : rules.silence;
      left = quiet - std::chrono::duration_cast<microseconds>(now - *lastByte);
      if (left <= microseconds::zero()) return CollectEnd::Silence;
    } else {
      left = rules.firstByte - std::chrono::duration_cast<microseconds>(now - start);
      if (left <= microseconds::zero()) return CollectEnd::Nothing;
    }
    const Line::Wait result = clock.waitForInput(line, std::min(rules.pause, left));
    if (result != Line::Wait::Readable && result != Line::Wait::TimedOut) return CollectEnd::LineLost;
  }
}

}  // namespace commlink
