// The monitor's line tracker on the real link: requests through SendFrame, replies from a
// scripted controller on a pty through the reception drain, the records of the link's tap
// judged row by row, and the counters after the whole table.
#include "link/traffic_lines.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/serial_line.h"
#include "link/rtu_frame.h"
#include "link/mbap_frame.h"
#include "link/rx_drain.h"
#include "tests/support/paced_controller.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using commlink::CommHandle;
using commlink::CommLink;
using testsupport::Frame;
using testsupport::ScriptedReply;
using commlink::TrafficDirection;
using Clock = std::chrono::steady_clock;

constexpr TrafficDirection TX = TrafficDirection::Tx;
constexpr TrafficDirection RX = TrafficDirection::Rx;

// The requests of the table, as SendCommand hands them to the link.
const char* const kGood = "01 03 01 00 00 35";         // answered with the measurement block
const char* const kBadCrc = "01 03 01 56 00 10";       // answered with a flipped CRC
const char* const kOtherAddress = "01 03 02 00 00 1e"; // answered by address 02
const char* const kException = "01 03 04 40 00 01";    // answered with exception 02
const char* const kSilent = "01 03 01 05 00 03";       // never answered by the script
const char* const kByHand = "01 03 01 00 00 02";       // answered by the test, in pieces

Frame frameOf(const char* text) { return commlink::ParseFrameText(text); }

// The answer to kByHand: two registers, 9 bytes with the CRC.
const Frame kTwoRegisters = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0x0A, 0x0B, 0x00, 0x14});

class NullTarget : public commlink::RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

class Host : public commlink::RxDrainHost {
 public:
  void processPendingEvents() override {
    if (onEvents) onEvents(++eventRuns);
  }
  void processResponse() override {}
  int eventRuns = 0;
  std::function<void(int)> onEvents;
};

// The link at 9600 baud on a pty, the scripted controller on its other end, the tap attached.
class Line {
 public:
  Line() : controller(pty) {
    std::vector<std::uint16_t> block(53);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint16_t>(0x0100 + i);
    controller.answer(frameOf(kGood), {{testsupport::registerReply(0x01, block)}});
    controller.answer(frameOf(kBadCrc), {{testsupport::registerReply(0x01, std::vector<std::uint16_t>(16, 7)),
                                          ScriptedReply::Fault::BadCrc}});
    controller.answer(frameOf(kOtherAddress), {{testsupport::registerReply(0x02, std::vector<std::uint16_t>(30, 1))}});
    controller.answer(frameOf(kException), {{{0x01, 0x83, 0x02}}});
    CommLink = commlink::TCommTrm::Create(&target, pty.slavePath(), 9600, platform::Parity::None);
    commlink::trafficTap().attach();
  }
  ~Line() {
    commlink::trafficTap().detach();
    commlink::ResetLinkStateForTesting();
  }

  void send(const char* text) { CommLink->SendFrame(text); }
  // Waits for the controller's reply of `bytes` bytes to be queued, then drains it.
  void drainReply(std::size_t bytes) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() >= static_cast<int>(bytes); }))
        << "the controller's reply did not come";
    commlink::WMCommRxChar(host);
  }
  // One drain per notification, as the watcher would raise them, until the paced bytes are in.
  void drainPaced(testsupport::PacedController& paced) {
    for (int i = 0; i < 100; ++i) {
      if (CommHandle->bytesWaiting() == 0) {
        if (!paced.pending()) return;
        paced.advanceToNext();
      }
      commlink::WMCommRxChar(host, paced);
    }
    ADD_FAILURE() << "the drains never caught up";
  }
  void write(const Frame& bytes) { pty.write(bytes); }

  // The tap's records through the tracker, then two polls at `later`: whatever waits on the
  // time-out or on a cut reply is decided.
  std::vector<commlink::TrafficRow> rows(std::chrono::milliseconds later = 0ms) {
    for (const commlink::TrafficRecord& record : commlink::trafficTap().take()) tracker.feed(record);
    const Clock::time_point when = Clock::now() + later;
    tracker.poll(when);
    tracker.poll(when);
    return tracker.takeRows();
  }

  testsupport::PtyPair pty;
  testsupport::ScriptedController controller;
  NullTarget target;
  Host host;
  commlink::LineTracker tracker;
};

struct ExpectedRow {
  TrafficDirection direction;
  std::string verdict;  // verdictText; empty for a request
  bool timed;           // carries a response time
};

