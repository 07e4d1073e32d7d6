// ProcessResponse: the checks against the last request, their messages, and the dispatch.
#include "protocol/responses.h"

#include <gtest/gtest.h>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/text_format.h"
#include "tests/protocol/fake_main_face.h"

using namespace protocol;
using testsupport::FakeMainFace;

namespace {

// Parses the hex text into bytes, appends the CRC and formats the frame as text again, so a case
// need write only address, function and data.
std::string withCrc(const std::string& text) {
  return commlink::FormatFrameText(commlink::rtu::withCrc(commlink::ParseFrameText(text)));
}

// A read answer of `registers` registers, each holding 0x0100 + k, for function 03 from `address`.
std::string readAnswer(const std::string& address, int registers) {
  // The byte count is a single byte, two per register, so `registers` must stay at 127 or below:
  // 30 registers give 3C, 36 give 48.
  std::string text = address + " 03 " + commlink::FormatHexByte(static_cast<std::uint8_t>(2 * registers));
  // A register's value tells its place in the answer: register 29 holds 0x011D, which is 285.
  for (int k = 0; k < registers; ++k) text += " 01 " + commlink::FormatHexByte(static_cast<std::uint8_t>(k));
  return withCrc(text);
}

// A whole measurement block: 6A is 106 bytes, the 53 registers that Cyclic asks for. Register 3
// holds 0x08F7 = 2295, shown as 229.5 on labUA, and the others are zero.
std::string basicAnswer(const std::string& address = "01") {
  std::string text = address + " 03 6A";
  for (int k = 0; k < 53; ++k) text += k == 3 ? " 08 F7" : " 00 00";
  return withCrc(text);
}

// Swaps the last hex digit for a different one that is still hex, so the text parses and the frame
// fails at the CRC check, not earlier. `text` must not be empty, since back() needs a character.
std::string corruptLastByte(std::string text) {
  text.back() = text.back() == '0' ? '1' : '0';
  return text;
}

// The one part of the face a case expects to change. The test looks at a single telltale display,
// lamp or entry for each part.
enum class Shown { Nothing, BasicBlock, EnergyBlock, DOLamps, DILamps, Entry, BasicPage, List };

// One exchange and all it should leave on the face. Requests are written without their CRC,
// responses with it. `list` and `statuses` have defaults, so a row that expects neither can end
// after `shown`.
struct ResponseCase {
  const char* name;
  std::string request;
  std::string response;
  // It becomes true even when a check then fails, as in OtherAddress or OneByte; it stays unset
  // for text with no readable byte or with a token that is not hex.
  std::optional<bool> commstat;  // unset: Commstat not touched
  // The checks run in the order address, function, CRC, and the first to fail gives the message.
  // The two bytes in an address or function message are the expected one and the received one: "01
  // 02" means 01 was asked and 02 answered.
  std::vector<std::string> messages;
  Shown shown;
  const char* list = nullptr;
  std::vector<std::string> statuses = {};  // the engineering window's status line, in order
};
// GoogleTest finds this overload by argument-dependent lookup, so a failure prints the row's name
// and not a dump of its fields.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class ProcessResponseTest : public ::testing::TestWithParam<ResponseCase> {};

// Judges one exchange on a face of its own, so no row depends on what an earlier one left behind.
// Each telltale is compared both ways: it must change for its own kind and stay as it was for the
// others, which also catches a reply sent to the wrong decoder.
TEST_P(ProcessResponseTest, JudgesAndDispatches) {
  const auto& c = GetParam();
  FakeMainFace face;
  ProcessResponse(face, c.request, c.response);

  // Both sides can be unset, so a Commstat that was never touched is told apart from one set to
  // false.
  EXPECT_EQ(face.commstat, c.commstat);
  EXPECT_EQ(face.box.texts, c.messages);
  // Every message of a reply's checks is about the line: the window keeps one box for them.
  EXPECT_EQ(face.box.lineErrors, c.messages);
  EXPECT_EQ(face.displays.count("labUA") == 1, c.shown == Shown::BasicBlock);
  EXPECT_EQ(face.displays.count("LED_156") == 1, c.shown == Shown::EnergyBlock);
  // The lamp is there from the start, so its colour is the sign. A row that expects DO lamps must
  // therefore answer with bit 0 set: 05 is binary 0101, outputs 1 and 3.
  EXPECT_EQ(face.lamps.at("Shape_DO1") == clRed, c.shown == Shown::DOLamps);
  EXPECT_EQ(face.lamps.at("Shape_DI1") == clRed, c.shown == Shown::DILamps);
  // The entry counts as filled once it no longer reads "5". The rows that fill it answer with
  // 0x0100 = 256 for register 0x0108.
  EXPECT_EQ(face.entries.entryText("Cbox_108") != "5", c.shown == Shown::Entry);
  EXPECT_EQ(face.displays.count("LED_130") == 1, c.shown == Shown::BasicPage);
  EXPECT_EQ(face.statuses(), c.statuses);
  if (c.shown == Shown::BasicBlock) {
    // Rows that expect this block must use basicAnswer(), whose register 3 gives this text.
    EXPECT_EQ(face.displays.at("labUA"), "229.5");
  }
  if (c.shown == Shown::List) {
    // An assertion that stops the test, because begin() of an empty map must not be dereferenced
    // below.
    ASSERT_EQ(face.lists.size(), 1u);
    // A row with Shown::List must name its list: a std::string cannot be compared with a null
    // pointer.
    EXPECT_EQ(face.lists.begin()->first, c.list);
  } else {
    EXPECT_TRUE(face.lists.empty());
  }
}

// Function 03 from register 0x0100 = 256 for 0x35 = 53 registers.
const std::string Cyclic = "01 03 01 00 00 35";

// The status line sorts write failures in two. An exception reply with a good CRC proves the
// controller refused, so it reads 写入失败 (write failed) with the code, plus its meaning where the
// code has one. A wrong address, a bad CRC or an echo that differs from the request leaves the
// outcome open and reads 写入未确认 (write not confirmed). An exception whose CRC is bad falls in the
// second group, so its code is not reported. An echo that differs raises no message box, for the
// frame itself passed the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessResponseTest,
    ::testing::Values(
        ResponseCase{"GoodBasicBlock", Cyclic, basicAnswer(), true, {}, Shown::BasicBlock, nullptr, {"读取成功"}},
        ResponseCase{"OtherAddress", Cyclic, basicAnswer("02"), true, {"01 02 通讯错误！"}, Shown::Nothing, nullptr, {"读取失败：01 02 通讯错误！"}},
        ResponseCase{"Exception", Cyclic, "01 83 02 C0 F1", true, {"03 83 通讯错误！"}, Shown::Nothing, nullptr,
                     {"读取失败：控制器异常应答，异常码 02（illegal data address）"}},
        ResponseCase{"AlteredLastByte", Cyclic, corruptLastByte(basicAnswer()), true, {"01 03 校验码错误！"},
                     Shown::Nothing, nullptr, {"读取失败：01 03 校验码错误！"}},
        // Not 00: a good frame plus 00 passes the CRC check, a property of the CRC itself.
        ResponseCase{"StrayByteAfter", Cyclic, basicAnswer() + " 55", true, {"01 03 校验码错误！"}, Shown::Nothing, nullptr, {"读取失败：01 03 校验码错误！"}},
        ResponseCase{"DORead", "01 01 00 00 00 04", "01 01 01 05 91 8B", true, {}, Shown::DOLamps, nullptr, {"读取成功"}},
        ResponseCase{"DOReadOtherAddress", "02 01 00 00 00 04", withCrc("02 01 01 05"), true, {}, Shown::DOLamps, nullptr, {"读取成功"}},
        ResponseCase{"BasicBlockFromAddress002", "02 03 01 00 00 35", basicAnswer("02"), true, {}, Shown::BasicBlock, nullptr, {"读取成功"}},
        ResponseCase{"BasicBlockFromAddress254", "FE 03 01 00 00 35", basicAnswer("FE"), true, {}, Shown::BasicBlock, nullptr, {"读取成功"}},
        ResponseCase{"EnergyBlockFromAddress017", "11 03 01 56 00 10", readAnswer("11", 16), true, {}, Shown::EnergyBlock, nullptr, {"读取成功"}},
        ResponseCase{"ListFromAddress017", "11 03 02 40 00 1e", readAnswer("11", 30), true, {}, Shown::List, "hwlist_b", {"读取成功"}},
        ResponseCase{"Start342Energy", "01 03 01 56 00 10", readAnswer("01", 16), true, {}, Shown::EnergyBlock, nullptr, {"读取成功"}},
        ResponseCase{"BasicPageOwnDisplays", "01 03 01 30 00 24", readAnswer("01", 36), true, {}, Shown::BasicPage, nullptr, {"读取成功"}},
        ResponseCase{"ParameterReadFillsItsEntry", "01 03 01 08 00 01", readAnswer("01", 1), true, {}, Shown::Entry, nullptr, {"读取成功"}},
        ResponseCase{"ParameterReadFromAddress002", "02 03 01 08 00 01", readAnswer("02", 1), true, {}, Shown::Entry, nullptr, {"读取成功"}},
        ResponseCase{"Start343FirstList", "01 03 01 57 00 1e", readAnswer("01", 30), true, {}, Shown::List, "hwlist_a", {"读取成功"}},
        ResponseCase{"Start1024LastList", "01 03 04 00 00 1e", readAnswer("01", 30), true, {}, Shown::List, "hwlist_c1", {"读取成功"}},
        ResponseCase{"Start1025Nothing", "01 03 04 01 00 1e", readAnswer("01", 30), true, {}, Shown::Nothing, nullptr, {"读取成功"}},
        ResponseCase{"WriteEcho", "01 10 01 05 00 03 06 00 01 00 00 00 64", "01 10 01 05 00 03 91 F5", true, {},
                     Shown::Nothing, nullptr, {"写入成功"}},
        ResponseCase{"WriteEchoOfOtherRegisters", "01 10 01 05 00 03 06 00 01 00 00 00 64",
                     withCrc("01 10 01 08 00 01"), true, {}, Shown::Nothing, nullptr, {"写入未确认：应答与请求不符"}},
        ResponseCase{"WriteException", "01 10 01 05 00 03 06 00 01 00 00 00 64", withCrc("01 90 03"), true,
                     {"10 90 通讯错误！"}, Shown::Nothing, nullptr,
                     {"写入失败：控制器异常应答，异常码 03（illegal data value）"}},
        ResponseCase{"WriteExceptionBadCrc", "01 10 01 05 00 03 06 00 01 00 00 00 64",
                     corruptLastByte(withCrc("01 90 03")), true, {"10 90 通讯错误！"}, Shown::Nothing, nullptr,
                     {"写入未确认：10 90 通讯错误！"}},
        ResponseCase{"WriteBadCrc", "01 10 01 05 00 03 06 00 01 00 00 00 64", corruptLastByte("01 10 01 05 00 03 91 F5"),
                     true, {"01 10 校验码错误！"}, Shown::Nothing, nullptr, {"写入未确认：01 10 校验码错误！"}},
        ResponseCase{"WriteOtherAddress", "01 05 00 02 FF 00", withCrc("03 05 00 02 FF 00"), true,
                     {"01 03 通讯错误！"}, Shown::Nothing, nullptr, {"写入未确认：01 03 通讯错误！"}},
        ResponseCase{"CoilWriteEcho", "01 05 00 02 FF 00", withCrc("01 05 00 02 FF 00"), true, {}, Shown::Nothing,
                     nullptr, {"写入成功"}},
        ResponseCase{"CoilWriteEchoOfOtherValue", "01 05 00 02 FF 00", withCrc("01 05 00 02 00 00"), true, {},
                     Shown::Nothing, nullptr, {"写入未确认：应答与请求不符"}},
        ResponseCase{"UnknownExceptionCode", "01 05 00 02 FF 00", withCrc("01 85 0C"), true, {"05 85 通讯错误！"},
                     Shown::Nothing, nullptr, {"写入失败：控制器异常应答，异常码 0C"}},
        ResponseCase{"DIRead", "01 02 00 00 00 04", withCrc("01 02 01 0F"), true, {}, Shown::DILamps, nullptr, {"读取成功"}},
        ResponseCase{"DIReadOtherAddress", "05 02 00 00 00 04", withCrc("05 02 01 01"), true, {}, Shown::DILamps, nullptr, {"读取成功"}},
        ResponseCase{"NonHexToken", Cyclic, "01 03 ZZ", std::nullopt, {}, Shown::Nothing},
        ResponseCase{"BeforeAnyRequest", "", basicAnswer(), true, {}, Shown::Nothing},
        ResponseCase{"EmptyText", Cyclic, "  ", std::nullopt, {"  通讯错误！"}, Shown::Nothing},
        ResponseCase{"OneByte", Cyclic, "01", true, {"01通讯错误！"}, Shown::Nothing},
        ResponseCase{"TwoBytesFailCrc", Cyclic, "01 03", true, {"01 03 校验码错误！"}, Shown::Nothing, nullptr, {"读取失败：01 03 校验码错误！"}},
        ResponseCase{"ParameterReadNoRegister", "01 03 01 08 00 01", withCrc("01 03 00"), true, {}, Shown::Nothing, nullptr, {"读取成功"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The table holds the first and last start of each range, so moving an edge by one register fails
// a row. Starts are decimal: 342 is 0x0156, the single start of the energy block, with no decoder
// at 341 and the first list from 343 on.
TEST(DecoderForStartRegister, RowBounds) {
  struct Row {
    int start;
    DecoderKind decoder;
    const char* list;
  };
  for (const Row& row : {Row{0, DecoderKind::BasicBlock, nullptr}, Row{256, DecoderKind::BasicBlock, nullptr},
                         Row{257, DecoderKind::None, nullptr}, Row{260, DecoderKind::None, nullptr},
                         Row{261, DecoderKind::Parameters, nullptr}, Row{278, DecoderKind::Parameters, nullptr},
                         Row{279, DecoderKind::None, nullptr}, Row{303, DecoderKind::None, nullptr},
                         Row{304, DecoderKind::BasicPage, nullptr}, Row{339, DecoderKind::BasicPage, nullptr},
                         Row{340, DecoderKind::None, nullptr}, Row{341, DecoderKind::None, nullptr},
                         Row{342, DecoderKind::EnergyBlock, nullptr},
                         Row{343, DecoderKind::Harmonics, "hwlist_a"}, Row{512, DecoderKind::Harmonics, "hwlist_a"},
                         Row{513, DecoderKind::Harmonics, "hwlist_b"}, Row{576, DecoderKind::Harmonics, "hwlist_b"},
                         Row{577, DecoderKind::Harmonics, "hwlist_c"}, Row{640, DecoderKind::Harmonics, "hwlist_c"},
                         Row{641, DecoderKind::Harmonics, "hwlist_a1"}, Row{800, DecoderKind::Harmonics, "hwlist_a1"},
                         Row{801, DecoderKind::Harmonics, "hwlist_b1"}, Row{864, DecoderKind::Harmonics, "hwlist_b1"},
                         Row{865, DecoderKind::Harmonics, "hwlist_c1"}, Row{1024, DecoderKind::Harmonics, "hwlist_c1"},
                         Row{1025, DecoderKind::None, nullptr}, Row{65535, DecoderKind::None, nullptr}}) {
    const DecoderChoice choice = decoderForStartRegister(row.start);
    EXPECT_EQ(choice.decoder, row.decoder) << row.start;
    // A null list is turned into "" on both sides, so rows without a list compare equal. The start
    // is printed because the loop goes on after a failure.
    EXPECT_STREQ(choice.list ? choice.list : "", row.list ? row.list : "") << row.start;
  }
}

// A parameter read fills its entries, not the energy displays, which keep their texts.
TEST(ProcessResponse, ParameterReadFillsEntriesAndLeavesTheEnergyDisplays) {
  // The request covers registers 0x0105 to 0x0107, answered by 3, 5000 and 380. The first two make
  // one value: 3 times 10000 plus 5000 is 35000. LED_158 is given a text beforehand so that a
  // stray write to it would show.
  FakeMainFace face;
  face.displays["LED_158"] = "12.3";
  ProcessResponse(face, "01 03 01 05 00 03", withCrc("01 03 06 00 03 13 88 01 7C"));
  EXPECT_EQ(face.entries.entryText("Cbox_105"), "35000");
  EXPECT_EQ(face.entries.entryText("Cbox_107"), "380");
  EXPECT_EQ(face.entries.entryItemIndex("Cbox_107"), 2);
  // Comparing the whole map also catches a display that was added, not just a changed text.
  EXPECT_EQ(face.displays, (std::map<std::string, std::string>{{"LED_158", "12.3"}}));
}

// The trend takes a sample from every whole cyclic block, the chart every harmonic answer.
TEST(ProcessResponse, CyclicBlockAndSpectrumReachTheEngineeringWindow) {
  FakeMainFace face;
  std::string text = "01 03 6A";
  // Register 0 is 0x03D4 = 980, a power factor of 0.98. The steps are read high byte first: 05
  // gives steps 1 and 3, 81 gives 9 and 16, and 13 gives 17, 18 and 21. The FF in the low byte of
  // register 52 must add nothing to the count.
  for (int k = 0; k < 53; ++k) text += k == 0 ? " 03 D4" : k == 3 ? " 08 F7" : k == 51 ? " 05 81" : k == 52 ? " 13 FF" : " 00 00";
  ProcessResponse(face, "01 03 01 00 00 35", withCrc(text));
  ASSERT_EQ(face.notes.size(), 1u);
  ASSERT_TRUE(face.notes[0].cyclic);
  EXPECT_DOUBLE_EQ(face.notes[0].cyclic->values[0], 0.98);
  EXPECT_DOUBLE_EQ(face.notes[0].cyclic->values[3], 229.5);
  EXPECT_EQ(face.notes[0].cyclic->stepsSwitchedIn, 7);  // 1, 3, 9, 16, 17, 18, 21
  EXPECT_EQ(face.notes[0].status, "读取成功");

  // 0x0320 is 800, the last start that still belongs to hwlist_a1.
  ProcessResponse(face, "01 03 03 20 00 1e", readAnswer("01", 30));
  ASSERT_EQ(face.notes.size(), 2u);
  ASSERT_TRUE(face.notes[1].spectrum);
  EXPECT_EQ(face.notes[1].spectrum->list, "hwlist_a1");
  ASSERT_EQ(face.notes[1].spectrum->percent.size(), 30u);
  EXPECT_DOUBLE_EQ(face.notes[1].spectrum->percent[29], 28.5);  // 0x011D / 10

  // A short block is shown as far as it goes, but makes no sample.
  ProcessResponse(face, "01 03 01 00 00 35", readAnswer("01", 52));
  // The frame passes its checks, so a note still arrives. With 52 registers the one at index 52,
  // which carries the steps from 17 on, is absent.
  ASSERT_EQ(face.notes.size(), 3u);
  EXPECT_FALSE(face.notes[2].cyclic);
}

// The reply 05 switches on outputs 1 and 3, so the lamp taken away is one that would have to
// light. Lamp 4 comes after the gap and must still have its colour, and no message may appear.
TEST(ProcessResponse, MissingLampIsDroppedSilently) {
  FakeMainFace face;
  face.lamps.erase("Shape_DO3");
  ProcessResponse(face, "01 01 00 00 00 04", "01 01 01 05 91 8B");
  EXPECT_TRUE(face.box.texts.empty());
  EXPECT_EQ(face.lamps.at("Shape_DO1"), clRed);
  EXPECT_EQ(face.lamps.at("Shape_DO4"), clGreen);
  EXPECT_EQ(face.commstat, true);
}

// A reception inside the box replaces the texts; the call that shows the box keeps its own.
TEST(ProcessResponse, NestedCallDoesNotDisturbTheOpenOne) {
  FakeMainFace face;
  // Runs while the box is open and feeds in a good answer, as a reception at that moment would.
  // The text is compared so that it acts on the outer call's message alone.
  face.box.whileShown = [&](const std::string& text) {
    if (text == "01 02 通讯错误！") ProcessResponse(face, "01 03 01 00 00 35", basicAnswer());
  };
  ProcessResponse(face, "01 03 01 00 00 35", basicAnswer("02"));
  EXPECT_EQ(face.box.texts, std::vector<std::string>{"01 02 通讯错误！"});
  // The outer reply is refused for its address, so this value can have come from the nested call
  // alone.
  EXPECT_EQ(face.displays.at("labUA"), "229.5");
}
