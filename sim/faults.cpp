// Spoiling replies on request and cutting them into timed pieces.
#include "sim/faults.h"

#include <algorithm>
#include <charconv>

#include "link/rtu_frame.h"
#include "sim/modbus_slave.h"

namespace sim {

// Reads fault rates from text, applies the chosen faults to each reply and splits the result into
// timed chunks. shape() counts the reply, asks hits() about each fault, edits the bytes in a fixed
// order and passes them to schedule(). The count and the random generator carry over from one
// reply to the next, so what happens to a reply can depend on those before it.
std::optional<FaultRate> FaultRate::parse(const std::string& text) {
  FaultRate r;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!text.empty() && text.back() == '%') {
    double p = 0;
    auto [end, ec] = std::from_chars(first, last - 1, p);
    // The range test is negated so that a NaN, for which both comparisons are false, is refused
    // too.
    if (ec != std::errc() || end != last - 1 || !(p > 0 && p <= 100)) return std::nullopt;
    r.mode = Mode::Percent;
    r.percent = p;
    return r;
  }
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last || n == 0) return std::nullopt;
  r.mode = Mode::EveryNth;
  r.every = n;
  return r;
}

ReplyShaper::ReplyShaper(const FaultOptions& options, std::uint64_t seed,
                         std::chrono::microseconds characterTime)
    : options_(options), rng_(seed), characterTime_(characterTime) {}

// The count already includes the current reply: with every = 3 the third, sixth and ninth are hit.
// parse() refuses a count of 0, which the modulo could not take. The random draw stays below 100,
// so a rate of 100 hits each time.
bool ReplyShaper::hits(const FaultRate& rate) {
  switch (rate.mode) {
    case FaultRate::Mode::Off: return false;
    case FaultRate::Mode::EveryNth: return replies_ % rate.every == 0;
    case FaultRate::Mode::Percent:
      return std::uniform_real_distribution<double>(0, 100)(rng_) < rate.percent;
  }
  return false;
}

ShapedReply ReplyShaper::shape(std::vector<std::uint8_t> reply) {
  ++replies_;
  ShapedReply out;
  auto note = [&out](const std::string& what) {
    out.faults += out.faults.empty() ? what : ", " + what;
  };
  // Every rate is asked for every reply, so that one fault's choice does not shift another's.
  bool drop = hits(options_.drop), exception = hits(options_.exception);
  bool wrongAddress = hits(options_.wrongAddress), flipCrc = hits(options_.flipCrc);
  const bool truncate = hits(options_.truncate);

  if (drop) {
    out.dropped = true;
    out.bytes = std::move(reply);
    note("dropped");
    return out;
  }
  if (exception && reply.size() >= 2) {
    reply = exceptionReply(reply[0], reply[1] & 0x7F, options_.exceptionCode);
    note("exception");
  }
  if (wrongAddress && reply.size() > 2) {
    reply.resize(reply.size() - 2);
    // Address 1 becomes 2 and 254 wraps to 1. The old CRC is cut off first, and the new one covers
    // the changed address.
    reply[0] = static_cast<std::uint8_t>(reply[0] % 254 + 1);
    commlink::rtu::appendCrc(reply);
    note("wrong address");
  }
  if (flipCrc && !reply.empty()) {
    reply.back() ^= 0x01;
    note("CRC bit flipped");
  }
  // The first half goes out, never less than address, function and one more byte: a reply
  // that stopped on the wire, not one that never began.
  if (truncate && reply.size() > 3) {
    reply.resize(std::max<std::size_t>(3, reply.size() / 2));
    note("truncated");
  }
  if (options_.delayMs > 0) note("delayed " + std::to_string(options_.delayMs) + " ms");
  if (options_.burstGapMs > 0) note("bursts");
  if (options_.pace) note("paced");
  // The times are worked out before the move below takes the bytes away.
  out.chunks = schedule(reply);
  out.bytes = std::move(reply);
  return out;
}

std::vector<Chunk> ReplyShaper::schedule(const std::vector<std::uint8_t>& bytes) const {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  std::vector<Chunk> chunks;
  microseconds at = milliseconds(options_.delayMs);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With bursts of 8 and a gap of 50 ms, bytes 0 to 7 leave at 0 ms and bytes 8 to 15 at 50 ms.
    bool newBurst = options_.burstGapMs > 0 && i > 0 && i % options_.burstSize == 0;
    if (i > 0 && options_.pace) at += characterTime_;
    if (newBurst) at += milliseconds(options_.burstGapMs);
    if (chunks.empty() || chunks.back().at != at) chunks.push_back({at, {}});
    chunks.back().bytes.push_back(bytes[i]);
  }
  return chunks;
}

}  // namespace sim
