// The answers the cyclic read missed in a row.
#include "protocol/answer_watch.h"

#include <algorithm>
#include <vector>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/requests.h"
#include "protocol/responses.h"

namespace protocol {

namespace {

// The cyclic read at any address: function 03 from register 0x0100, as CyclicReadCommand.
bool isCyclicRead(const std::vector<std::uint8_t>& request) {
  const std::vector<std::uint8_t> cyclic = commlink::ParseFrameText(CyclicReadCommand);
  return request.size() == cyclic.size() + 1 && std::equal(cyclic.begin(), cyclic.end(), request.begin() + 1);
}

}  // namespace

void AnswerWatch::nextCycle() {
  if (outstanding_ != 0 && answered_ != outstanding_ && ++missed_ >= StaleAfter) stale_ = true;
  outstanding_ = 0;
}

void AnswerWatch::cyclicRequestLeft(std::uint64_t sent) { outstanding_ = sent; }

void AnswerWatch::replyJudged(const std::string& requestText, const std::string& responseText, std::uint64_t sent) {
  bool good = false;
  try {
    const std::vector<std::uint8_t> request = commlink::ParseFrameText(requestText);
    if (!isCyclicRead(request)) return;
    const std::vector<std::uint8_t> response = commlink::ParseFrameText(responseText);
    if (response.empty()) return;
    // By the window's own rules: a reply the window decodes is a good answer, whose values
    // are fresh.
    good = commlink::rtu::checkReply(request, response, WindowJudging).verdict == commlink::rtu::Verdict::Ok;
  } catch (...) {
    return;  // a text that does not convert is no reply to count
  }
  // The reply may be judged inside the tick that sent its request, before cyclicRequestLeft.
  answered_ = sent;
  if (!good) return;
  missed_ = 0;
  stale_ = false;
}

void AnswerWatch::portChanged() {
  missed_ = 0;
  outstanding_ = 0;
}

std::string AnswerWatch::paneText(const std::string& portState) const {
  if (missed_ == 0) return portState;
  return portState + " 无应答 " + std::to_string(missed_);
}

}  // namespace protocol
