// How the cyclic read's requests fare: the answers missed in a row, and when the displays'
// values have grown stale.
#pragma once

#include <cstdint>
#include <string>

namespace protocol {

// A missed answer is a cyclic request that got no reply at all before the next one left; a
// reply that fails its checks is an answer (its box says what is wrong with it), though not a
// good one. After StaleAfter missed answers in a row the displays' values are stale until a
// good reply comes. Requests are known by the link's send count after they left
// (TCommTrm::sendCount), so a reply judged inside the tick that sent its request is matched
// all the same. The window calls it on its own thread only.
class AnswerWatch {
 public:
  static constexpr int StaleAfter = 3;

  // A tick is due: a cyclic request that left and got no reply counts as missed.
  void nextCycle();
  // The cyclic request left as the link's send number `sent`.
  void cyclicRequestLeft(std::uint64_t sent);
  // A reply came in for the request that left as `sent`. For the cyclic read it is an answer;
  // one that holds (its address, function, length and CRC) clears the count and the staleness.
  void replyJudged(const std::string& requestText, const std::string& responseText, std::uint64_t sent);
  // The port was opened anew, failed to open, or went away: the count starts afresh, and the
  // request that left before is waited for no more. Stale values stay stale until a good reply.
  void portChanged();

  int missedInARow() const { return missed_; }
  bool stale() const { return stale_; }

  // The port state followed, while answers are missed, by " 无应答 " and their count.
  std::string paneText(const std::string& portState) const;

 private:
  std::uint64_t outstanding_ = 0;  // the cyclic request waited for; 0 for none
  std::uint64_t answered_ = 0;     // the request the last reply answered
  int missed_ = 0;
  bool stale_ = false;
};

}  // namespace protocol
