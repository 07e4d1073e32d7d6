// The engineering pages' decoders: the parameter entries by the write table, the basic page by
// the register map, the digital inputs.
#include "protocol/page_decoders.h"

#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "tests/protocol/fake_main_face.h"

using namespace protocol;

namespace {

// A function-03 answer from address 01 holding these registers, with its CRC.
Bytes readAnswer(const std::vector<std::uint16_t>& registers) {
  Bytes bytes{0x01, 0x03, static_cast<std::uint8_t>(2 * registers.size())};
  for (std::uint16_t value : registers) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return commlink::rtu::withCrc(bytes);
}

// Two registers of a signed 32-bit value, high word first.
std::vector<std::uint16_t> pair(std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint16_t>(raw >> 16), static_cast<std::uint16_t>(raw & 0xFFFF)};
}

}  // namespace

// The configuration registers and their entries, as the register map gives them; the table is
// built from the writes, so a write and its read can never disagree on a register.
TEST(ParameterRegisters, FollowTheConfigurationMap) {
  using R = EntryReading;
  using V = ValueRule;
  struct Row {
    std::uint16_t address;
    std::string entry;
    R reading;
    V rule;
  };
  const std::vector<Row> expected = {
      {0x0105, "Cbox_105", R::Text, V::Quotient10000}, {0x0106, "Cbox_105", R::Text, V::Remainder10000},
      {0x0107, "Cbox_107", R::Text, V::AsRead},        {0x0108, "Cbox_108", R::Text, V::AsRead},
      {0x0109, "Cbox_109", R::ItemIndex, V::AsRead},   {0x010A, "Cbox_10A", R::ItemIndex, V::AsRead},
      {0x010B, "Cbox_10B", R::ItemIndex, V::AsRead},   {0x010C, "Cbox_10C", R::Text, V::AsRead},
      {0x010D, "Cbox_10D", R::Text, V::AsRead},        {0x010E, "Cbox_10E", R::ItemIndex, V::AsRead},
      {0x010F, "Cbox_10F", R::Text, V::AsRead},        {0x0110, "Cbox_110", R::ItemIndex, V::AsRead},
      {0x0111, "Cbox_111", R::Text, V::AsRead},        {0x0112, "Cbox_112", R::ItemIndex, V::AsRead},
      {0x0115, "Cbox_115", R::Text, V::AsRead},        {0x0116, "Cbox_116", R::Text, V::AsRead},
  };
  const auto& table = parameterRegisters();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].address, expected[i].address) << i;
    EXPECT_EQ(table[i].entry, expected[i].entry) << i;
    EXPECT_EQ(table[i].reading, expected[i].reading) << expected[i].entry;
    EXPECT_EQ(table[i].rule, expected[i].rule) << expected[i].entry;
  }
}

struct ParameterReadCase {
  const char* name;
  int start;
  std::vector<std::uint16_t> registers;
  std::map<std::string, std::string> entries;  // every entry the read changes, with its text
  std::map<std::string, int> itemIndexes = {}; // and for list entries the item chosen
  int rzPageControl3Page = 1;                  // as the window starts: the relay page
};
void PrintTo(const ParameterReadCase& c, std::ostream* os) { *os << c.name; }

class ParameterReadTest : public ::testing::TestWithParam<ParameterReadCase> {};

