// Parameter sets: the file's round trip, the bad files and their messages, the write checks
// over a set and over the entries that 保存参数 keeps, and the address lists.
#include "protocol/parameter_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/parameter_apply.h"
#include "tests/support/files.h"

using namespace protocol;

namespace {

// The set of the entries' initial texts, which the controller holds at start too.
ParameterSet startSet() { return std::get<ParameterSet>(setFromEntries(TextEntries{})); }

// Works on its own copy, so the caller's set stays as it was and calls can be nested. Only the
// value changes: the registers stay, no range is checked, and a key the set lacks changes nothing.
// That lets tests build sets which the write checks must refuse.
ParameterSet with(ParameterSet set, const std::string& key, std::int64_t value) {
  for (ParameterValue& v : set.values)
    if (v.key == key) v.value = value;
  return set;
}

// A valid file that differs from the start set in PT1 and mode. The round trip reads it back
// whole, and each bad file is made by spoiling it, so it must itself decode without a message.
ParameterFile sampleFile() {
  ParameterFile file{"capctl-commtest 1.0", "2026-01-31T14:05:09+08:00", "/dev/ttyUSB0", 9600, "even", 3,
                     with(with(startSet(), "PT1", 35000), "mode", 0)};
  // The registers agree with the value: 3 x 10000 + 5000 = 35000. Index 0 relies on PT1 being the
  // first value of the set.
  file.set.values[0].registers = {3, 5000};
  return file;
}

TEST(ParameterFile, ReadsBackWhatItWrote) {
  const ParameterFile file = sampleFile();
  const std::string text = encodeParameterFile(file);
  const auto decoded = decodeParameterFile(text);
  // The streamed get is evaluated only when the assertion fails, which is when the variant does
  // hold the message. Run on a success, it would throw.
  ASSERT_TRUE(std::holds_alternative<ParameterFile>(decoded)) << std::get<std::string>(decoded);
  const ParameterFile& back = std::get<ParameterFile>(decoded);
  EXPECT_TRUE(differingKeys(back.set, file.set).empty());
  // The registers get their own check beside the comparison of the sets, so losing them in the
  // file would show here.
  EXPECT_EQ(back.set.values[0].registers, (std::vector<std::uint16_t>{3, 5000}));
  EXPECT_EQ(back.address, 3);
  EXPECT_EQ(back.parity, "even");
  // Enums as stable keys, numbers as numbers, the window's label as its name.
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["parameters"]["mode"]["value"], "energy");
  // sampleFile sets neither relay1_mode nor interval, so "level" and 5 come from the entries'
  // initial texts.
  EXPECT_EQ(json["parameters"]["relay1_mode"]["value"], "level");
  EXPECT_EQ(json["parameters"]["PT1"]["value"], 35000);
  EXPECT_EQ(json["parameters"]["interval"]["value"], 5);
  EXPECT_EQ(json["parameters"]["PT1"]["name"], "PT1：");
}

