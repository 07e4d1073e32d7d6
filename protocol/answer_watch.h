// How the cyclic read's requests fare: the answers missed in a row, and when the displays'
// values have grown stale.
#pragma once

#include <cstdint>
#include <string>

namespace protocol {

// Requests are known by the link's send count after they left (TCommTrm::sendCount), so a
// reply judged inside the tick that sent its request is matched all the same. The window
// calls it on its own thread only.
class AnswerWatch {
 public:
  // After this many missed answers in a row the displays show their values as stale.
  static constexpr int StaleAfter = 3;

  // A tick is due: a cyclic request that left and got no good reply counts as missed.
  void nextCycle();
  // The cyclic request left as the link's send number `sent`.
  void cyclicRequestLeft(std::uint64_t sent);
  // A reply came in for the request that left as `sent`. When that was the cyclic read and the
  // reply holds (its address, function, length and CRC), the count is cleared.
  void replyJudged(const std::string& requestText, const std::string& responseText, std::uint64_t sent);

  int missedInARow() const { return missed_; }
  bool stale() const { return missed_ >= StaleAfter; }

  // The port state followed, while answers are missed, by " 无应答 " and their count.
  std::string paneText(const std::string& portState) const;

 private:
  std::uint64_t outstanding_ = 0;  // the cyclic request waited for; 0 for none
  std::uint64_t answered_ = 0;     // the request the last good reply answered
  int missed_ = 0;
};

}  // namespace protocol
