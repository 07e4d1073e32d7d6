// The frame collector: every waiting byte at each pass, a reply ended by its length and CRC,
// by the silence after it, or by the first byte's time-out.
#include "link/frame_collector.h"

#include <algorithm>
#include <optional>
#include <thread>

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
  void sleepFor(Line&, microseconds span) override {
    if (span > microseconds::zero()) std::this_thread::sleep_for(span);
  }
};

// Below this a sleep saves no wake-up worth having: the collector waits on the line.
constexpr microseconds kShortestSleep{1000};
// The longest single sleep on the clock, also where the caller sets no pause: a close of the
// line (a stop signal's) is noticed no later.
constexpr microseconds kLongestSleep{20'000};

// When the rest of a paced reply can have come at the earliest, as far as the collector
// sleeps towards it: `owed` characters from `at` (before the last byte taken came), at a clock
// up to 5 % fast, less two characters and a millisecond for the wake-ups and a timer's
// rounding.
std::chrono::steady_clock::time_point sleepUntilBefore(std::chrono::steady_clock::time_point at, std::size_t owed,
                                                       microseconds charTime) {
  const auto rest = std::chrono::duration_cast<microseconds>(charTime * static_cast<std::int64_t>(owed) * 95 / 100);
  return at + rest - 2 * charTime - microseconds(1000);
}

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
  // Whether the last wait was on the line and found input (not a sleep, nor the caller's
  // before the call), whether it was a sleep, when the last look that took bytes took them,
  // and until when the collector may sleep.
  bool waitedOnLine = false;
  bool slept = false;
  std::optional<std::chrono::steady_clock::time_point> lastTake;
  std::chrono::steady_clock::time_point sleepUntil{};  // none: the clock's epoch
  for (;;) {
    hooks.beforeLook();
    if (hooks.cut()) return CollectEnd::Cut;

    const int waiting = line.bytesWaiting();
    if (waiting < 0) return CollectEnd::LineLost;
    // A sleep after which nothing has come for two characters' time: the pace has broken (a
    // stall, a reply cut short), and the rest is waited for on the line again. (A sleep that
    // the caller's events ended sooner may well find nothing yet.)
    if (slept && waiting == 0 && lastTake && clock.now() - *lastTake > 2 * rules.charTime) sleepUntil = {};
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
      if (more && lastByte && rules.charTime > microseconds::zero()) {
        // One or two bytes that a wait on the line ended with, hardly more than their own
        // character times after the bytes before: they came as they left the wire, after the
        // look that took those. The rest will come no sooner than at that pace from there.
        const std::size_t took = bytes.size() - before;
        const auto at = *lastByte;
        const std::optional<std::size_t> length = rtu::validStartLength(request, bytes);
        if (waitedOnLine && lastTake && took <= 2 && at - *lastTake <= rules.charTime * static_cast<int>(took + 1) &&
            length && bytes.size() < *length)
          sleepUntil = sleepUntilBefore(*lastTake, *length - bytes.size(), rules.charTime);
        lastTake = at;
      }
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
    const microseconds bound = std::min(rules.pause, left);
    if (sleepUntil - now >= kShortestSleep) {
      const microseconds span = std::min(left, std::chrono::duration_cast<microseconds>(sleepUntil - now));
      if (!hooks.runEventsFor(span)) clock.sleepFor(line, std::min({span, rules.pause, kLongestSleep}));
      waitedOnLine = false;
      slept = true;
      continue;
    }
    sleepUntil = {};
    const Line::Wait result = clock.waitForInput(line, bound);
    if (result != Line::Wait::Readable && result != Line::Wait::TimedOut) return CollectEnd::LineLost;
    waitedOnLine = result == Line::Wait::Readable;
    slept = false;
  }
}

}  // namespace commlink
