// The block decoders: register values to display texts, lamp colours and harmonic lines.
#include "protocol/decoders.h"

#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "tests/protocol/fake_main_face.h"

using namespace protocol;

namespace {

// A read response of `registers` registers, all zero until reg() or byte() puts values in;
// withCrc() gives its bytes with the CRC appended.
struct Response {
  // Sizes the frame as three header bytes plus two per register, without a CRC and zeroed by the
  // vector. Response(53) holds 109 bytes, its count byte is 106 (0x6A), and withCrc() makes it
  // 111. The count has one byte to live in, so 127 registers is the most it can state.
  explicit Response(int registers) : bytes(3 + 2 * static_cast<std::size_t>(registers)) {
    bytes[0] = 0x01;
    bytes[1] = 0x03;
    bytes[2] = static_cast<std::uint8_t>(2 * registers);
  }
  // Register k fills bytes 3 + 2k and 4 + 2k, high byte first: reg(3, 0x08F7) puts 08 in byte 9
  // and F7 in byte 10. An index past the block throws from at() instead of writing outside it.
  // Returning the object lets calls chain on a temporary.
  Response& reg(std::size_t k, std::uint16_t value) {
    bytes.at(3 + 2 * k) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(4 + 2 * k) = static_cast<std::uint8_t>(value & 0xFF);
    return *this;
  }
  // The index counts from the start of the frame, header included, not from the data. Byte 105 is
  // therefore the high byte of register 51 (3 + 2 * 51), and byte 107 that of register 52.
  Response& byte(std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return *this;
  }
  // Returns a new frame and leaves the stored bytes as they were, so a test can also use them
  // without a CRC or cut them first.
  Bytes withCrc() const { return commlink::rtu::withCrc(bytes); }
  Bytes bytes;
};

// Keyed by name, so the tests do not depend on the decoder's order; a display given twice would
// keep its last text.
std::map<std::string, std::string> displaysOf(const DecodedView& view) {
  std::map<std::string, std::string> out;
  for (const auto& d : view.displays) out[d.display] = d.text;
  return out;
}

std::map<std::string, TColor> lampsOf(const DecodedView& view) {
  std::map<std::string, TColor> out;
  for (const auto& l : view.lamps) out[l.lamp] = l.color;
  return out;
}

}  // namespace

TEST(SwapBytes, ExchangesTheBytes) {
  EXPECT_EQ(SwapBytes(0x08F7), 0xF708);
  EXPECT_EQ(SwapBytes(0x00FF), 0xFF00);
}

// A register read low byte first and passed through SwapBytes is the one register reader's
// value, for every register of a reply, and the CRC is never read as one.
TEST(SwapBytes, AgreesWithTheOneRegisterReader) {
  Response response(4);
  response.reg(0, 0x08F7).reg(1, 0x00FF).reg(2, 0xFF00).reg(3, 0x1234);
  const Bytes bytes = response.withCrc();
  ASSERT_EQ(registersIn(bytes), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    // The second byte is widened to int before the shift, so no bits are lost: 08 F7 reads as
    // 0xF708, and SwapBytes turns that back into 0x08F7.
    const auto lowByteFirst = static_cast<std::uint16_t>(bytes[3 + 2 * k] | bytes[4 + 2 * k] << 8);
    EXPECT_EQ(replyRegister(bytes, k), SwapBytes(lowByteFirst)) << "register " << k;
  }
  // The frame has 13 bytes; a fifth register would start at byte 11, where the CRC lies.
  EXPECT_EQ(replyRegister(bytes, 4), std::nullopt);
  EXPECT_EQ(replyRegister(response.bytes, 3), std::nullopt) << "without its CRC the last register is no data";
}

