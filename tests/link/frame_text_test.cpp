// Frame text conversions and TCommTrm's Crc16.
#include "link/frame_text.h"

#include <gtest/gtest.h>

#include "link/UCommTrm.h"

using namespace commlink;

// The CRC 0x2184 goes out low byte first, as 84 21. With a count of 0 the result is the starting
// value 0xFFFF and the pointer is not read, so null is allowed.
TEST(Crc16, WorkedExampleAndEmpty) {
  const std::uint8_t frame[] = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};
  EXPECT_EQ(TCommTrm::Crc16(frame, 6), 0x2184);
  EXPECT_EQ(TCommTrm::Crc16(frame, 0), 0xFFFF);
  EXPECT_EQ(TCommTrm::Crc16(nullptr, 0), 0xFFFF);
}

struct ParseCase {
  const char* name;
  const char* text;
  std::vector<std::uint8_t> bytes;
};
// GoogleTest finds this overload by its name and prints the row's name instead of the raw bytes of
// the struct.
void PrintTo(const ParseCase& row, std::ostream* os) { *os << row.name; }

class ParseFrameTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFrameTextTest, GivesBytes) {
  EXPECT_EQ(ParseFrameText(GetParam().text), GetParam().bytes);
}

// A token longer than two digits keeps its low byte: 123 gives 0x23 and ABCDEF gives 0xEF. The
// literal after \x01 is split because a hex escape swallows every hex digit that follows, so
// "\x0103" would be one character.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ParseFrameTextTest,
    ::testing::Values(
        ParseCase{"Plain", "01 03 01 00 00 35", {0x01, 0x03, 0x01, 0x00, 0x00, 0x35}},
        ParseCase{"RunsTabsTrailing", "01  03\t01 00 00 35 ", {0x01, 0x03, 0x01, 0x00, 0x00, 0x35}},
        ParseCase{"ControlCharsSeparate", "\r\n01\x01" "03\x1f 01 00 00 35\n", {0x01, 0x03, 0x01, 0x00, 0x00, 0x35}},
        ParseCase{"SingleDigits", "1 3 1 0 0 35", {0x01, 0x03, 0x01, 0x00, 0x00, 0x35}},
        ParseCase{"LowerCase", "03 02 00 00 1e", {0x03, 0x02, 0x00, 0x00, 0x1E}},
        ParseCase{"UpperCase", "03 02 00 00 1E", {0x03, 0x02, 0x00, 0x00, 0x1E}},
        ParseCase{"LongTokenKeepsLowByte", "123 ABCDEF", {0x23, 0xEF}},
        ParseCase{"Empty", "", {}},
        ParseCase{"BlankOnly", " \t \n ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Good tokens before the bad one do not save the text: "01 G3" throws and returns no bytes. The
// message quotes the token as written, after a dollar sign.
TEST(ParseFrameText, BadTokenNamesItWithDollar) {
  struct Bad { const char* text; const char* message; };
  for (const Bad& bad : {Bad{"0x01 03", "'$0x01' is not a valid integer value"},
                         Bad{"01 G3", "'$G3' is not a valid integer value"},
                         Bad{"01 -1", "'$-1' is not a valid integer value"}}) {
    try {
      ParseFrameText(bad.text);
      ADD_FAILURE() << bad.text << " was accepted";
    } catch (const FrameTextError& e) {
      EXPECT_STREQ(e.what(), bad.message);
    }
  }
}

TEST(FormatHexByte, TwoUpperCaseDigits) {
  EXPECT_EQ(FormatHexByte(0x00), "00");
  EXPECT_EQ(FormatHexByte(0x0A), "0A");
  EXPECT_EQ(FormatHexByte(0xFE), "FE");
}

TEST(FormatFrameText, UpperCaseSingleSpacesTrimmed) {
  EXPECT_EQ(FormatFrameText(std::vector<std::uint8_t>{0x0A, 0xFF, 0x00}), "0A FF 00");
  EXPECT_EQ(FormatFrameText(std::vector<std::uint8_t>{0x07}), "07");
  EXPECT_EQ(FormatFrameText(std::vector<std::uint8_t>{}), "");
  std::string text;
  // This overload appends a space and then the byte, so text built from nothing starts with a
  // space until TrimFrameText takes it off.
  FormatFrameText(text, 0x0A);
  FormatFrameText(text, 0xFF);
  EXPECT_EQ(text, " 0A FF");
  EXPECT_EQ(TrimFrameText(text), "0A FF");
}
