// Fault rates: what the flags accept, and random rates that hold their rate and their seed.
#include <gtest/gtest.h>

#include "sim/faults.h"

namespace {

using namespace std::chrono_literals;
using Mode = sim::FaultRate::Mode;

// One flag text and what parsing it must give. For a row with valid false, the test stops before
// mode, every and percent are looked at.
struct RateCase {
  const char* name;
  const char* text;
  bool valid;
  Mode mode;
  std::uint32_t every;
  double percent;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const RateCase kRates[] = {
  {"EveryReply",      "1",     true,  Mode::EveryNth, 1, 0},
  {"EveryThird",      "3",     true,  Mode::EveryNth, 3, 0},
  {"Quarter",         "25%",   true,  Mode::Percent, 0, 25},
  {"HalfAPercent",    "0.5%",  true,  Mode::Percent, 0, 0.5},
  {"Always",          "100%",  true,  Mode::Percent, 0, 100},
  {"Empty",           "",      false, Mode::Off, 0, 0},
  {"Zero",            "0",     false, Mode::Off, 0, 0},
  {"Negative",        "-1",    false, Mode::Off, 0, 0},
  {"Word",            "often", false, Mode::Off, 0, 0},
  {"TrailingLetters", "3x",    false, Mode::Off, 0, 0},
  {"ZeroPercent",     "0%",    false, Mode::Off, 0, 0},
  {"OverHundred",     "101%",  false, Mode::Off, 0, 0},
  {"PercentOnly",     "%",     false, Mode::Off, 0, 0},
};
// clang-format on

class FaultRateText : public ::testing::TestWithParam<RateCase> {};

TEST_P(FaultRateText, ParsesAsACountOrARate) {
  const RateCase& c = GetParam();
  auto r = sim::FaultRate::parse(c.text);
  ASSERT_EQ(r.has_value(), c.valid);
  if (!r) return;
  EXPECT_EQ(r->mode, c.mode);
  // The figure of the mode not in use must be 0: "3" gives every 3 and percent 0, "25%" gives
  // every 0 and percent 25.
  EXPECT_EQ(r->every, c.every);
  EXPECT_DOUBLE_EQ(r->percent, c.percent);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultRateText, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

// Tells which replies of a run are dropped, in order. The percent goes through the flag's own
// parser, 25 as "25.000000%", and must be a rate it accepts, as the result is used directly.
std::vector<bool> dropPattern(double percent, std::uint64_t seed, int replies) {
  sim::FaultOptions o;
  o.drop = *sim::FaultRate::parse(std::to_string(percent) + "%");
  sim::ReplyShaper shaper(o, seed, 1000us);
  std::vector<bool> dropped;
  for (int i = 0; i < replies; ++i) dropped.push_back(shaper.shape({1, 3, 0, 0, 0}).dropped);
  return dropped;
}

TEST(RandomFaultRate, HoldsItsRateAndRepeatsWithItsSeed) {
  auto a = dropPattern(25, 11, 4000);
  auto hits = std::count(a.begin(), a.end(), true);
  // A quarter of 4000 is 1000. The bounds lie 200 to either side, over seven standard deviations
  // of about 27, and the fixed seed gives the same count on each run.
  EXPECT_GT(hits, 800);
  EXPECT_LT(hits, 1200);
  EXPECT_EQ(dropPattern(25, 11, 4000), a);
  EXPECT_NE(dropPattern(25, 12, 4000), a);
}

}  // namespace
