// The cyclic read's missed answers: cycles without any reply counted per tick, cleared by a
// good reply, stale after three until a good reply.
#include "protocol/answer_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/frame_text.h"
#include "link/rtu_frame.h"

using protocol::AnswerWatch;

namespace {

std::string withCrc(const std::string& text) {
  return commlink::FormatFrameText(commlink::rtu::withCrc(commlink::ParseFrameText(text)));
}

std::string basicAnswer(const std::string& address) {
  std::string text = address + " 03 6A";
  for (int k = 0; k < 53; ++k) text += " 00 00";
  return withCrc(text);
}

const std::string kCyclic01 = "01 03 01 00 00 35";
const std::string kCyclic11 = "11 03 01 00 00 35";

// One step of a run: a tick (the previous request judged, then a cyclic request leaves unless
// the port is closed; its reply may be judged inside the tick, before the window learns that
// the request left), or a reply judged against the request that left last.
struct Step {
  enum Kind { Tick, TickWithoutSending, TickAnsweredInside, Reply, PortChanged } kind;
  std::string request;
  std::string response;
};
Step tick(const std::string& request = kCyclic01) { return {Step::Tick, request, {}}; }
Step reply(const std::string& response, const std::string& request = kCyclic01) {
  return {Step::Reply, request, response};
}
const Step kPortChanged{Step::PortChanged, {}, {}};

std::string badCrc(std::string text) {
  text.back() = text.back() == '0' ? '1' : '0';
  return text;
}

struct WatchCase {
  const char* name;
  std::vector<Step> steps;
  int missed;
  bool stale;
  const char* pane;  // for the port state "串口打开,COM3,9600,NOPARITY "
};
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class AnswerWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(AnswerWatchTest, CountsMissedAnswersInARow) {
  AnswerWatch watch;
  std::uint64_t sent = 0;
  for (const Step& step : GetParam().steps) {
    switch (step.kind) {
      case Step::Tick:
        watch.nextCycle();
        watch.cyclicRequestLeft(++sent);
        break;
      case Step::TickWithoutSending:
        watch.nextCycle();
        break;
      case Step::TickAnsweredInside:
        watch.nextCycle();
        watch.replyJudged(step.request, step.response, sent + 1);
        watch.cyclicRequestLeft(++sent);
        break;
      case Step::Reply:
        watch.replyJudged(step.request, step.response, sent);
        break;
      case Step::PortChanged:
        watch.portChanged();
        break;
    }
  }
  EXPECT_EQ(watch.missedInARow(), GetParam().missed);
  EXPECT_EQ(watch.stale(), GetParam().stale);
  EXPECT_EQ(watch.paneText("串口打开,COM3,9600,NOPARITY "), GetParam().pane);
}


INSTANTIATE_TEST_SUITE_P(
    Runs, AnswerWatchTest,
    ::testing::Values(
        WatchCase{"FirstRequestIsNotYetMissed", {tick()}, 0, false, "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"NoAnswerOnce", {tick(), tick()}, 1, false, "串口打开,COM3,9600,NOPARITY  无应答 1"},
        WatchCase{"NoAnswerTwice", {tick(), tick(), tick()}, 2, false, "串口打开,COM3,9600,NOPARITY  无应答 2"},
        WatchCase{"NoAnswerThreeTimesIsStale", {tick(), tick(), tick(), tick()}, 3, true,
                  "串口打开,COM3,9600,NOPARITY  无应答 3"},
        WatchCase{"AnsweredEachTime",
                  {tick(), reply(basicAnswer("01")), tick(), reply(basicAnswer("01")), tick()}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"GoodReplyClearsStale",
                  {tick(), tick(), tick(), tick(), reply(basicAnswer("01"))}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"ReplyJudgedInsideItsOwnTick",
                  {tick(), tick(), Step{Step::TickAnsweredInside, kCyclic01, basicAnswer("01")}, tick()}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"GoodReplyFromAnotherAddress", {tick(kCyclic11), tick(kCyclic11), reply(basicAnswer("11"), kCyclic11)},
                  0, false, "串口打开,COM3,9600,NOPARITY "},
        // A reply that fails its checks is an answer: its box tells, and no cycle is missed.
        WatchCase{"ReplyWithABadCrcIsAnAnswer", {tick(), reply(badCrc(basicAnswer("01"))), tick()}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"ExceptionIsAnAnswer", {tick(), reply("01 83 02 C0 F1"), tick()}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"ReplyCutShortIsAnAnswer", {tick(), reply(withCrc("01 03 6A 00 00")), tick()}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        // A block of fewer registers than asked for, with a good CRC, is decoded by the window,
        // so its values are fresh: by the window's rules it is a good answer.
        WatchCase{"ShortBlockTheWindowDecodesClearsStale",
                  {tick(), tick(), tick(), tick(), reply(withCrc("01 03 08 00 01 00 02 00 03 00 04"))}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        // ... but no good one: it clears neither the count nor the staleness.
        WatchCase{"BadReplyLeavesTheCount",
                  {tick(), tick(), tick(), tick(), reply(badCrc(basicAnswer("01"))), tick()}, 3, true,
                  "串口打开,COM3,9600,NOPARITY  无应答 3"},
        WatchCase{"ReopenStartsTheCountAfreshButValuesStayStale",
                  {tick(), tick(), tick(), tick(), kPortChanged, tick()}, 0, true, "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"GoodReplyAfterAReopenClearsTheStaleness",
                  {tick(), tick(), tick(), tick(), kPortChanged, tick(), reply(basicAnswer("01"))}, 0, false,
                  "串口打开,COM3,9600,NOPARITY "},
        WatchCase{"GoodReplyToAnotherRequestDoesNotClear",
                  {tick(), tick(), reply("01 01 01 05 91 8B", "01 01 00 00 00 04")}, 1, false,
                  "串口打开,COM3,9600,NOPARITY  无应答 1"},
        WatchCase{"TicksWithThePortClosedCountOnlyTheRequestThatLeft",
                  {tick(), Step{Step::TickWithoutSending, {}, {}}, Step{Step::TickWithoutSending, {}, {}}}, 1, false,
                  "串口打开,COM3,9600,NOPARITY  无应答 1"},
        WatchCase{"TextThatDoesNotConvertIsNoAnswer", {tick(), reply("01 03 ZZ"), tick()}, 1, false,
                  "串口打开,COM3,9600,NOPARITY  无应答 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
