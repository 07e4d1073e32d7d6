// The parameter reading decoded from hand-made replies: items by index, PT1 from its two
// registers, the manual interval without seconds, a short reply refused.
#include <gtest/gtest.h>

#include "cli/readings.h"
#include "link/rtu_frame.h"

namespace {

using cli::Bytes;

// A read reply holding these registers.
Bytes reply(std::vector<std::uint16_t> registers) {
  Bytes frame{0x01, 0x03, static_cast<std::uint8_t>(2 * registers.size())};
  for (std::uint16_t r : registers) {
    frame.push_back(static_cast<std::uint8_t>(r >> 8));
    frame.push_back(static_cast<std::uint8_t>(r & 0xFF));
  }
  return commlink::rtu::withCrc(frame);
}

// The seven replies in the order of the reads: PT, CT1, CT2 and CT3, interval, mode,
// energy pulses, relays.
std::vector<Bytes> replies(std::uint16_t interval, std::uint16_t mode) {
  return {reply({3, 5000, 380}), reply({600}), reply({100, 200}), reply({interval}), reply({mode}),
          reply({1, 9, 4, 12}), reply({0, 7, 1, 40})};
}

cli::ReadingChoice params() { return {cli::ReadingKind::Params, {}}; }

std::pair<std::string, std::string> valueAndUnit(const cli::Decoded& d, const std::string& key) {
  const cli::Quantity* q = d.reading.find(key);
  if (!q) return {"(missing)", ""};
  return {q->text, q->unit};
}

TEST(ParamsDecode, EveryEntryAsThePageShowsIt) {
  const cli::Decoded d = cli::decodeReading(params(), replies(3, 0));
  ASSERT_EQ(d.problem, "");
  ASSERT_EQ(d.reading.quantities.size(), 15u);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(valueAndUnit(d, "PT1"), P("35000", "V"));
  EXPECT_EQ(valueAndUnit(d, "PT2"), P("380", "V"));
  EXPECT_EQ(valueAndUnit(d, "CT1"), P("600", "A"));
  EXPECT_EQ(valueAndUnit(d, "CT3"), P("200", "A"));
  EXPECT_EQ(valueAndUnit(d, "interval"), P("3", "s"));
  EXPECT_EQ(valueAndUnit(d, "mode"), P("电度脉冲方式", ""));
  EXPECT_EQ(valueAndUnit(d, "DO2_energy").second, "");
  EXPECT_EQ(valueAndUnit(d, "pulse_constant"), P("12", "x 10 pulses/kWh"));
  EXPECT_EQ(valueAndUnit(d, "relay2_width"), P("40", "x 50 ms"));
  // Keys in the order of the page's entries.
  EXPECT_EQ(d.reading.quantities.front().key, "PT1");
  EXPECT_EQ(d.reading.quantities.back().key, "relay2_width");
}

TEST(ParamsDecode, TheManualIntervalHasNoSeconds) {
  const cli::Decoded d = cli::decodeReading(params(), replies(0, 1));
  ASSERT_EQ(d.problem, "");
  EXPECT_EQ(valueAndUnit(d, "interval"), (std::pair<std::string, std::string>("手动", "")));
}

TEST(ParamsDecode, AnIndexWithoutAnItemShowsTheNumber) {
  const cli::Decoded d = cli::decodeReading(params(), replies(3, 7));
  ASSERT_EQ(d.problem, "");
  EXPECT_EQ(valueAndUnit(d, "mode").first, "7");
}

TEST(ParamsDecode, AShortReplyIsRefusedAndNothingIsShown) {
  std::vector<Bytes> r = replies(3, 0);
  r[5] = reply({1, 9, 4});
  const cli::Decoded d = cli::decodeReading(params(), r);
  EXPECT_EQ(d.problem, "a parameter reply is short");
  EXPECT_TRUE(d.reading.quantities.empty());
}

}  // namespace
