// Malformed and foreign requests written as raw bytes on the simulator's pty: reply or silence.
#include <gtest/gtest.h>

#include "tests/sim/sim_harness.h"

namespace {

using namespace simtest;

struct RawCase {
  const char* name;
  std::string request;  // frame text; the CRC is appended unless crcIncluded
  bool crcIncluded;
  std::string reply;    // frame text without CRC; empty for silence
  int displayIntervalAfter;  // 0x0112 as a read after the request finds it
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

std::string overlongWrite() {
  // 124 registers: 257 bytes with the CRC, one more than an RTU frame may hold.
  std::string text = "01 10 01 05 00 7C F8";
  for (int i = 0; i < 248; ++i) text += " 00";
  return text;
}

// clang-format off
const RawCase kCases[] = {
  {"ValidReadIsAnswered",            "01 03 01 12 00 01", false, "01 03 02 00 05", 5},
  {"WrongCrcGetsSilence",            "01 03 01 00 00 35 84 20", true, "", 5},
  {"OtherAddressGetsSilence",        "02 03 01 00 00 01", false, "", 5},
  {"BroadcastSingleWriteIsCarriedOut",   "00 06 01 12 00 07", false, "", 7},
  {"BroadcastMultipleWriteIsCarriedOut", "00 10 01 12 00 01 02 00 09", false, "", 9},
  {"BroadcastReadGetsSilence",       "00 03 01 00 00 01", false, "", 5},
  {"ReadInputRegistersIsUnsupported", "01 04 01 00 00 01", false, "01 84 01", 5},
  {"WriteMultipleCoilsIsUnsupported", "01 0F 00 00 00 02 01 03", false, "01 8F 01", 5},
  {"AddressOutsideTheMap",           "01 03 00 00 00 01", false, "01 83 02", 5},
  {"AddressBetweenBlocks",           "01 03 01 54 00 01", false, "01 83 02", 5},
  {"ReadCrossingMeasurementEnd",     "01 03 01 00 00 36", false, "01 83 02", 5},
  {"ReadCrossingConfigurationEnd",   "01 03 01 15 00 03", false, "01 83 02", 5},
  {"RegisterQuantityZero",           "01 03 01 00 00 00", false, "01 83 03", 5},
  {"RegisterQuantity126",            "01 03 01 00 00 7E", false, "01 83 03", 5},
  {"CoilQuantity2001",               "01 01 00 00 07 D1", false, "01 81 03", 5},
  {"CoilsPastDO4",                   "01 01 00 00 00 05", false, "01 81 02", 5},
  {"InputsPastDI4",                  "01 02 00 03 00 02", false, "01 82 02", 5},
  {"CoilValueNeitherOnNorOff",       "01 05 00 00 12 34", false, "01 85 03", 5},
  {"CoilWritePastDO4",               "01 05 00 04 FF 00", false, "01 85 02", 5},
  {"ByteCountDisagreesWithQuantity", "01 10 01 12 00 01 04 00 07 00 00", false, "01 90 03", 5},
  {"WriteQuantity124",               "01 10 01 05 00 7C 02 00 00", false, "01 90 03", 5},
  {"WriteToMeasurement",             "01 06 01 00 00 01", false, "01 86 02", 5},
  {"NonZeroIntoEnergyCounters",      "01 10 01 56 00 02 04 00 00 00 01", false, "01 90 03", 5},
  {"TruncatedRead",                  "01 03 01 00", false, "01 83 03", 5},
  {"StrayByteGetsSilence",           "FF", true, "", 5},
  {"OverlongFrameGetsSilence",       overlongWrite(), false, "", 5},
};
// clang-format on

class RawRequest : public ::testing::TestWithParam<RawCase> {};

// A silence cannot be waited for; the simulator's log says when it has dealt with the
// request, and a second request then shows whether anything came before its own reply.
TEST_P(RawRequest, GetsItsReplyOrSilence) {
  const RawCase& c = GetParam();
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  auto request = c.crcIncluded ? bytesOf(c.request) : withCrc(c.request);
  master.send(request);
  std::vector<std::uint8_t> head(request.begin(), request.begin() + std::min<std::size_t>(6, request.size()));
  ASSERT_TRUE(waitForLine(sim.log(), "RX " + textOf(head))) << "the simulator never logged the request";

  master.send(withCrc("01 03 01 12 00 01"));
  std::vector<std::uint8_t> expected;
  if (!c.reply.empty()) expected = withCrc(c.reply);
  char probeReply[32];
  std::snprintf(probeReply, sizeof probeReply, "01 03 02 00 %02X", c.displayIntervalAfter);
  auto probe = withCrc(probeReply);
  expected.insert(expected.end(), probe.begin(), probe.end());

  EXPECT_EQ(textOf(master.receive(expected.size())), textOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, RawRequest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
