// What a good command line sets; the bad ones are tried on the program itself.
#include <gtest/gtest.h>

#include "sim/options.h"

namespace {

TEST(Options, EveryOptionLandsWhereItBelongs) {
  // The arguments mix both spellings, "--baud=19200" and "--parity mark", so the parser has to
  // take a value from the same argument and from the next one.
  auto p = sim::parseOptions({"--port", "COM3", "--baud=19200", "--parity", "mark", "--address", "254",
                              "--seed", "18446744073709551615", "--frozen", "--drop", "3",
                              "--flip-crc", "12.5%", "--wrong-address", "7", "--exception", "100%",
                              "--exception-code", "11", "--delay", "250", "--burst", "16",
                              "--burst-size", "32", "--pace", "--log", "traffic.log"});
  ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
  const auto& o = p.options;
  EXPECT_EQ(o.port, "COM3");
  EXPECT_EQ(o.ptyLink, "");
  EXPECT_EQ(o.baud, 19200);
  EXPECT_EQ(o.parity, platform::Parity::Mark);
  EXPECT_EQ(o.addresses, std::vector<std::uint8_t>{254});
  // This is 2^64 - 1, the largest seed 64 bits hold. A parser going through a signed or floating
  // type would lose it.
  EXPECT_EQ(o.seed, 18446744073709551615ull);
  EXPECT_TRUE(o.frozen);
  // A fault's rate comes in two forms that land in different fields: "3" sets every to 3, while
  // "12.5%" sets percent to 12.5.
  EXPECT_EQ(o.faults.drop.every, 3u);
  EXPECT_DOUBLE_EQ(o.faults.flipCrc.percent, 12.5);
  EXPECT_EQ(o.faults.wrongAddress.every, 7u);
  EXPECT_DOUBLE_EQ(o.faults.exception.percent, 100);
  EXPECT_EQ(o.faults.exceptionCode, 11);
  EXPECT_EQ(o.faults.delayMs, 250);
  EXPECT_EQ(o.faults.burstGapMs, 16);
  EXPECT_EQ(o.faults.burstSize, 32);
  EXPECT_TRUE(o.faults.pace);
  EXPECT_EQ(o.logFile, "traffic.log");
}

TEST(Options, DefaultsAreTheToolsOwn) {
  auto p = sim::parseOptions({"--pty", "controller"});
  ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
  EXPECT_EQ(p.options.ptyLink, "controller");
  EXPECT_EQ(p.options.baud, 9600);
  EXPECT_EQ(p.options.parity, platform::Parity::None);
  EXPECT_EQ(p.options.addresses, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(p.options.seed);
  EXPECT_FALSE(p.options.frozen);
  EXPECT_FALSE(p.options.faults.drop.enabled());
}

struct AddressCase {
  const char* name;
  const char* text;
  std::vector<std::uint8_t> addresses;  // empty: refused
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressList : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressList, GivesOneControllerEachOrIsRefused) {
  const AddressCase& c = GetParam();
  const sim::ParsedOptions p = sim::parseOptions({"--pty", "controller", "--address", c.text});
  // The expected list also chooses the branch. A refusal is checked by its outcome and by the
  // option's name in the message, not by the full wording.
  if (c.addresses.empty()) {
    EXPECT_EQ(p.outcome, sim::ParsedOptions::Outcome::Error);
    EXPECT_NE(p.error.find("--address"), std::string::npos) << p.error;
  } else {
    ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
    // The comparison includes the order: "9,1-2,254" gives 9, 1, 2, 254, with the range expanded
    // where it stands and nothing sorted.
    EXPECT_EQ(p.options.addresses, c.addresses);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, AddressList, ::testing::Values(
    AddressCase{"List",            "1,17,37",  {1, 17, 37}},
    AddressCase{"Range",           "1-4",      {1, 2, 3, 4}},
    AddressCase{"RangeAndSingles", "9,1-2,254", {9, 1, 2, 254}},
    AddressCase{"Twice",           "1,2,1",    {}},
    AddressCase{"OverlappingRanges", "1-3,3-4", {}},
    AddressCase{"Broadcast",       "0",        {}},
    AddressCase{"PastTheLast",     "250-255",  {}},
    AddressCase{"Backwards",       "8-1",      {}},
    AddressCase{"EmptyMember",     "1,,2",     {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Options, FaultyNamesControllersOfTheBusOnly) {
  // Here --faulty comes before the --address list that makes 17 valid, so the check can only be
  // made once all arguments are read. Below, the order is reversed and 2 is on no list.
  auto p = sim::parseOptions({"--pty", "c", "--faulty", "17", "--address", "1,17"});
  ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
  EXPECT_EQ(p.options.faultyAddresses, std::vector<std::uint8_t>{17});
  p = sim::parseOptions({"--pty", "c", "--address", "1,17", "--faulty", "2"});
  EXPECT_EQ(p.outcome, sim::ParsedOptions::Outcome::Error);
  EXPECT_NE(p.error.find("--faulty: no controller at 2"), std::string::npos) << p.error;
}

}  // namespace

// Found by fuzzing: an argument's line break made the one line of a refusal two, and its
// control characters reached the terminal as they were.
TEST(Options, ARefusalShowsControlCharactersEscaped) {
  // The two cases reach the message by different ways: the first as an option's value, the second
  // as the name of an unknown option. In the literal, the hex escape ends at '[', which is no hex
  // digit.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--parity", "x\ny"},
                                               std::vector<std::string>{"--bogus\x1B[2J"}}) {
    const sim::ParsedOptions p = sim::parseOptions(args);
    EXPECT_EQ(p.outcome, sim::ParsedOptions::Outcome::Error);
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\x1B'), std::string::npos) << p.error;
    // The argument count tells the cases apart, two for the parity value and one for the bogus
    // option. The doubled backslashes look for the visible text, a backslash followed by n or by
    // x1B.
    EXPECT_NE(p.error.find(args.size() == 2 ? "x\\ny" : "--bogus\\x1B[2J"), std::string::npos) << p.error;
  }
}
