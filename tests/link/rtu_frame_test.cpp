// The RTU frame module against frames written out byte for byte, CRC included, as published
// in Modbus examples and as captured from mbpoll, so that the CRC is never checked only
// against itself.
#include "link/rtu_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace commlink::rtu;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the RTU framing functions one by one, without shared state, mostly through tables of hex
// text that become bytes here. Two digits are read at every third character, so bytes must be
// separated by exactly one character, and empty text gives no bytes. In the reply tables requests
// stand without their CRC, while a whole reply includes it. The tables go from the CRC itself to
// the length a partial reply announces, then to whether its start fits the request, and then to
// the verdict on what arrived; write echoes and line timing follow.
Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) bytes.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

struct WorkedFrame {
  const char* name;
  const char* frame;  // CRC included, low byte first
};
// gtest finds this overload through the argument's namespace and names the row in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const WorkedFrame& row, std::ostream* os) { *os << row.name; }

const WorkedFrame kWorkedFrames[] = {
    {"MeasurementRequest", "01 03 01 00 00 35 84 21"},
    {"ReadHoldingExampleRequest", "11 03 00 6B 00 03 76 87"},
    {"ReadHoldingExampleReply", "11 03 06 AE 41 56 52 43 40 49 AD"},
    {"ReadTenRegisters", "01 03 00 00 00 0A C5 CD"},
    {"WriteSingleCoilOn", "01 05 00 00 FF 00 8C 3A"},
    {"WriteSingleRegister", "01 06 00 01 00 03 98 0B"},
    {"ExceptionIllegalAddress", "01 83 02 C0 F1"},
    {"ReadCoilsRequest", "01 01 00 00 00 04 3D C9"},
    {"ReadInputsRequest", "01 02 00 00 00 04 79 C9"},
};

class WorkedFrameTest : public ::testing::TestWithParam<WorkedFrame> {};

TEST_P(WorkedFrameTest, CrcAppendedAndChecked) {
  const Bytes whole = hex(GetParam().frame);
  // Cuts off the two CRC bytes, so every row needs at least those two.
  const Bytes body(whole.begin(), whole.end() - 2);
  EXPECT_EQ(withCrc(body), whole);
  EXPECT_TRUE(crcHolds(whole));
  // Runs over the CRC bytes too: a damaged checksum must fail just as damaged data does. A CRC-16
  // detects every single-bit error, so no position may pass.
  for (std::size_t i = 0; i < whole.size(); ++i) {
    Bytes flipped = whole;
    flipped[i] ^= 0x01;
    EXPECT_FALSE(crcHolds(flipped)) << "bit flipped in byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Published, WorkedFrameTest, ::testing::ValuesIn(kWorkedFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtuFrame, CrcOfNothingAndTooShortFrames) {
  // With no bytes to work in, the register keeps its starting value.
  EXPECT_EQ(crc16({}), 0xFFFF);
  EXPECT_FALSE(crcHolds(Bytes{}));
  EXPECT_FALSE(crcHolds(hex("FF FF")));  // the CRC of nothing, but no frame before it
}

// The second argument is a byte offset, not a register number. At 2 the bytes FF FF FF FE make -2,
// and at 6 the bytes 00 01 86 A0 make 0x000186A0, which is 100000.
TEST(RtuFrame, WordsHighByteFirst) {
  const Bytes bytes = hex("03 CB FF FF FF FE 00 01 86 A0");
  EXPECT_EQ(registerWord(bytes, 0), 0x03CB);
  EXPECT_EQ(signedPairHighWordFirst(bytes, 2), -2);
  EXPECT_EQ(signedPairHighWordFirst(bytes, 6), 100000);
}

struct LengthCase {
  const char* name;
  const char* request;
  const char* reply;  // the bytes so far
  // Length of the whole reply with its CRC, or nullopt while the bytes do not tell it.
  std::optional<std::size_t> expected;
  // Needs a matching CRC as well as the full length: ReadWholeBadCrc has all 11 bytes and is still
  // not complete.
  bool complete;
};
void PrintTo(const LengthCase& row, std::ostream* os) { *os << row.name; }

class ReplyLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReplyLengthTest, KnownAsSoonAsTheBytesTell) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(expectedReplyLength(hex(c.request), hex(c.reply)), c.expected);
  EXPECT_EQ(replyComplete(hex(c.request), hex(c.reply)), c.complete);
}