struct LineCase {
  const char* name;
  std::function<std::vector<commlink::TrafficRow>(Line&)> play;
  std::vector<ExpectedRow> rows;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = {
      {"GoodReply",
       [](Line& line) {
         line.send(kGood);
         line.drainReply(111);
         return line.rows();
       },
       {{TX, "", false}, {RX, "OK", true}}},
      {"BadCrc",
       [](Line& line) {
         line.send(kBadCrc);
         line.drainReply(37);
         return line.rows();
       },
       {{TX, "", false}, {RX, "CRC error", true}}},
      {"OtherAddress",
       [](Line& line) {
         line.send(kOtherAddress);
         line.drainReply(65);
         return line.rows();
       },
       {{TX, "", false}, {RX, "address mismatch", true}}},
      {"Exception02",
       [](Line& line) {
         line.send(kException);
         line.drainReply(5);
         return line.rows();
       },
       {{TX, "", false}, {RX, "exception 02 illegal data address", true}}},
      {"ReplyCutByARequest",
       [](Line& line) {
         line.send(kByHand);
         line.write(Frame(kTwoRegisters.begin(), kTwoRegisters.begin() + 3));
         // A button's request leaves in the drain's events once the first three bytes are in.
         line.host.onEvents = [&line](int run) {
           if (run == 2) line.send(kGood);
         };
         line.drainReply(3);
         line.host.onEvents = nullptr;
         line.drainReply(111);
         return line.rows();
       },
       {{TX, "", false}, {TX, "", false}, {RX, "partial", true}, {RX, "OK", true}}},
      {"NoReplyWithinTheTimeOut",
       [](Line& line) {
         line.send(kSilent);
         return line.rows(1500ms);
       },
       {{TX, "", false}, {RX, "no reply", false}}},
      {"NoReplyBeforeTheNextRequest",
       [](Line& line) {
         line.send(kSilent);
         line.send(kGood);
         line.drainReply(111);
         return line.rows();
       },
       {{TX, "", false}, {RX, "no reply", false}, {TX, "", false}, {RX, "OK", true}}},
      {"ReplyInBurstsShorterThanTheFrameGap",
       [](Line& line) {
         line.send(kByHand);
         testsupport::PacedController paced(line.pty);
         // An adapter that passes 4 bytes at a time, 16 ms apart: one frame all the same.
         paced.schedule(0us, Frame(kTwoRegisters.begin(), kTwoRegisters.begin() + 4));
         paced.schedule(16ms, Frame(kTwoRegisters.begin() + 4, kTwoRegisters.begin() + 8));
         paced.schedule(32ms, Frame(kTwoRegisters.begin() + 8, kTwoRegisters.end()));
         line.drainPaced(paced);
         return line.rows();
       },
       {{TX, "", false}, {RX, "OK", true}}},
      {"ReplySplitByAPauseLongerThanTheFrameGap",
       [](Line& line) {
         line.send(kByHand);
         testsupport::PacedController paced(line.pty);
         paced.schedule(0us, Frame(kTwoRegisters.begin(), kTwoRegisters.begin() + 4));
         paced.schedule(80ms, Frame(kTwoRegisters.begin() + 4, kTwoRegisters.end()));
         line.drainPaced(paced);
         return line.rows();
       },
       // Each piece judged as validation judges it: the first comes short, the second
       // begins with a data byte where the address should stand.
       {{TX, "", false}, {RX, "short", true}, {RX, "address mismatch", false}}},
      {"LateReplyAfterTheTimeOut",
       [](Line& line) {
         line.send(kByHand);
         std::vector<commlink::TrafficRow> rows = line.rows(1500ms);
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         for (commlink::TrafficRow& row : line.rows()) rows.push_back(std::move(row));
         return rows;
       },
       {{TX, "", false}, {RX, "no reply", false}, {RX, "unsolicited", false}}},
      // A reply at once: on a pty, which carries a request at once, it is the answer; on a
      // wire, where the request takes 133 ms at 600 baud to leave, bytes before that answer
      // nothing, and the reply that follows is still taken.
      {"InstantBytesOnAPtyAreTheReply",
       [](Line& line) {
         CommLink->FBaudRate = 600;
         line.send(kByHand);
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         CommLink->FBaudRate = 9600;
         return line.rows();
       },
       {{TX, "", false}, {RX, "OK", true}, {RX, "unsolicited", false}}},
      {"InstantBytesOnAWireAreUnsolicited",
       [](Line& line) {
         commlink::setPtyHasWireTimeForTesting(true);
         CommLink->FBaudRate = 600;
         line.send(kByHand);
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         EXPECT_TRUE(testsupport::waitUntil([] { return Clock::now() >= CommLink->replyPossibleFrom(); }));
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         commlink::setPtyHasWireTimeForTesting(false);
         CommLink->FBaudRate = 9600;
         return line.rows();
       },
       {{TX, "", false}, {RX, "unsolicited", false}, {RX, "OK", true}}},
      {"UnsolicitedBytes",
       [](Line& line) {
         line.write(kTwoRegisters);
         line.drainReply(kTwoRegisters.size());
         return line.rows();
       },
       {{RX, "unsolicited", false}}},
  };
  return cases;
}

