// The one reply judge as each of its readers sees the same frame: the plain verdict, the
// window's (its kept ways as options), the traffic monitor's label and the reader's exit status.
#include <gtest/gtest.h>

#include "cli/bus.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "link/traffic_lines.h"
#include "protocol/responses.h"

namespace {

namespace rtu = commlink::rtu;
using rtu::Verdict;
using Bytes = std::vector<std::uint8_t>;

Bytes hex(const char* text) { return commlink::ParseFrameText(text); }
Bytes crc(const char* text) { return rtu::withCrc(hex(text)); }
Bytes flipped(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

struct JudgeCase {
  const char* name;
  Bytes request;  // without its CRC, as the window keeps it
  Bytes reply;    // as received
  Verdict verdict;  // of the request as on the wire
  Verdict window;   // of the request as the window keeps it
  const char* monitor;
  int exitStatus;
  const char* readerKey;
};
void PrintTo(const JudgeCase& row, std::ostream* os) { *os << row.name; }

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

// What the monitor's table says of the reply to the request, fed as the tap records them.
std::string monitorLabel(const Bytes& request, const Bytes& reply) {
  commlink::LineTracker tracker;
  commlink::TrafficRecord tx;
  tx.direction = commlink::TrafficRecord::Direction::Tx;
  tx.at = std::chrono::steady_clock::now();
  tx.bytes = rtu::withCrc(request);
  tx.baud = 9600;
  tracker.feed(tx);
  commlink::TrafficRecord rx;
  rx.direction = commlink::TrafficRecord::Direction::Rx;
  rx.at = tx.at + std::chrono::milliseconds(50);
  rx.bytes = reply;
  tracker.feed(rx);
  for (const commlink::TrafficRow& row : tracker.takeRows())
    if (row.direction == commlink::TrafficRecord::Direction::Rx) return commlink::verdictText(row);
  return "(no row)";
}

TEST_P(JudgeTest, EveryReaderOfTheVerdictAgrees) {
  const JudgeCase& c = GetParam();
  // The reader and the monitor judge the request as it went on the wire, CRC included.
  const rtu::ReplyCheck plain = rtu::checkReply(rtu::withCrc(c.request), c.reply);
  EXPECT_EQ(plain.verdict, c.verdict) << rtu::verdictName(plain.verdict);
  const Verdict window = rtu::checkReply(c.request, c.reply, protocol::WindowJudging).verdict;
  EXPECT_EQ(window, c.window) << rtu::verdictName(window);

  EXPECT_EQ(monitorLabel(c.request, c.reply), c.monitor);
  const cli::Failure failure = cli::failureFor(plain.verdict);
  EXPECT_EQ(cli::exitStatusFor(failure), c.exitStatus);
  EXPECT_STREQ(cli::failureKey(failure), c.readerKey);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, JudgeTest,
    ::testing::Values(
        JudgeCase{"Ok", hex("11 03 00 6B 00 03"), crc("11 03 06 AE 41 56 52 43 40"), Verdict::Ok, Verdict::Ok, "OK", 0,
                  "none"},
        // 16 registers asked, 4 answered with a good CRC: short for all but the window, which
        // decodes what came.
        JudgeCase{"FewerRegistersThanAsked", hex("01 03 01 00 00 10"), crc("01 03 08 00 01 00 02 00 03 00 04"),
                  Verdict::Short, Verdict::Ok, "short", 5, "short_reply"},
        JudgeCase{"MoreRegistersThanAsked", hex("01 03 01 00 00 01"), crc("01 03 04 00 01 00 02"), Verdict::Short,
                  Verdict::Ok, "short", 5, "short_reply"},
        JudgeCase{"CoilsByTheByte", hex("01 01 00 00 00 0A"), crc("01 01 02 FF 03"), Verdict::Ok, Verdict::Ok, "OK", 0,
                  "none"},
        JudgeCase{"CoilsOneByteShort", hex("01 01 00 00 00 0A"), crc("01 01 01 FF"), Verdict::Short, Verdict::Ok,
                  "short", 5, "short_reply"},
        // Fewer bytes than the reply's own count, no CRC at the end.
        JudgeCase{"CutShort", hex("11 03 00 6B 00 03"), hex("11 03 06 AE 41 56 52"), Verdict::Short, Verdict::CrcError,
                  "short", 5, "short_reply"},
        // Fewer bytes than its count, and a CRC that holds over them.
        JudgeCase{"CutShortWithAGoodCrc", hex("11 03 00 6B 00 03"), crc("11 03 06 AE 41"), Verdict::Short, Verdict::Ok,
                  "short", 5, "short_reply"},
        JudgeCase{"OneByteReply", hex("01 03 01 00 00 35"), hex("01"), Verdict::Short, Verdict::Short, "short", 5,
                  "short_reply"},
        JudgeCase{"OtherAddress", hex("01 03 01 00 00 35"), crc("02 03 02 00 00"), Verdict::AddressMismatch,
                  Verdict::AddressMismatch, "address mismatch", 6, "address_mismatch"},
        JudgeCase{"OtherFunction", hex("01 03 01 00 00 35"), crc("01 04 02 00 00"), Verdict::FunctionMismatch,
                  Verdict::FunctionMismatch, "function mismatch", 6, "function_mismatch"},
        JudgeCase{"Exception", hex("01 03 99 00 00 01"), crc("01 83 02"), Verdict::Exception, Verdict::Exception,
                  "exception 02 illegal data address", 7, "exception"},
        // The window names an exception by its function bytes whatever its CRC.
        JudgeCase{"ExceptionWithABadCrc", hex("01 03 99 00 00 01"), flipped(crc("01 83 02")), Verdict::CrcError,
                  Verdict::Exception, "CRC error", 5, "crc_error"},
        JudgeCase{"BadCrc", hex("11 03 00 6B 00 03"), flipped(crc("11 03 06 AE 41 56 52 43 40")), Verdict::CrcError,
                  Verdict::CrcError, "CRC error", 5, "crc_error"},
        JudgeCase{"WriteEchoed", hex("01 05 00 00 FF 00"), crc("01 05 00 00 FF 00"), Verdict::Ok, Verdict::Ok, "OK", 0,
                  "none"},
        // The window leaves the echo to its status line ("写入未确认").
        JudgeCase{"WriteEchoOfAnotherCoil", hex("01 05 00 00 FF 00"), crc("01 05 00 01 FF 00"),
                  Verdict::EchoMismatch, Verdict::Ok, "echo mismatch", 6, "echo_mismatch"},
        JudgeCase{"RegistersWriteEchoed", hex("01 10 01 05 00 02 04 00 00 00 DC"), crc("01 10 01 05 00 02"),
                  Verdict::Ok, Verdict::Ok, "OK", 0, "none"},
        // A request of one byte: the window judges its address alone and says nothing else;
        // on the wire its CRC makes the second byte, which no reply's function matches.
        JudgeCase{"OneByteRequestSameAddress", hex("01"), crc("01 03 02 00 00"), Verdict::FunctionMismatch,
                  Verdict::Short, "function mismatch", 6, "function_mismatch"},
        JudgeCase{"OneByteRequestOtherAddress", hex("01"), crc("02 03 02 00 00"), Verdict::AddressMismatch,
                  Verdict::AddressMismatch, "address mismatch", 6, "address_mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
