// The report's reads from the blocks' values: the nine readings in the face's order with the
// displays' texts, the steps as far as their bytes came, the counters, and a failed read named.
#include "protocol/commissioning.h"

#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "protocol/block_values.h"
#include "protocol/catalogue.h"

using namespace protocol;

namespace {

Bytes readReply(Bytes data) {
  Bytes frame{0x01, 0x03, static_cast<std::uint8_t>(data.size())};
  frame.insert(frame.end(), data.begin(), data.end());
  return commlink::rtu::withCrc(frame);
}

// The basic block, `bytes` of its data: PFA 0.980, UA 230.4, IC 101.9; steps 1, 16, 17 and 21.
Bytes basicBlock(std::size_t bytes = 2 * BasicBlockRegisters) {
  Bytes data(2 * BasicBlockRegisters, 0);
  const auto put = [&](std::size_t k, std::uint16_t v) {
    data[2 * k] = static_cast<std::uint8_t>(v >> 8);
    data[2 * k + 1] = static_cast<std::uint8_t>(v & 0xFF);
  };
  put(0, 980);
  put(3, 2304);
  put(8, 1019);
  data[StepsByte1to8 - 3] = 0x01;
  data[StepsByte9to16 - 3] = 0x80;
  data[StepsByte17to21 - 3] = 0x11;
  data.resize(bytes);
  return readReply(data);
}

// Ep_imp 12345.6 kWh, Eq_net -1.5 kvarh, the rest 0.
Bytes energyBlock() {
  Bytes data(32, 0);
  const auto put = [&](std::size_t counter, std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) data[4 * counter + b] = static_cast<std::uint8_t>(raw >> (24 - 8 * b));
  };
  put(0, 123456);
  put(7, -15);
  return readReply(data);
}

// Answers the two blocks; every other read gets no reply.
CommissioningData gathered(const Bytes& basic) {
  CommissioningData data;
  gatherCommissioningData(
      [&](std::uint8_t, const std::string& command) {
        if (command == CyclicReadCommand) return Exchange{basic, {}, 0};
        if (command == EnergyPageReadCommand) return Exchange{energyBlock(), {}, 0};
        return Exchange{{}, "no reply", 4};
      },
      1, data);
  return data;
}

TEST(CommissioningData, TakesTheBlocksValuesWithTheDisplaysTexts) {
  const CommissioningData data = gathered(basicBlock());
  ASSERT_EQ(data.readings.size(), 9u);
  EXPECT_EQ(data.readings[0].caption, "UA 电压");
  EXPECT_EQ(data.readings[0].text, "230.4");
  EXPECT_EQ(data.readings[5].caption, "IC 电流");
  EXPECT_EQ(data.readings[5].text, "101.9");
  EXPECT_EQ(data.readings[6].caption, "A相功率因数");
  EXPECT_EQ(data.readings[6].text, "0.980");
  std::vector<bool> steps(StepCount, false);
  for (int n : {1, 16, 17, 21}) steps[n - 1] = true;
  EXPECT_EQ(data.steps, steps);
  ASSERT_EQ(data.energy.size(), 8u);
  EXPECT_EQ(data.energy[0].text, "12345.6");
  EXPECT_EQ(data.energy[7].caption, "网络无功电度 Eq_net");
  EXPECT_EQ(data.energy[7].text, "-1.5");
  // The spectra and the parameters got no reply: each read is named, once.
  EXPECT_EQ(data.problems.size(), 7u);
  EXPECT_EQ(data.problems.front(), "UA 谐波：no reply");
}

TEST(CommissioningData, StepsAsFarAsTheirBytesCame) {
  // Up to byte 106 of the reply: steps 1 to 16, none of 17 to 21.
  EXPECT_EQ(gathered(basicBlock(StepsByte9to16 - 3 + 1)).steps.size(), 16u);
  EXPECT_TRUE(gathered(basicBlock(StepsByte1to8 - 3 + 1)).steps.empty());
}

}  // namespace
