// Fault injection: which replies are spoiled and how, and the timing of the bytes on the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

// Which replies a fault hits: every Nth one (a count), or each one at random (a rate).
struct FaultRate {
  enum class Mode { Off, EveryNth, Percent } mode = Mode::Off;
  std::uint32_t every = 0;
  double percent = 0;

  // "N" for every Nth reply (1 = all), "P%" for a chance of P percent, 0 < P <= 100.
  static std::optional<FaultRate> parse(const std::string& text);
  bool enabled() const { return mode != Mode::Off; }
};

struct FaultOptions {
  FaultRate drop, flipCrc, wrongAddress, exception, truncate;
  std::uint8_t exceptionCode = 4;  // server device failure
  int delayMs = 0;
  int burstGapMs = 0;  // 0: the reply goes out in one write
  int burstSize = 8;
  bool pace = false;   // one byte per character time
};

// A piece of a reply and when it goes out, counted from the moment the reply is ready.
struct Chunk {
  std::chrono::microseconds at{};
  std::vector<std::uint8_t> bytes;
};

struct ShapedReply {
  bool dropped = false;
  std::vector<std::uint8_t> bytes;  // what goes out, faults applied
  std::vector<Chunk> chunks;
  std::string faults;  // the faults applied, for the log; empty when none
};

// Counts the replies and decides each fault per reply, in a fixed order: drop, exception,
// wrong address (with a valid CRC: another slave answering), flipped CRC bit, truncation;
// then timing.
class ReplyShaper {
 public:
  ReplyShaper(const FaultOptions& options, std::uint64_t seed,
              std::chrono::microseconds characterTime);

  ShapedReply shape(std::vector<std::uint8_t> reply);
  // The pieces of `bytes` and their times, as shape() gives them: for a reply that goes out
  // in another form than it was shaped in (Modbus TCP).
  std::vector<Chunk> schedule(const std::vector<std::uint8_t>& bytes) const;

 private:
  bool hits(const FaultRate& rate);

  FaultOptions options_;
  std::mt19937_64 rng_;
  std::chrono::microseconds characterTime_;
  std::uint64_t replies_ = 0;
};

}  // namespace sim
