// The protocol's number texts: fixed-point values and the operator's integers.
#include "protocol/text_format.h"

#include <clocale>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "protocol/decoders.h"

using namespace protocol;

// `value` is the number scaled by ten to the power of `decimals`: 2295 with 1 decimal reads 229.5.
// Its 64 bits leave room to negate the smallest 32-bit value.
struct FixedCase {
  const char* name;
  std::int64_t value;
  int decimals;
  const char* text;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class FixedPointTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedPointTest, Formats) {
  EXPECT_EQ(fixedPoint(GetParam().value, GetParam().decimals), GetParam().text);
}

// The values between -1 and 1 matter most: -5 / 10 is 0 in integer division and loses the sign,
// yet the text must be "-0.5". With 3 decimals, 980 needs its leading zero and all three digits.
INSTANTIATE_TEST_SUITE_P(
    Values, FixedPointTest,
    ::testing::Values(FixedCase{"Voltage", 2295, 1, "229.5"}, FixedCase{"BelowOne", 5, 1, "0.5"},
                      FixedCase{"Zero", 0, 1, "0.0"}, FixedCase{"NegativeTenth", -10, 1, "-1.0"},
                      FixedCase{"NegativeBelowOne", -5, 1, "-0.5"}, FixedCase{"PowerFactor", 980, 3, "0.980"},
                      FixedCase{"PowerFactorFull", 65535, 3, "65.535"},
                      FixedCase{"Int32Min", std::numeric_limits<std::int32_t>::min(), 1, "-214748364.8"},
                      FixedCase{"Int32Max", std::numeric_limits<std::int32_t>::max(), 1, "214748364.7"}),
    [](const auto& info) { return std::string(info.param.name); });

// A desktop whose locale writes decimal commas must still see '.' on the displays.
TEST(FixedPoint, IgnoresACommaLocale) {
  // Copied into a string, because a later setlocale call may overwrite the text behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* commaLocale = nullptr;
  // setlocale both tests and sets: a name that is not installed returns null and changes nothing,
  // so the loop ends with the first one found already in force.
  for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"})
    if (std::setlocale(LC_ALL, candidate)) {
      commaLocale = candidate;
      break;
    }
  if (!commaLocale) GTEST_SKIP() << "no locale with a decimal comma is installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  // Address, function, a count of 4 and then FFFFFFF6, which is -10 as a signed 32-bit number and
  // -1.0 with one decimal. The last two bytes fill the place of the CRC.
  const Bytes energy = {0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xF6, 0x00, 0x00};
  const std::string shown = DecodeEnergyBlock(energy).displays.at(0).text;
  const std::string voltage = fixedPoint(2295, 1);
  // Both texts were made under the comma locale; the old one comes back before the checks, so a
  // failed one cannot leave the comma to later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(voltage, "229.5");
  EXPECT_EQ(shown, "-1.0");
}

// An unset `value` means the text must be refused.
struct IntegerCase {
  const char* name;
  const char* text;
  std::optional<std::int32_t> value;
};
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class ConvertIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ConvertIntegerTest, Converts) {
  EXPECT_EQ(convertInteger(GetParam().text), GetParam().value);
}

// The accepted form is blanks, a sign, a hex prefix, digits, blanks. So "-$10" is -16 but "$-10"
// is refused, and 0x258 is 2 * 256 + 5 * 16 + 8 = 600. Values outside 32 bits are refused, not
// wrapped: $80000000 does not turn negative.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertIntegerTest,
    ::testing::Values(
        IntegerCase{"Decimal", "600", 600}, IntegerCase{"BlanksAround", " 600 ", 600},
        IntegerCase{"TabsAndLineBreaks", "\t600\r\n", 600}, IntegerCase{"Plus", "+5", 5},
        IntegerCase{"Minus", "-1", -1}, IntegerCase{"LeadingZeros", "007", 7},
        IntegerCase{"DollarHex", "$1F", 31}, IntegerCase{"XHex", "x1f", 31}, IntegerCase{"UpperXHex", "X1F", 31},
        IntegerCase{"ZeroXHex", "0x258", 600}, IntegerCase{"ZeroUpperXHex", "0X258", 600},
        IntegerCase{"NegativeHex", "-$10", -16}, IntegerCase{"Int32Max", "2147483647", 2147483647},
        IntegerCase{"Int32Min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
        IntegerCase{"HexInt32Max", "$7FFFFFFF", 2147483647},
        IntegerCase{"Empty", "", std::nullopt}, IntegerCase{"BlanksOnly", "   ", std::nullopt},
        IntegerCase{"TrailingLetter", "600A", std::nullopt}, IntegerCase{"InnerBlank", "6 00", std::nullopt},
        IntegerCase{"SignOnly", "-", std::nullopt}, IntegerCase{"PrefixOnly", "0x", std::nullopt},
        IntegerCase{"DollarOnly", "$", std::nullopt}, IntegerCase{"HexWithoutPrefix", "1F", std::nullopt},
        IntegerCase{"SignAfterPrefix", "$-10", std::nullopt}, IntegerCase{"Decimals", "5.0", std::nullopt},
        IntegerCase{"AboveInt32", "2147483648", std::nullopt}, IntegerCase{"BelowInt32", "-2147483649", std::nullopt},
        IntegerCase{"HexAboveInt32", "$80000000", std::nullopt},
        IntegerCase{"ManyDigits", "99999999999999999999999", std::nullopt},
        IntegerCase{"FullWidthDigits", "６００", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