TEST_P(ParameterReadTest, FillsTheEntriesTheWritesRead) {
  const auto& c = GetParam();
  testsupport::FakeMainFace face;
  const testsupport::FakeMainFace untouched;
  applyDecodedView(face, DecodeParameters(readAnswer(c.registers), c.start));
  for (const auto& definition : settings::parameterEntryDefinitions()) {
    const std::string name = definition.name;
    const auto changed = c.entries.find(name);
    EXPECT_EQ(face.entryText(name), changed == c.entries.end() ? untouched.entryText(name) : changed->second) << name;
  }
  for (const auto& [name, index] : c.itemIndexes) EXPECT_EQ(face.entryItemIndex(name), index) << name;
  EXPECT_EQ(face.entries.rzPageControl3Page, c.rzPageControl3Page);
  EXPECT_TRUE(face.displays.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ParameterReadTest,
    ::testing::Values(
        ParameterReadCase{"PTOneAndTwo", 0x0105, {3, 5000, 380}, {{"Cbox_105", "35000"}, {"Cbox_107", "380"}},
                          {{"Cbox_107", 2}}},
        ParameterReadCase{"PTLargestAccepted", 0x0105, {220, 9999, 100}, {{"Cbox_105", "2209999"}, {"Cbox_107", "100"}}},
        // PT1 is whole only with both of its registers.
        ParameterReadCase{"PTQuotientOnly", 0x0105, {3}, {}},
        ParameterReadCase{"CT1", 0x0108, {600}, {{"Cbox_108", "600"}}, {{"Cbox_108", -1}}},
        ParameterReadCase{"CT2AndCT3", 0x0115, {100, 6000}, {{"Cbox_115", "100"}, {"Cbox_116", "6000"}}},
        ParameterReadCase{"DisplayIntervalManual", 0x0112, {0}, {{"Cbox_112", "手动"}}, {{"Cbox_112", 0}}},
        ParameterReadCase{"DisplayIntervalSeconds", 0x0112, {7}, {{"Cbox_112", "7"}}, {{"Cbox_112", 7}}},
        // An index the list does not have shows as the number, with no item chosen.
        ParameterReadCase{"DisplayIntervalBeyondTheList", 0x0112, {11}, {{"Cbox_112", "11"}}, {{"Cbox_112", -1}}},
        ParameterReadCase{"WorkingModeEnergyPulses", 0x0109, {0}, {{"Cbox_109", "电度脉冲方式"}}, {{"Cbox_109", 0}}, 0},
        ParameterReadCase{"WorkingModeRelays", 0x0109, {1}, {{"Cbox_109", "继电器方式"}}, {{"Cbox_109", 1}}, 1},
        ParameterReadCase{"WorkingModeUnknown", 0x0109, {5}, {{"Cbox_109", "5"}}, {{"Cbox_109", -1}}, -1},
        ParameterReadCase{"EnergyPulses", 0x010A, {1, 8, 2, 10},
                          {{"Cbox_10A", "Ep_exp"}, {"Cbox_10B", "无输出"}, {"Cbox_10C", "2"}, {"Cbox_10D", "10"}},
                          {{"Cbox_10A", 1}, {"Cbox_10B", 8}, {"Cbox_10C", 1}, {"Cbox_10D", 9}}},
        ParameterReadCase{"Relays", 0x010E, {1, 50, 0, 40},
                          {{"Cbox_10E", "脉冲"}, {"Cbox_10F", "50"}, {"Cbox_110", "电平"}, {"Cbox_111", "40"}},
                          {{"Cbox_10E", 1}, {"Cbox_10F", 13}, {"Cbox_110", 0}, {"Cbox_111", 12}}},
        // The two registers no write touches fill nothing.
        ParameterReadCase{"AcrossTheUnkeptRegisters", 0x0112, {3, 9, 9, 25}, {{"Cbox_112", "3"}, {"Cbox_115", "25"}}},
        ParameterReadCase{"NoRegister", 0x0105, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeParameters, HighRegisterValuesStayUnsigned) {
  const DecodedView view = DecodeParameters(readAnswer({0xFFFF, 0xFFFF, 0x8000}), 0x0105);
  ASSERT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(view.entries[0].text, "655415535");  // 65535 x 10000 + 65535
  EXPECT_EQ(view.entries[1].text, "32768");
}

// The basic page's displays by the register map: 32-bit values from 0x0130 on.
TEST(DecodeBasicPage, EachDisplayShowsTheQuantityAtItsRegister) {
  std::vector<std::uint16_t> registers;
  const std::int32_t values[18] = {2304, 2298, 2311, 1073, 1169, 1019, 727, 185, 750,
                                   240,  255,  232,  59,   85,   41,   5000, 969, 8};
  for (std::int32_t v : values) {
    const auto words = pair(v);
    registers.insert(registers.end(), words.begin(), words.end());
  }
  const DecodedView view = DecodeBasicPage(readAnswer(registers), 0x0130);
  std::map<std::string, std::string> shown;
  for (const auto& d : view.displays) shown[d.display] = d.text;
  EXPECT_EQ(shown, (std::map<std::string, std::string>{
                       {"LED_130", "230.4"}, {"LED_132", "229.8"}, {"LED_136", "107.3"}, {"LED_13A", "101.9"},
                       {"LED_13E", "18.5"},  {"LED_140", "75.0"},  {"LED_142", "24.0"},  {"LED_144", "25.5"},
                       {"LED_146", "23.2"},  {"LED_148", "5.9"},   {"LED_14A", "8.5"},   {"LED_14C", "4.1"},
                       {"LED_14E", "50.00"}, {"LED_150", "0.969"}, {"LED_152", "8"}}));
  EXPECT_TRUE(view.lamps.empty());
  EXPECT_FALSE(view.list);
}

TEST(DecodeBasicPage, ReadFromAnyStartAndOnlyWholePairs) {
  // From 0x0136: IA, IB, IC, then only the high word of the total active power.
  std::vector<std::uint16_t> registers = pair(-1073);
  for (std::int32_t v : {1169, 1019}) {
    const auto words = pair(v);
    registers.insert(registers.end(), words.begin(), words.end());
  }
  registers.push_back(0);
  const DecodedView view = DecodeBasicPage(readAnswer(registers), 0x0136);
  ASSERT_EQ(view.displays.size(), 2u);  // IB at 0x0138 has no display
  EXPECT_EQ(view.displays[0].display, "LED_136");
  EXPECT_EQ(view.displays[0].text, "-107.3");
  EXPECT_EQ(view.displays[1].display, "LED_13A");
}

TEST(BasicPageDisplays, TwentySixNamedByTheirRegisters) {
  const auto& registers = basicPageDisplayRegisters();
  ASSERT_EQ(registers.size(), 26u);
  EXPECT_EQ(basicPageDisplayName(registers.front()), "LED_130");
  EXPECT_EQ(basicPageDisplayName(registers[8]), "LED_13A");
  EXPECT_EQ(basicPageDisplayName(registers.back()), "LED_152");
}

TEST(DecodeDIStates, BitsZeroToThreeLikeTheOutputs) {
  testsupport::FakeMainFace face;
  applyDecodedView(face, DecodeDIStates(commlink::rtu::withCrc({0x01, 0x02, 0x01, 0x05})));
  EXPECT_EQ(face.lamps.at("Shape_DI1"), clRed);
  EXPECT_EQ(face.lamps.at("Shape_DI2"), clGreen);
  EXPECT_EQ(face.lamps.at("Shape_DI3"), clRed);
  EXPECT_EQ(face.lamps.at("Shape_DI4"), clGreen);
  EXPECT_EQ(face.lamps.at("Shape_DO1"), clGreen);
  EXPECT_TRUE(DecodeDIStates({0x01, 0x02, 0x00, 0x00, 0x00}).lamps.empty());
}
