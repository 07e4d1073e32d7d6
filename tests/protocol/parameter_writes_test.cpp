// The parameter writes: conversion, bounds, messages and command texts of the seven members.
#include "protocol/parameter_writes.h"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/protocol/fake_parameter_entries.h"

using namespace protocol;
using testsupport::FakeParameterEntries;

namespace {

// One row: the entries the operator set (typed texts, or chosen items as "#n"), the member,
// and either the command text or the refusal's message.
struct WriteCase {
  // The name generator of the suite below turns this into the test's name, so each row needs its
  // own, made of letters, digits and underscores only.
  const char* name;
  const char* control;  // the "写" button
  // Entries a row leaves out keep the fake's starting state. AtCreationPT lists none and still
  // expects 00 00 00 DC 00 DC, which is 220 for Cbox_105 and 220 for Cbox_107.
  std::vector<std::pair<const char*, std::string>> entries;
  std::string commandText;  // empty: refused
  // Compared only when commandText is empty; the default lets accepted rows leave it out.
  std::string message = {};
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in WriteCase's namespace.
// Without it a failing row is printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

// Fills the fake from the row, composes once, and lets the row's commandText decide which
// alternative of the outcome is expected, so accepted and refused rows share one body.
TEST_P(WriteTest, ComposesOrRefuses) {
  const auto& c = GetParam();
  FakeParameterEntries entries;
  for (const auto& [name, value] : c.entries) {
    // "#5" chooses the item with index 5; anything else is typed text, including the empty string
    // of CT1Empty. A typed text that itself begins with '#' cannot be written in a row.
    if (!value.empty() && value[0] == '#') entries.choose(name, std::stoi(value.substr(1)));
    else entries.setEntryText(name, value);
  }
  const auto outcome = composeWriteCommand(entries, c.control);
  if (c.commandText.empty()) {
    // This has to be an ASSERT: std::get on the alternative not held throws, which would hide the
    // real failure.
    ASSERT_TRUE(std::holds_alternative<WriteRefused>(outcome));
    EXPECT_EQ(std::get<WriteRefused>(outcome).message, c.message);
  } else {
    // The streamed std::get runs only when the assertion fails, that is, when the outcome holds a
    // refusal. The refusal's message then explains why an accepted row was turned down.
    ASSERT_TRUE(std::holds_alternative<WriteCommand>(outcome)) << std::get<WriteRefused>(outcome).message;
    EXPECT_EQ(std::get<WriteCommand>(outcome).commandText, c.commandText);
  }
}

// Messages belong to a button's group, not to one entry: PT1QuotientTooHigh and PT2NotOffered both
// expect this text, and the two CT buttons share the next one.
const std::string PT = "PT参数输入有误！";
const std::string CT = "CT参数输入有误！";
const std::string Interval = "自动显示参数输入有误！";
const std::string Mode = "DO工作方式参数输入有误！";
const std::string Pulse = "电度脉冲参数输入有误！";
const std::string Relay = "继电器参数输入有误！";

// Texts carry function, start register, register count, byte count and data, without address or
// CRC. Cbox_105 is split by 10000 into two registers: 35000 gives 3 and 5000, so 00 03 13 88, and
// 2209999 gives 220 and 9999, so 00 DC 27 0F. 2210000 has quotient 221 and is refused. Limits are
// tested on both sides, as with 4, 5, 6000 and 6001 for Cbox_108. In list entries a typed text
// equal to an item counts as that item: "手动" gives 0, while "12" matches nothing and is refused.
INSTANTIATE_TEST_SUITE_P(
    Members, WriteTest,
    ::testing::Values(
        WriteCase{"PT1Highest", "RzBitBtn12", {{"Cbox_105", "2209999"}, {"Cbox_107", "220"}},
                  "10 01 05 00 03 06 00 DC 27 0F 00 DC"},
        WriteCase{"PT1QuotientTooHigh", "RzBitBtn12", {{"Cbox_105", "2210000"}}, "", PT},
        WriteCase{"PT1Zero", "RzBitBtn12", {{"Cbox_105", "0"}}, "10 01 05 00 03 06 00 00 00 00 00 DC"},
        WriteCase{"PT1NegativeRemainder", "RzBitBtn12", {{"Cbox_105", "-1"}}, "", PT},
        WriteCase{"PT1TenThousandPT2Hundred", "RzBitBtn12", {{"Cbox_105", "10000"}, {"Cbox_107", "100"}},
                  "10 01 05 00 03 06 00 01 00 00 00 64"},
        WriteCase{"PT1BaseTenThousand", "RzBitBtn12", {{"Cbox_105", "35000"}, {"Cbox_107", "380"}},
                  "10 01 05 00 03 06 00 03 13 88 01 7C"},
        WriteCase{"PT2NotOffered", "RzBitBtn12", {{"Cbox_107", "230"}}, "", PT},
        WriteCase{"PT1Hexadecimal", "RzBitBtn12", {{"Cbox_105", "$2710"}}, "10 01 05 00 03 06 00 01 00 00 00 DC"},
        WriteCase{"CT1Four", "RzBitBtn17", {{"Cbox_108", "4"}}, "", CT},
        WriteCase{"CT1Five", "RzBitBtn17", {{"Cbox_108", "5"}}, "10 01 08 00 01 02 00 05"},
        WriteCase{"CT1SixThousand", "RzBitBtn17", {{"Cbox_108", "6000"}}, "10 01 08 00 01 02 17 70"},
        WriteCase{"CT1SixThousandOne", "RzBitBtn17", {{"Cbox_108", "6001"}}, "", CT},
        WriteCase{"CT1SixHundred", "RzBitBtn17", {{"Cbox_108", "600"}}, "10 01 08 00 01 02 02 58"},
        WriteCase{"CT1Blanks", "RzBitBtn17", {{"Cbox_108", " 600 "}}, "10 01 08 00 01 02 02 58"},
        WriteCase{"CT1TrailingLetter", "RzBitBtn17", {{"Cbox_108", "600A"}}, "", CT},
        WriteCase{"CT1Empty", "RzBitBtn17", {{"Cbox_108", ""}}, "", CT},
        WriteCase{"CT2CT3", "RzBitBtn18", {{"Cbox_115", "5"}, {"Cbox_116", "6000"}},
                  "10 01 15 00 02 04 00 05 17 70"},
        WriteCase{"CT3TooLow", "RzBitBtn18", {{"Cbox_116", "0"}}, "", CT},
        WriteCase{"IntervalFive", "RzBitBtn19", {{"Cbox_112", "#5"}}, "10 01 12 00 01 02 00 05"},
        WriteCase{"IntervalManual", "RzBitBtn19", {{"Cbox_112", "#0"}}, "10 01 12 00 01 02 00 00"},
        WriteCase{"IntervalTypedMatchesItem", "RzBitBtn19", {{"Cbox_112", "手动"}}, "10 01 12 00 01 02 00 00"},
        WriteCase{"IntervalTypedNoItem", "RzBitBtn19", {{"Cbox_112", "12"}}, "", Interval},
        WriteCase{"ModeEnergyPulse", "RzBitBtn20", {{"Cbox_109", "#0"}}, "10 01 09 00 01 02 00 00"},
        WriteCase{"ModeRelay", "RzBitBtn20", {{"Cbox_109", "#1"}}, "10 01 09 00 01 02 00 01"},
        WriteCase{"EnergyPulse", "RzBitBtn23",
                  {{"Cbox_10A", "Ep_exp"}, {"Cbox_10B", "无输出"}, {"Cbox_10C", "2"}, {"Cbox_10D", "10"}},
                  "10 01 0A 00 04 08 00 01 00 08 00 02 00 0A"},
        WriteCase{"EnergyPulseConstantTooHigh", "RzBitBtn23",
                  {{"Cbox_10A", "#0"}, {"Cbox_10B", "#0"}, {"Cbox_10D", "6001"}}, "", Pulse},
        WriteCase{"EnergyPulseWidthZero", "RzBitBtn23", {{"Cbox_10A", "#0"}, {"Cbox_10B", "#0"}, {"Cbox_10C", "0"}},
                  "", Pulse},
        WriteCase{"EnergyPulseWidestAndLargest", "RzBitBtn23",
                  {{"Cbox_10A", "#8"}, {"Cbox_10B", "#7"}, {"Cbox_10C", "100"}, {"Cbox_10D", "6000"}},
                  "10 01 0A 00 04 08 00 08 00 07 00 64 17 70"},
        WriteCase{"RelayOneWidthFifty", "RzBitBtn26",
                  {{"Cbox_10E", "#1"}, {"Cbox_10F", "50"}, {"Cbox_110", "#0"}, {"Cbox_111", "40"}},
                  "10 01 0E 00 04 08 00 01 00 32 00 00 00 28"},
        WriteCase{"RelayTwoWidthFifty", "RzBitBtn26",
                  {{"Cbox_10E", "#0"}, {"Cbox_10F", "5"}, {"Cbox_110", "#0"}, {"Cbox_111", "50"}}, "", Relay},
        WriteCase{"RelayOneWidthSixHundred", "RzBitBtn26",
                  {{"Cbox_10E", "#0"}, {"Cbox_10F", "600"}, {"Cbox_110", "#1"}, {"Cbox_111", "1"}},
                  "10 01 0E 00 04 08 00 00 02 58 00 01 00 01"},
        WriteCase{"RelayOneWidthTooWide", "RzBitBtn26",
                  {{"Cbox_10E", "#0"}, {"Cbox_10F", "601"}, {"Cbox_110", "#0"}}, "", Relay},
        // As the window creates them, every list entry shows a text but has no item chosen.
        WriteCase{"AtCreationInterval", "RzBitBtn19", {}, "", Interval},
        WriteCase{"AtCreationMode", "RzBitBtn20", {}, "", Mode},
        WriteCase{"AtCreationEnergyPulse", "RzBitBtn23", {}, "", Pulse},
        WriteCase{"AtCreationRelay", "RzBitBtn26", {}, "", Relay},
        WriteCase{"AtCreationPT", "RzBitBtn12", {}, "10 01 05 00 03 06 00 00 00 DC 00 DC"},
        WriteCase{"AtCreationCT1", "RzBitBtn17", {}, "10 01 08 00 01 02 00 05"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window binds the members by their buttons' names: the seven "写" buttons, each once.
TEST(WriteMembers, OnePerWriteButtonFoundByItsName) {
  std::set<std::string> controls;
  for (const WriteMember& member : writeMembers()) {
    // insert reports false for a name already in the set, so a duplicate fails here by name
    // instead of vanishing in the comparison below.
    EXPECT_TRUE(controls.insert(member.control).second) << member.control << " twice";
    // Compares addresses: the lookup must return a reference to the very element that
    // writeMembers() lists, not to a copy.
    EXPECT_EQ(&writeMember(member.control), &member);
  }
  // Set equality works both ways, so a missing member fails as well as an additional one.
  EXPECT_EQ(controls, (std::set<std::string>{"RzBitBtn12", "RzBitBtn17", "RzBitBtn18", "RzBitBtn19", "RzBitBtn20",
                                             "RzBitBtn23", "RzBitBtn26"}));
  // RzBitBtn21 is a real button, but it sends a read from the command catalogue. Looking it up
  // among the writes must throw rather than yield some default member.
  EXPECT_THROW(writeMember("RzBitBtn21"), std::invalid_argument);
}

}  // namespace