// A read reply tells its length in the third byte: 06 gives 3 + 6 + 2 = 11. Write replies are 8
// bytes and exceptions 5, known from the function byte on. The address plays no part here:
// ReadByByteCount asks 01, is answered by 11 and still gets 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Functions, ReplyLengthTest,
    ::testing::Values(
        LengthCase{"NothingYet", "01 03 01 00 00 35", "", std::nullopt, false},
        LengthCase{"AddressOnly", "01 03 01 00 00 35", "01", std::nullopt, false},
        LengthCase{"ReadWithoutByteCount", "01 03 01 00 00 35", "01 03", std::nullopt, false},
        LengthCase{"ReadByByteCount", "01 03 00 6B 00 03", "11 03 06 AE", std::size_t{11}, false},
        LengthCase{"ReadWhole", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52 43 40 49 AD", std::size_t{11}, true},
        LengthCase{"ReadWholeBadCrc", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52 43 40 49 AE", std::size_t{11}, false},
        LengthCase{"Coils", "01 01 00 00 00 04", "01 01 01 00 51 88", std::size_t{6}, true},
        LengthCase{"Inputs", "01 02 00 00 00 04", "01 02 01 05 61 8B", std::size_t{6}, true},
        LengthCase{"WriteCoilEcho", "01 05 00 00 FF 00", "01 05 00 00 FF 00 8C 3A", std::size_t{8}, true},
        LengthCase{"WriteRegisterEcho", "01 06 00 01 00 03", "01 06", std::size_t{8}, false},
        LengthCase{"WriteMultiple", "01 10 01 05 00 02 04 00 00 00 DC", "01 10 01 05 00 02 50 35", std::size_t{8}, true},
        LengthCase{"Exception", "01 03 99 00 00 01", "01 83 02 C0 F1", std::size_t{5}, true},
        LengthCase{"OtherFunction", "01 03 01 00 00 35", "01 04 02", std::nullopt, false},
        LengthCase{"UnknownFunction", "01 2B 0E 01 00", "01 2B 0E", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The rest is owed only to a start that the request makes valid: its address, its function or
// exception, its byte count, its echo.
struct StartCase {
  const char* name;
  const char* request;
  const char* reply;  // the bytes so far
  // Counts the whole reply and not what is still to come. Nullopt covers both a start too short to
  // judge and one that does not fit the request.
  std::optional<std::size_t> owed;
};
void PrintTo(const StartCase& row, std::ostream* os) { *os << row.name; }

class ValidStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ValidStartTest, TellsTheLengthOfAValidStartOnly) {
  const StartCase& c = GetParam();
  EXPECT_EQ(validStartLength(hex(c.request), hex(c.reply)), c.owed);
}

// The request fixes the byte count: 0x35 is 53 registers, so 106 data bytes or 6A, and 3 + 106 + 2
// = 111; a count of 10 is turned down. Four coils fit in one byte, so 02 is refused. An exception
// is the function with its top bit set, 83 for 03, and two bytes settle its length. Write echoes
// are compared as far as they have come.
INSTANTIATE_TEST_SUITE_P(
    Starts, ValidStartTest,
    ::testing::Values(
        StartCase{"Read", "01 03 01 00 00 35", "01 03 6A 00 01", std::size_t{111}},
        StartCase{"ReadNotYetTold", "01 03 01 00 00 35", "01 03", std::nullopt},
        StartCase{"ReadFromAnotherAddress", "01 03 01 00 00 35", "02 03 6A", std::nullopt},
        StartCase{"ReadOfAnotherByteCount", "01 03 01 00 00 35", "01 03 10", std::nullopt},
        StartCase{"Coils", "01 01 00 00 00 04", "01 01 01", std::size_t{6}},
        StartCase{"CoilsOfAnotherByteCount", "01 01 00 00 00 04", "01 01 02", std::nullopt},
        StartCase{"Exception", "01 03 01 00 00 35", "01 83", std::size_t{5}},
        StartCase{"ExceptionFromAnotherAddress", "01 03 01 00 00 35", "07 83 02", std::nullopt},
        StartCase{"WriteEchoSoFar", "01 06 00 01 00 03", "01 06 00 01", std::size_t{8}},
        StartCase{"WriteEchoOfAnotherRegister", "01 06 00 01 00 03", "01 06 00 02", std::nullopt},
        StartCase{"WriteMultipleEcho", "01 10 01 05 00 02 04 00 00 00 DC", "01 10 01 05 00 02 50", std::size_t{8}},
        StartCase{"WriteMultipleOfAnotherCount", "01 10 01 05 00 02 04 00 00 00 DC", "01 10 01 05 00 03", std::nullopt},
        StartCase{"OtherFunction", "01 03 01 00 00 35", "01 04 02", std::nullopt},
        StartCase{"NothingAsked", "", "01 03 02", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct VerdictCase {
  const char* name;
  const char* request;
  const char* reply;
  Verdict verdict;
  // Zero unless the verdict is Exception. In ExceptionBadCrc the code 02 is in the reply but is
  // not reported, because the CRC failed.
  std::uint8_t exceptionCode;
};
void PrintTo(const VerdictCase& row, std::ostream* os) { *os << row.name; }

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The order shows where a reply has two faults. A foreign address wins over a bad CRC, a reply
// shorter than its byte count is Short and not CrcError, and an exception counts only once its CRC
// holds.
TEST_P(VerdictTest, JudgedInTheWindowsOrder) {
  const VerdictCase& c = GetParam();
  const ReplyCheck check = checkReply(hex(c.request), hex(c.reply));
  EXPECT_EQ(check.verdict, c.verdict) << verdictName(check.verdict);
  EXPECT_EQ(check.exceptionCode, c.exceptionCode);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VerdictTest,
    ::testing::Values(
        VerdictCase{"Ok", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52 43 40 49 AD", Verdict::Ok, 0},
        VerdictCase{"OneByte", "01 03 01 00 00 35", "01", Verdict::Short, 0},
        VerdictCase{"OtherAddress", "01 03 01 00 00 35", "02 03 02 00 00 FC 44", Verdict::AddressMismatch, 0},
        VerdictCase{"OtherAddressBeforeCrc", "01 03 01 00 00 35", "02 03 02 00 00 00 00", Verdict::AddressMismatch, 0},
        VerdictCase{"OtherFunction", "01 03 01 00 00 35", "01 04 02 00 00 B9 30", Verdict::FunctionMismatch, 0},
        VerdictCase{"Exception02", "01 03 99 00 00 01", "01 83 02 C0 F1", Verdict::Exception, 2},
        VerdictCase{"ExceptionBadCrc", "01 03 99 00 00 01", "01 83 02 C0 F2", Verdict::CrcError, 0},
        VerdictCase{"ExceptionCut", "01 03 99 00 00 01", "01 83 02", Verdict::Short, 0},
        VerdictCase{"CutByCount", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52", Verdict::Short, 0},
        VerdictCase{"BadCrc", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52 43 40 49 AE", Verdict::CrcError, 0},
        VerdictCase{"EchoOk", "01 05 00 00 FF 00", "01 05 00 00 FF 00 8C 3A", Verdict::Ok, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtuFrame, WriteEchoes) {
  EXPECT_TRUE(echoesWrite(hex("01 05 00 00 FF 00"), hex("01 05 00 00 FF 00 8C 3A")));
  // A multiple write is answered with address, function, start and count only, so the byte count
  // and data after the first six request bytes are not expected back.
  EXPECT_TRUE(echoesWrite(hex("01 10 01 05 00 02 04 00 00 00 DC"), hex("01 10 01 05 00 02 50 35")));
  // The reply confirms one register where two were written.
  EXPECT_FALSE(echoesWrite(hex("01 10 01 05 00 02 04 00 00 00 DC"), hex("01 10 01 05 00 01 10 34")));
  EXPECT_FALSE(echoesWrite(hex("01 05 00 00 FF 00"), hex("02 05 00 00 FF 00")));
  EXPECT_FALSE(echoesWrite(hex("01 05 00 00 FF 00"), hex("01 05 00 00")));
}

TEST(RtuFrame, ExceptionNames) {
  EXPECT_STREQ(exceptionName(0x02), "illegal data address");
  EXPECT_STREQ(exceptionName(0x0B), "gateway target device failed to respond");
  // A code without a name gives an empty string and not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(exceptionName(0x07), "");
}

struct TimingCase {
  const char* name;
  std::int32_t baud;
  // Parity makes a character 11 bits long instead of 10.
  bool parity;
  long long character;  // µs
  long long gap;        // µs
};
void PrintTo(const TimingCase& row, std::ostream* os) { *os << row.name; }

class LineTimingTest : public ::testing::TestWithParam<TimingCase> {};

// Both times are rounded up to whole microseconds. At 9600 baud 10 bits take 1041.7, given as
// 1042. The gap is 3.5 times the exact value, 3645.8 and so 3646; taken from the rounded 1042 it
// would be 3647.
TEST_P(LineTimingTest, CharacterTimeAndGap) {
  const TimingCase& c = GetParam();
  EXPECT_EQ(characterTime(c.baud, c.parity).count(), c.character);
  EXPECT_EQ(interFrameGap(c.baud, c.parity).count(), c.gap);
}

// 3.5 character times up to 19200 baud, a fixed 1.75 ms above.
INSTANTIATE_TEST_SUITE_P(
    Rates, LineTimingTest,
    ::testing::Values(TimingCase{"Baud1200", 1200, false, 8334, 29167}, TimingCase{"Baud9600", 9600, false, 1042, 3646},
                      TimingCase{"Baud9600WithParity", 9600, true, 1146, 4011},
                      TimingCase{"Baud19200", 19200, false, 521, 1823},
                      TimingCase{"Baud19200WithParity", 19200, true, 573, 2006},
                      TimingCase{"Baud38400Fixed", 38400, false, 261, 1750},
                      TimingCase{"Baud115200Fixed", 115200, true, 96, 1750}),
    [](const auto& info) { return std::string(info.param.name); });

// 111 characters of 10 bits at 9600 baud take exactly 115625 µs. Multiplying the rounded character
// time would give 115662, so rounding must wait until the total. A rate of 0 yields no gap instead
// of a division by zero.
TEST(RtuFrame, WireTimeAndNoRate) {
  EXPECT_EQ(wireTime(111, 9600, false).count(), 115625);
  EXPECT_EQ(interFrameGap(0, false).count(), 0);
}

}  // namespace