// One bad file: how to spoil the sample's JSON, and what the message must say.
struct BadFile {
  const char* name;
  // A function rather than a string, so the sample is encoded when the case runs and not while the
  // cases are being listed.
  std::function<std::string()> text;
  // Only a part of the message, looked up with find, so a case may leave out the words around it.
  std::string message;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure. It
// has to stay in the namespace of its type.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Starts from a file that decodes and applies one edit, so the edit alone can be what is refused.
// The ordered JSON type keeps the members in the order the encoder wrote them, where the plain one
// would sort them by name.
std::string edited(const std::function<void(nlohmann::ordered_json&)>& edit) {
  auto json = nlohmann::ordered_json::parse(encodeParameterFile(sampleFile()));
  edit(json);
  return json.dump();
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithItsMessage) {
  const auto decoded = decodeParameterFile(GetParam().text());
  // Stops the test if the file was accepted, as the gets below would then throw.
  ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
  EXPECT_NE(std::get<std::string>(decoded).find(GetParam().message), std::string::npos) << std::get<std::string>(decoded);
}

// The cases go from text that does not parse, through the outer fields, to single parameters.
// 1E400 follows JSON's grammar but overflows a double, and must give the same message as broken
// text. 1LL << 40 is a whole number and still gets the integer message, because it does not fit 32
// bits; the LL is needed since shifting an int that far is undefined. An enum is refused both as
// the window's label and as a number, as the file holds only its stable key. Case names become
// test names, so they must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFile{"NotJson", [] { return std::string("PT1=220\n"); }, "参数文件不是有效的 JSON"},
        BadFile{"Empty", [] { return std::string(); }, "参数文件不是有效的 JSON"},
        BadFile{"CutShort", [] { return encodeParameterFile(sampleFile()).substr(0, 200); }, "不是有效的 JSON"},
        BadFile{"NumberBeyondDouble", [] { return std::string("{\"version\": 1E400}"); }, "参数文件不是有效的 JSON"},
        BadFile{"AnArray", [] { return std::string("[1, 2]"); }, "不是参数文件"},
        BadFile{"OtherSchema", [] { return edited([](auto& j) { j["schema"] = "modbus-cli"; }); }, "不是参数文件"},
        BadFile{"NextVersion", [] { return edited([](auto& j) { j["version"] = 2; }); }, "参数文件版本 2 不受支持"},
        BadFile{"VersionAsText", [] { return edited([](auto& j) { j["version"] = "1"; }); }, "version 应为整数"},
        BadFile{"NoParameters", [] { return edited([](auto& j) { j.erase("parameters"); }); }, "缺少字段：parameters"},
        BadFile{"LacksOne", [] { return edited([](auto& j) { j["parameters"].erase("CT1"); }); },
                "缺少字段：parameters.CT1"},
        BadFile{"LacksValue", [] { return edited([](auto& j) { j["parameters"]["PT2"].erase("value"); }); },
                "缺少字段：parameters.PT2.value"},
        BadFile{"NumberAsText", [] { return edited([](auto& j) { j["parameters"]["PT1"]["value"] = "35000"; }); },
                "parameters.PT1.value 应为整数"},
        BadFile{"Fraction", [] { return edited([](auto& j) { j["parameters"]["CT1"]["value"] = 5.5; }); },
                "parameters.CT1.value 应为整数"},
        BadFile{"Beyond32Bits", [] { return edited([](auto& j) { j["parameters"]["PT1"]["value"] = 1LL << 40; }); },
                "parameters.PT1.value 应为整数"},
        BadFile{"UnknownKey", [] { return edited([](auto& j) { j["parameters"]["mode"]["value"] = "继电器方式"; }); },
                "parameters.mode.value 的取值 \"继电器方式\" 无效，应为 energy、relay 之一"},
        BadFile{"EnumAsNumber", [] { return edited([](auto& j) { j["parameters"]["mode"]["value"] = 1; }); },
                "parameters.mode.value 应为 energy、relay 之一"},
        BadFile{"UnknownParameter", [] { return edited([](auto& j) { j["parameters"]["PT3"] = {{"value", 1}}; }); },
                "未知参数：parameters.PT3"},
        BadFile{"RegisterTooLarge",
                [] { return edited([](auto& j) { j["parameters"]["CT1"]["registers"] = {70000}; }); },
                "parameters.CT1.registers 应为 0 到 65535 的整数"},
        BadFile{"AddressOutOfRange", [] { return edited([](auto& j) { j["address"] = 300; }); },
                "address 应为 0 到 255 的整数"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterFile, AHugeFileIsRefusedUnread) {
  testsupport::TempDir dir;
  const auto path = dir / "huge.capctl.json";
  { std::ofstream(path) << "{"; }
  // resize_file needs an existing file, and the braces above close the stream first, so its one
  // byte is written before the size changes.
  std::filesystem::resize_file(path, 100u << 20);  // sparse: 100 MB that take no disk
  const auto loaded = loadParameterFile(path.string());
  ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
  // The content is "{" followed by zero bytes, which is not valid JSON. Getting the size message
  // instead shows that the size is checked before any parsing.
  EXPECT_NE(std::get<std::string>(loaded).find("参数文件过大"), std::string::npos) << std::get<std::string>(loaded);
}

// The gets have no check before them: if a load succeeded, std::get would throw and the test would
// fail that way.
TEST(ParameterFile, AMissingFileOrAFolderSaysWhich) {
  testsupport::TempDir dir;
  const auto missing = loadParameterFile((dir / "none.json").string());
  EXPECT_NE(std::get<std::string>(missing).find("参数文件无法读取"), std::string::npos);
  const auto folder = loadParameterFile(dir.path().string());
  EXPECT_NE(std::get<std::string>(folder).find("不是普通文件"), std::string::npos) << std::get<std::string>(folder);
}

// A set that the write checks refuse, by the member whose message it gets.
struct RefusedSet {
  const char* name;
  const char* key;
  std::int64_t value;
  const char* message;
};
void PrintTo(const RefusedSet& c, std::ostream* os) { *os << c.name; }

class RefusedSetTest : public ::testing::TestWithParam<RefusedSet> {};

TEST_P(RefusedSetTest, GetsTheWindowsMessageAndNothingToSend) {
  // One value is changed in a set that otherwise holds the initial texts, so the refusal can only
  // be about that value.
  const auto planned = planSetWrites(with(startSet(), GetParam().key, GetParam().value));
  ASSERT_TRUE(std::holds_alternative<std::string>(planned));
  // Compared whole, unlike the file messages, because this is the exact text the operator sees.
  EXPECT_EQ(std::get<std::string>(planned), GetParam().message);
}

// Several values sit just past a limit: CT1 at 4, CT3 at 6001, and PT1 at 2210000, whose quotient
// is 221 while 2209999 still gives 220. The message belongs to the group, so PT1 and PT2 share
// one, as do CT1 and CT3.
INSTANTIATE_TEST_SUITE_P(
    WriteChecks, RefusedSetTest,
    ::testing::Values(RefusedSet{"Pt2NotOffered", "PT2", 123, "PT参数输入有误！"},
                      RefusedSet{"Pt1QuotientTooLarge", "PT1", 2210000, "PT参数输入有误！"},
                      RefusedSet{"Pt1Negative", "PT1", -1, "PT参数输入有误！"},
                      RefusedSet{"Ct1BelowFive", "CT1", 4, "CT参数输入有误！"},
                      RefusedSet{"Ct3AboveRange", "CT3", 6001, "CT参数输入有误！"},
                      RefusedSet{"IntervalNoItem", "interval", 11, "自动显示参数输入有误！"},
                      RefusedSet{"PulseWidthZero", "pulse_width", 0, "电度脉冲参数输入有误！"},
                      RefusedSet{"Relay2WidthFifty", "relay2_width", 50, "继电器参数输入有误！"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first write carries PT1 and PT2 together: function 10 from register 0105, 3 registers, 6
// bytes. PT1 = 10000 splits into quotient 1 and remainder 0, and PT2 = 100 is 0064. The text ends
// there, without a CRC.
TEST(ParameterSet, PlansTheWindowsCommandTexts) {
  const auto planned = planSetWrites(with(with(startSet(), "PT1", 10000), "PT2", 100));
  ASSERT_TRUE(std::holds_alternative<std::vector<PlannedWrite>>(planned));
  const auto& writes = std::get<std::vector<PlannedWrite>>(planned);
  // Must stop the test on a wrong count, since writes[0] is read next. There are fewer writes than
  // parameters because one write can cover several keys.
  ASSERT_EQ(writes.size(), 7u);
  EXPECT_EQ(writes[0].commandText, "10 01 05 00 03 06 00 01 00 00 00 64");
  EXPECT_EQ(writes[0].keys, (std::vector<std::string>{"PT1", "PT2"}));
  // Relay 1 width 50 passes where relay 2's would not.
  EXPECT_TRUE(std::holds_alternative<std::vector<PlannedWrite>>(planSetWrites(with(startSet(), "relay1_width", 50))));
}

TEST(ParameterSet, TheEntriesSaveOnlyWhatTheWritesWouldSend) {
  TextEntries entries;
  EXPECT_FALSE(refusalOfEntries(entries)) << "the initial texts pass";
  entries.setEntryText("Cbox_107", "123");
  EXPECT_EQ(refusalOfEntries(entries), "PT参数输入有误！");
  // Put back to an accepted value before the relay entry is spoiled, so the next message can only
  // come from Cbox_111.
  entries.setEntryText("Cbox_107", "380");
  entries.setEntryText("Cbox_111", "50");
  EXPECT_EQ(refusalOfEntries(entries), "继电器参数输入有误！");
  // Text that is no number gets the same message as a number out of range.
  entries.setEntryText("Cbox_111", "abc");
  EXPECT_EQ(refusalOfEntries(entries), "继电器参数输入有误！");
}

// The parameter reads' replies as the frozen controller gives them, PT1 = 35000.
TEST(ParameterSet, ComesFromTheReadsWithTheirRegisters) {
  // One list per read, in the order setFromReplies expects; it is given no addresses, so position
  // alone tells the replies apart. They hold PT1 with PT2, CT1, CT2 with CT3, the interval, the
  // mode, the energy pulses and the relays.
  const std::vector<std::vector<std::uint16_t>> registers = {{3, 5000, 380}, {600}, {5, 5}, {0}, {1}, {1, 8, 2, 10}, {0, 5, 1, 5}};
  std::vector<Bytes> replies;
  for (const auto& regs : registers) {
    // Address, function and byte count, then each register high byte first: 5000 is 0x1388 and
    // goes out as 13 88. The count is in bytes, so three registers give 6.
    Bytes reply{0x01, 0x03, static_cast<std::uint8_t>(2 * regs.size())};
    for (std::uint16_t r : regs) {
      reply.push_back(static_cast<std::uint8_t>(r >> 8));
      reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    replies.push_back(commlink::rtu::withCrc(reply));
  }
  const auto set = setFromReplies(replies);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->find("PT1")->value, 35000);
  EXPECT_EQ(set->find("PT1")->registers, (std::vector<std::uint16_t>{3, 5000}));
  EXPECT_EQ(set->find("CT1")->value, 600);
  EXPECT_EQ(set->find("interval")->value, 0);
  // An enum's value is its item index, and valueKey turns it into the key used in the file: index
  // 1 of mode is "relay", index 8 of DO2_energy is "none".
  EXPECT_EQ(valueKey(*parameterDefinition("mode"), set->find("mode")->value), "relay");
  EXPECT_EQ(valueKey(*parameterDefinition("DO2_energy"), set->find("DO2_energy")->value), "none");
  EXPECT_EQ(valueKey(*parameterDefinition("relay2_mode"), set->find("relay2_mode")->value), "pulse");
  // A reply short of its registers gives no set.
  replies[3] = commlink::rtu::withCrc({0x01, 0x03, 0x00});
  // The emptied reply still has a valid CRC, so it is refused for its missing register and not as
  // a damaged frame. The six whole replies do not make a partial set.
  EXPECT_FALSE(setFromReplies(replies));
}

// The typed values of one parameter answer, as the page's decoder, the set and capctl-read take
// them: whole values only, numbers unsigned as the registers hold them, an item index kept
// when its list has no such item.
struct TypedReadCase {
  const char* name;
  int start;
  std::vector<std::uint16_t> registers;
  std::vector<ParameterValue> values;  // in register order
};
void PrintTo(const TypedReadCase& c, std::ostream* os) { *os << c.name; }
class TypedReadTest : public ::testing::TestWithParam<TypedReadCase> {};

// A function 03 answer does not say which register it starts at, so the start is passed beside the
// bytes and decides which parameter each register belongs to.
TEST_P(TypedReadTest, GivesTheWholeValuesWithTheirRegisters) {
  const auto& c = GetParam();
  Bytes reply{0x01, 0x03, static_cast<std::uint8_t>(2 * c.registers.size())};
  for (std::uint16_t r : c.registers) {
    reply.push_back(static_cast<std::uint8_t>(r >> 8));
    reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
  }
  const std::vector<ParameterValue> values = readParameterValues(commlink::rtu::withCrc(reply), c.start);
  // The loop indexes both lists by i, so a differing count has to stop the test here.
  ASSERT_EQ(values.size(), c.values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].key, c.values[i].key) << i;
    EXPECT_EQ(values[i].value, c.values[i].value) << values[i].key;
    EXPECT_EQ(values[i].registers, c.values[i].registers) << values[i].key;
  }
}

// With 0xFFFF in both registers PT1 is 65535 x 10000 + 65535 = 655415535; read as signed words it
// would come out negative. A start at 0x0106 makes 5000 a remainder without its quotient, so PT1
// is dropped while PT2 is still given. From 0x0112 the two nines fall on 0x0113 and 0x0114, which
// belong to no parameter, and 25 reaches CT2 at 0x0115.
INSTANTIATE_TEST_SUITE_P(
    Answers, TypedReadTest,
    ::testing::Values(
        TypedReadCase{"PTOneJoinedAndPTTwo", 0x0105, {3, 5000, 380}, {{"PT1", 35000, {3, 5000}}, {"PT2", 380, {380}}}},
        TypedReadCase{"HighRegistersStayUnsigned", 0x0105, {0xFFFF, 0xFFFF, 0x8000},
                      {{"PT1", 655415535, {0xFFFF, 0xFFFF}}, {"PT2", 32768, {0x8000}}}},
        // PT1 is whole only with both of its registers, whichever end the answer lacks.
        TypedReadCase{"PTOneWithoutItsRemainder", 0x0105, {3}, {}},
        TypedReadCase{"PTOneWithoutItsQuotient", 0x0106, {5000, 380}, {{"PT2", 380, {380}}}},
        TypedReadCase{"AModeTheListLacksKeepsItsIndex", 0x0109, {5}, {{"mode", 5, {5}}}},
        TypedReadCase{"AcrossTheUnkeptRegisters", 0x0112, {3, 9, 9, 25}, {{"interval", 3, {3}}, {"CT2", 25, {25}}}},
        TypedReadCase{"NoRegister", 0x0105, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressListCase {
  const char* name;
  const char* text;
  // No value means that the text as a whole is refused, which is different from an empty list.
  std::optional<std::vector<int>> addresses;
};
void PrintTo(const AddressListCase& c, std::ostream* os) { *os << c.name; }
class AddressListTest : public ::testing::TestWithParam<AddressListCase> {};
TEST_P(AddressListTest, Parses) { EXPECT_EQ(parseAddressList(GetParam().text), GetParam().addresses); }
// Ranges include both ends, and the order is kept as written: "9,1-2" gives 9, 1, 2 and is not
// sorted. Both 0 and 255 are refused here, although the parameter file's message allows 0 to 255
// for its address field. A range that runs backwards is refused too, not turned round.
INSTANTIATE_TEST_SUITE_P(
    Lists, AddressListTest,
    ::testing::Values(AddressListCase{"One", "7", std::vector<int>{7}},
                      AddressListCase{"LeadingZeros", "001", std::vector<int>{1}},
                      AddressListCase{"Range", "1-4", std::vector<int>{1, 2, 3, 4}},
                      AddressListCase{"Mixed", "9,1-2", std::vector<int>{9, 1, 2}},
                      AddressListCase{"Zero", "0", std::nullopt}, AddressListCase{"Broadcast255", "255", std::nullopt},
                      AddressListCase{"Backwards", "8-1", std::nullopt}, AddressListCase{"Empty", "", std::nullopt},
                      AddressListCase{"Word", "one", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