void expectRows(const std::vector<commlink::TrafficRow>& rows, const std::vector<ExpectedRow>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].direction, expected[i].direction);
    EXPECT_EQ(commlink::verdictText(rows[i]), expected[i].verdict);
    EXPECT_EQ(rows[i].responseMs.has_value(), expected[i].timed);
    EXPECT_EQ(rows[i].wireMs.has_value(), expected[i].timed);
    // The scripted controller answers at once on the pty: nothing may be taken off the
    // measured time for a wire that is not there.
    if (rows[i].responseMs) {
      EXPECT_GT(*rows[i].responseMs, 0.0);
    }
  }
}

class LineEvents : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineEvents, EachRowGetsItsVerdictAndResponseTime) {
  Line line;
  expectRows(GetParam().play(line), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Monitor, LineEvents, ::testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineEventsInARow, CountersAddUpOverTheWholeTable) {
  Line line;
  std::vector<commlink::TrafficRow> all;
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<commlink::TrafficRow> rows = c.play(line);
    expectRows(rows, c.rows);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  const commlink::TrafficCounters& counters = line.tracker.counters();
  EXPECT_EQ(counters.requests, 14u);
  // The good reply, after the cut, after a silence, in bursts, at once on a pty, after the
  // wire time.
  EXPECT_EQ(counters.good, 6u);
  EXPECT_EQ(counters.crcErrors, 1u);
  EXPECT_EQ(counters.exceptions, 1u);
  EXPECT_EQ(counters.mismatches, 2u);      // the other address, the second piece
  EXPECT_EQ(counters.shortOrPartial, 2u);  // the cut reply, the first piece
  EXPECT_EQ(counters.noReply, 3u);
  EXPECT_EQ(counters.unsolicited, 4u);
  EXPECT_EQ(counters.timed, 11u);
  double max = 0;
  double total = 0;
  for (const commlink::TrafficRow& row : all)
    if (row.responseMs) {
      max = std::max(max, *row.responseMs);
      total += *row.responseMs;
    }
  EXPECT_DOUBLE_EQ(counters.maxMs, max);
  EXPECT_DOUBLE_EQ(counters.meanMs(), total / 11);
}

struct TimingCase {
  const char* name;
  platform::BaudRate baud;
  platform::Parity parity;
  std::size_t replyBytes;
  std::chrono::microseconds after;  // from the write's return to the hand-over
  double wireMs;                    // request (8 bytes) and reply on the wire
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ResponseTiming : public ::testing::TestWithParam<TimingCase> {};

// The row and the summary carry the measured time as it is, whatever the wire would need, and
// the estimate beside it.
TEST_P(ResponseTiming, MeasuredFromTheWriteWithTheWireTimeBeside) {
  using commlink::TrafficRecord;
  const TimingCase& c = GetParam();
  const Clock::time_point start = Clock::now();
  TrafficRecord request;
  request.direction = TrafficRecord::Direction::Tx;
  request.at = start;
  request.bytes = commlink::rtu::withCrc(frameOf(kGood));
  request.baud = c.baud;
  request.parity = c.parity;
  std::vector<std::uint16_t> block((c.replyBytes - 5) / 2, 0x0101);
  TrafficRecord reply;
  reply.direction = TrafficRecord::Direction::Rx;
  reply.at = start + c.after;
  reply.bytes = commlink::rtu::withCrc(testsupport::registerReply(0x01, block));
  ASSERT_EQ(reply.bytes.size(), c.replyBytes);

  commlink::LineTracker tracker;
  tracker.feed(request);
  tracker.feed(reply);
  const std::vector<commlink::TrafficRow> rows = tracker.takeRows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows[1].responseMs && rows[1].wireMs);
  const double measured = std::chrono::duration<double, std::milli>(c.after).count();
  EXPECT_DOUBLE_EQ(*rows[1].responseMs, measured);
  EXPECT_NEAR(*rows[1].wireMs, c.wireMs, 0.001);
  EXPECT_DOUBLE_EQ(tracker.counters().lastMs, measured);
  EXPECT_DOUBLE_EQ(tracker.counters().maxMs, measured);
  EXPECT_NEAR(tracker.counters().lastWireMs, c.wireMs, 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, ResponseTiming,
    ::testing::Values(
        // A pty carries the bytes at once: the reply is in long before a UART could send it.
        TimingCase{"PtyFasterThanTheWire", 9600, platform::Parity::None, 111, 3200us, 123.959},
        // A real line at 1200 baud, even parity (11 bits a character): the time exceeds the wire.
        TimingCase{"SlowLineWithParity", 1200, platform::Parity::Even, 111, 1200ms, 1090.834},
        TimingCase{"ShortReplyAtOnce", 19200, platform::Parity::None, 7, 0us, 7.813}),
    [](const auto& info) { return std::string(info.param.name); });

// A request held for a possible cut reply: settled by the next record or after two polls,
// and its "no reply" row comes before the request that followed it.
TEST(LineTracker, ARequestHeldForACutReplyIsSettledAfterTwoPolls) {
  using commlink::TrafficRecord;
  const Clock::time_point start = Clock::now();
  const auto request = [&](std::chrono::milliseconds at) {
    TrafficRecord record;
    record.direction = TrafficRecord::Direction::Tx;
    record.at = start + at;
    record.bytes = commlink::rtu::withCrc(frameOf(kGood));
    record.baud = 9600;
    return record;
  };
  commlink::LineTracker tracker;
  tracker.feed(request(0ms));
  tracker.feed(request(100ms));
  tracker.poll(start + 110ms);
  EXPECT_EQ(tracker.takeRows().size(), 1u) << "only the first request, while a cut reply may follow";
  tracker.poll(start + 310ms);
  const std::vector<commlink::TrafficRow> rows = tracker.takeRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(commlink::verdictText(rows[0]), "no reply");
  EXPECT_EQ(rows[0].request, 1u);
  EXPECT_EQ(rows[1].direction, TX);
  EXPECT_EQ(rows[1].request, 2u);
}

// Over modbus-tcp:// the window's link sends the RTU request as an MBAP frame and shows both
// with the header apart; what the peer sends before the reply (garbage, an answer to an older
// transaction) is a row of its own, unsolicited, and the reply still answers the request.
TEST(LineOverModbusTcp, RowsShowTheHeaderApartAndStrayBytesAsUnsolicited) {
  testsupport::LoopbackListener listener;
  std::vector<std::uint8_t> request;
  std::thread peer([&] {
    const int fd = listener.accept();
    testsupport::waitUntil([&] {
      std::uint8_t buffer[64];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) request.insert(request.end(), buffer, buffer + n);
      return request.size() >= 12 || n == 0;
    });
    const std::vector<std::uint8_t> pdu = {0x03, 0x04, 0x0A, 0x0B, 0x00, 0x14};
    std::vector<std::uint8_t> out = {0x41, 0x54};
    const auto stale = commlink::mbap::frameOf({0, 0, 7, 1}, pdu);
    const auto reply = commlink::mbap::frameOf({1, 0, 7, 1}, pdu);
    out.insert(out.end(), stale.begin(), stale.end());
    out.insert(out.end(), reply.begin(), reply.end());
    (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    testsupport::waitUntil([&] { return false; }, 500ms);
    ::close(fd);
  });
  NullTarget target;
  Host host;
  CommLink = commlink::TCommTrm::Create(&target, "modbus-tcp://127.0.0.1:" + std::to_string(listener.port()), 9600,
                                        platform::Parity::None);
  ASSERT_TRUE(CommHandle);
  commlink::trafficTap().attach();
  CommLink->SendFrame(kByHand);
  ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() > 0; }));
  commlink::WMCommRxChar(host);
  commlink::LineTracker tracker;
  for (const commlink::TrafficRecord& record : commlink::trafficTap().take()) tracker.feed(record);
  const std::vector<commlink::TrafficRow> rows = tracker.takeRows();
  commlink::trafficTap().detach();
  commlink::ResetLinkStateForTesting();
  peer.join();

  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(commlink::frameHexText(rows[0]), "[00 01 00 00 00 06 01] 03 01 00 00 02");
  EXPECT_EQ(commlink::frameLength(rows[0]), 12u);
  EXPECT_EQ(commlink::verdictText(rows[1]), "unsolicited");
  EXPECT_EQ(commlink::frameHexText(rows[1]), "41 54 00 00 00 00 00 07 01 03 04 0A 0B 00 14");
  EXPECT_EQ(commlink::verdictText(rows[2]), "OK");
  EXPECT_EQ(commlink::frameHexText(rows[2]), "[00 01 00 00 00 07 01] 03 04 0A 0B 00 14");
  EXPECT_EQ(commlink::frameLength(rows[2]), 13u);
  EXPECT_EQ(rows[2].request, 1u);
  EXPECT_TRUE(rows[2].responseMs);
}

}  // namespace