// The values the window's texts are made of: scales applied, the 21 steps from bytes 105 to 107,
// the energy counters signed and high word first.
TEST(BlockValues, ScaledNumbersStepsAndCounters) {
  Response basic(53);
  // The lowest bit is the lowest step: 0x87 gives steps 1, 2, 3 and 8, 0x81 gives 9 and 16, 0x11
  // gives 17 and 21.
  basic.reg(0, 971).reg(3, 2304).reg(8, 1019).byte(105, 0x87).byte(106, 0x81).byte(107, 0x11);
  const BasicValues values = readBasicBlock(basic.withCrc());
  // A Scaled holds the raw integer and its number of decimals, so it can be compared exactly,
  // without floating-point rounding.
  EXPECT_EQ(values.quantities[0], (Scaled{971, 3}));
  EXPECT_DOUBLE_EQ(values.quantities[0]->value(), 0.971);
  EXPECT_DOUBLE_EQ(values.quantities[3]->value(), 230.4);
  EXPECT_EQ(values.quantities[8]->text(), "101.9");
  ASSERT_TRUE(values.steps1to16 && values.steps17to21);
  EXPECT_EQ(values.steps.to_string(), "100011000000110000111");  // steps 1 2 3 8 9 16 17 21, 21 first

  // Cut after byte 105: no step of bytes 106 and 107 is known.
  Bytes cut(basic.bytes.begin(), basic.bytes.begin() + 106);
  // Bytes 0 to 105 remain, so the byte for steps 1 to 8 did arrive; one flag covers both bytes of
  // the pair, and it is false when byte 106 is missing.
  EXPECT_FALSE(readBasicBlock(commlink::rtu::withCrc(cut)).steps1to16);

  Response energy(16);
  // FFFF FFF6 is -10 as a signed 32-bit number, which one decimal makes -1.0; 0001 0000 is 65536,
  // hence 6553.6.
  energy.reg(0, 0xFFFF).reg(1, 0xFFF6).reg(2, 0x0001).reg(3, 0x0000);
  const auto counters = readEnergyBlock(energy.withCrc());
  EXPECT_DOUBLE_EQ(counters[0]->value(), -1.0);
  EXPECT_EQ(counters[1]->text(), "6553.6");
  EXPECT_EQ(counters[7], (Scaled{0, 1}));
  // Three registers hold counter 0 and only the high word of counter 1.
  EXPECT_EQ(readEnergyBlock(Response(3).withCrc())[1], std::nullopt) << "half a counter is none";
}

struct DisplayCase {
  const char* name;
  Bytes response;
  bool basic;  // basic block, else energy block
  std::map<std::string, std::string> expected;  // displays that must show these texts
};
// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// a dump of its bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayDecodeTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayDecodeTest, ShowsTexts) {
  const auto& c = GetParam();
  const auto shown = displaysOf(c.basic ? DecodeBasicBlock(c.response) : DecodeEnergyBlock(c.response));
  // A display the decoder left out makes at() throw, which fails the case; displays not listed in
  // the case go unchecked.
  for (const auto& [display, text] : c.expected) EXPECT_EQ(shown.at(display), text) << display;
}

