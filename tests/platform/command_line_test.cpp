// A long option's value: inline after '=', the next argument, or a complaint.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of argument lists through splitLongOption and takeOptionValue, the two steps that
// turn a long option into its value. Each row puts the option at index 0 and states the value, the
// index afterwards and the complaint expected. The index moves only when the value came from the
// following argument.
struct ValueCase {
  const char* name;
  std::vector<std::string> args;  // the option first
  bool takesValue;
  std::string value;
  std::size_t next;  // where the parser goes on
  std::string complaint;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class OptionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OptionValueTest, TakesItsValueOrSaysWhyNot) {
  const ValueCase& c = GetParam();
  const platform::LongOption option = platform::splitLongOption(c.args[0]);
  std::size_t i = 0;
  // A marker no row expects: an empty inline value, and a flag without a value, must both
  // overwrite it with an empty string.
  std::string value = "untouched";
  const std::string complaint = platform::takeOptionValue(c.args, i, option, c.takesValue, value);
  EXPECT_EQ(complaint, c.complaint);
  // After a complaint the value is left unchecked, but the index still is: it must stay at 0.
  if (c.complaint.empty()) {
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(i, c.next);
}

// "--log=a=b" splits at the first equals sign only, giving "a=b". "--port --yes" takes "--yes" as
// the port, since a required value is accepted whatever it looks like. "--yes=" is refused
// although nothing follows the sign: the sign alone counts as giving a value.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionValueTest,
    ::testing::Values(ValueCase{"Inline", {"--baud=9600", "measure"}, true, "9600", 0, ""},
                      ValueCase{"InlineEmpty", {"--port=", "measure"}, true, "", 0, ""},
                      ValueCase{"InlineKeepsLaterEquals", {"--log=a=b"}, true, "a=b", 0, ""},
                      ValueCase{"NextArgument", {"--baud", "9600", "measure"}, true, "9600", 1, ""},
                      ValueCase{"NextArgumentThatLooksLikeAnOption", {"--port", "--yes"}, true, "--yes", 1, ""},
                      ValueCase{"MissingValue", {"--baud"}, true, "", 0, "--baud needs a value"},
                      ValueCase{"Flag", {"--yes", "measure"}, false, "", 0, ""},
                      ValueCase{"FlagGivenAValue", {"--yes=1"}, false, "", 0, "--yes takes no value"},
                      ValueCase{"FlagGivenAnEmptyValue", {"--yes="}, false, "", 0, "--yes takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