// Basic values are unsigned: 0x08F7 is 2295, shown as 229.5, and 0xFFFF as a power factor is
// 65.535. Energy counters are signed pairs, down to 0x80000000, shown as -214748364.8. The display
// names rise by two in hexadecimal per counter, so register 5, the low word of counter 2, shows on
// LED_15A.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DisplayDecodeTest,
    ::testing::Values(
        DisplayCase{"VoltageAndCurrent", Response(53).reg(3, 0x08F7).reg(6, 0x0032).withCrc(), true,
                    {{"labUA", "229.5"}, {"labIA", "5.0"}, {"labUB", "0.0"}}},
        DisplayCase{"PowerFactor", Response(53).reg(0, 0x03D4).reg(2, 0xFFFF).withCrc(), true,
                    {{"labCOSA", "0.980"}, {"labCOSB", "0.000"}, {"labCOSC", "65.535"}}},
        DisplayCase{"EveryBasicDisplay",
                    Response(53).reg(1, 1).reg(4, 2).reg(5, 3).reg(7, 4).reg(8, 5).withCrc(), true,
                    {{"labCOSB", "0.001"}, {"labUB", "0.2"}, {"labUC", "0.3"}, {"labIB", "0.4"}, {"labIC", "0.5"}}},
        DisplayCase{"EnergyHighWordFirst", Response(16).reg(0, 0x0001).reg(1, 0x0000).withCrc(), false,
                    {{"LED_156", "6553.6"}}},
        DisplayCase{"EnergyNegative", Response(16).reg(2, 0xFFFF).reg(3, 0xFFF6).withCrc(), false,
                    {{"LED_158", "-1.0"}}},
        DisplayCase{"EnergyMostNegative", Response(16).reg(14, 0x8000).reg(15, 0x0000).withCrc(), false,
                    {{"LED_164", "-214748364.8"}}},
        DisplayCase{"EnergyEveryPair",
                    Response(16).reg(5, 1).reg(7, 2).reg(9, 3).reg(11, 4).reg(13, 5).withCrc(), false,
                    {{"LED_15A", "0.1"}, {"LED_15C", "0.2"}, {"LED_15E", "0.3"}, {"LED_160", "0.4"}, {"LED_162", "0.5"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LampCase {
  const char* name;
  std::uint8_t byte105, byte106, byte107, byte108;
  std::vector<int> red;  // every other step lamp is lime
};
void PrintTo(const LampCase& c, std::ostream* os) { *os << c.name; }

class StepLampTest : public ::testing::TestWithParam<LampCase> {};

// Step n is bit (n - 1) % 8 of byte 105 + (n - 1) / 8, so step 17 is bit 0 of byte 107.
TEST_P(StepLampTest, ColoursFromTheBytesAsReceived) {
  const auto& c = GetParam();
  const auto lamps = lampsOf(DecodeBasicBlock(
      Response(53).byte(105, c.byte105).byte(106, c.byte106).byte(107, c.byte107).byte(108, c.byte108).withCrc()));
  ASSERT_EQ(lamps.size(), 21u);
  for (int n = 1; n <= 21; ++n) {
    const bool red = std::find(c.red.begin(), c.red.end(), n) != c.red.end();
    EXPECT_EQ(lamps.at("shape" + std::to_string(n)), red ? clRed : clLime) << "step " << n;
  }
}

// 0x1F sets the five bits of steps 17 to 21. 0xE0 sets the three bits above them, which, like byte
// 108, must neither colour a lamp nor add one.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepLampTest,
    ::testing::Values(LampCase{"FirstLastOfWordAndHighSteps", 0x01, 0x80, 0x1F, 0x00, {1, 16, 17, 18, 19, 20, 21}},
                      LampCase{"UnusedBitsIgnored", 0x00, 0x00, 0xE0, 0xFF, {}},
                      LampCase{"LowByteIsStepsNineToSixteen", 0x00, 0x01, 0x00, 0x00, {9}},
                      LampCase{"HighByteIsStepsOneToEight", 0x80, 0x00, 0x00, 0x00, {8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeDOStates, BitsZeroToThree) {
  // The states are in byte 3: 0x05 is binary 0101, so outputs 1 and 3 are red. A clear bit gives
  // clGreen here, not the clLime of the step lamps.
  const auto lamps = lampsOf(DecodeDOStates({0x01, 0x01, 0x01, 0x05, 0x91, 0x8B}));
  EXPECT_EQ(lamps, (std::map<std::string, TColor>{
                       {"Shape_DO1", clRed}, {"Shape_DO2", clGreen}, {"Shape_DO3", clRed}, {"Shape_DO4", clGreen}}));
  // Bits 4 to 7 belong to no output.
  EXPECT_EQ(lampsOf(DecodeDOStates({0x01, 0x01, 0x01, 0xF0, 0x00, 0x00})),
            (std::map<std::string, TColor>{
                {"Shape_DO1", clGreen}, {"Shape_DO2", clGreen}, {"Shape_DO3", clGreen}, {"Shape_DO4", clGreen}}));
}

TEST(DecodeHarmonics, ThirtyLinesEachTime) {
  const Bytes response = Response(30).reg(0, 0x0032).reg(1, 0x0019).reg(29, 0x0100).withCrc();
  testsupport::FakeMainFace face;
  applyDecodedView(face, DecodeHarmonics(response, "hwlist_b"));
  // Applied a second time on purpose: the lines must replace the earlier ones, or the list would
  // grow to 60.
  applyDecodedView(face, DecodeHarmonics(response, "hwlist_b"));
  const auto& lines = face.lists.at("hwlist_b");
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "总：5.0");
  // Register 0 is the total and register k the harmonic of order k + 1, each with one decimal:
  // 0x0019 is 25, shown as 2.5.
  EXPECT_EQ(lines[1], "2：2.5");
  EXPECT_EQ(lines[2], "3：0.0");
  EXPECT_EQ(lines[29], "30：25.6");
  EXPECT_EQ(face.lists.size(), 1u);
}

// A reply shorter than its block: only what lies between byte 3 and the CRC is decoded.
struct ShortCase {
  const char* name;
  Bytes response;
  int kind;  // 0 basic, 1 energy, 2 harmonics, 3 digital outputs
  std::size_t displays, lamps, lines;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortResponseTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortResponseTest, DecodesOnlyWhatWasReceived) {
  const auto& c = GetParam();
  DecodedView view;
  switch (c.kind) {
    case 0: view = DecodeBasicBlock(c.response); break;
    case 1: view = DecodeEnergyBlock(c.response); break;
    case 2: view = DecodeHarmonics(c.response, "hwlist_a"); break;
    default: view = DecodeDOStates(c.response); break;
  }
  EXPECT_EQ(view.displays.size(), c.displays);
  EXPECT_EQ(view.lamps.size(), c.lamps);
  EXPECT_EQ(view.list ? view.list->lines.size() : 0u, c.lines);
  // An empty list would also count as zero lines above, so its absence is checked separately.
  if (c.lines == 0) {
    EXPECT_FALSE(view.list.has_value());
  }
}

// Energy displays need two registers each, so three registers give one display, and 36 still give
// no more than eight. With 52 registers the basic block ends at byte 106: nine displays and 16
// lamps, while steps 17 to 21 need register 52. In DOWithoutData byte 3 is already the CRC's 0x51
// and must not be read as output states.
INSTANTIATE_TEST_SUITE_P(
    Truncated, ShortResponseTest,
    ::testing::Values(
        ShortCase{"OneRegisterParameterRead", Response(1).reg(0, 5).withCrc(), 1, 0, 0, 0},
        ShortCase{"ThreeRegisterParameterRead", Response(3).withCrc(), 1, 1, 0, 0},
        ShortCase{"FourRegisterParameterRead", Response(4).withCrc(), 1, 2, 0, 0},
        ShortCase{"BasicPageSingleRead", Response(36).withCrc(), 1, 8, 0, 0},
        ShortCase{"EnergyOddByteShort", Bytes{0x01, 0x03, 0x20, 0x00, 0x01, 0x00, 0xAA, 0xBB}, 1, 0, 0, 0},
        ShortCase{"BasicFourRegisters", Response(4).withCrc(), 0, 4, 0, 0},
        ShortCase{"BasicUpToFirstStepWord", Response(52).withCrc(), 0, 9, 16, 0},
        ShortCase{"BasicWhole", Response(53).withCrc(), 0, 9, 21, 0},
        ShortCase{"BasicHeaderOnly", Bytes{0x01, 0x03, 0x6A}, 0, 0, 0, 0},
        ShortCase{"BasicTwoBytes", Bytes{0x01, 0x03}, 0, 0, 0, 0},
        ShortCase{"HarmonicsFive", Response(5).withCrc(), 2, 0, 0, 5},
        ShortCase{"HarmonicsNone", Response(0).withCrc(), 2, 0, 0, 0},
        ShortCase{"DOWithoutData", Bytes{0x01, 0x01, 0x00, 0x51, 0x88}, 3, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyDecodedView, MissingLampStopsAtIt) {
  testsupport::FakeMainFace face;
  face.lamps.erase("Shape5");
  // 0xFF turns steps 1 to 8 red, so each lamp around the missing one shows whether it was reached.
  const Bytes response = Response(53).reg(3, 0x08F7).byte(105, 0xFF).withCrc();
  EXPECT_THROW(applyDecodedView(face, DecodeBasicBlock(response)), LampNotFound);
  EXPECT_EQ(face.displays.at("labUA"), "229.5");
  // Nothing is rolled back: the voltage and the lamps before step 5 keep their new state, while
  // lamp 6, also due to turn red, is still lime. The decoder's names begin with a small "shape",
  // the face's with "Shape", so applying a view has to bridge the two spellings.
  EXPECT_EQ(face.lamps.at("Shape4"), clRed);
  EXPECT_EQ(face.lamps.at("Shape6"), clLime);
}
