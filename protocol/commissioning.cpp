// The commissioning report's reads over the catalogue, taken as the blocks' values.
#include "protocol/commissioning.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "protocol/block_values.h"
#include "protocol/catalogue.h"
#include "protocol/page_decoders.h"

namespace protocol {

namespace {

struct Source {
  std::size_t value;  // its place among the block's values
  const char* caption;
  const char* unit;
};

// The main face in the order an operator reads it; the block has the power factors first.
const Source kReadings[] = {
    {3, "UA 电压", "V"},      {4, "UB 电压", "V"},      {5, "UC 电压", "V"},
    {6, "IA 电流", "A"},      {7, "IB 电流", "A"},      {8, "IC 电流", "A"},
    {0, "A相功率因数", ""},   {1, "B相功率因数", ""},   {2, "C相功率因数", ""},
};

// The counters in the block's order.
const Source kEnergy[] = {
    {0, "有功电度 Ep_imp", "kWh"},     {1, "有功电度 Ep_exp", "kWh"},
    {2, "感性无功电度 Eq_imp", "kvarh"}, {3, "容性无功电度 Eq_exp", "kvarh"},
    {4, "净有功电度 Ep_total", "kWh"},   {5, "网络有功电度 Ep_net", "kWh"},
    {6, "净无功电度 Eq_total", "kvarh"}, {7, "网络无功电度 Eq_net", "kvarh"},
};

// The values the reply holds, with the texts the window's displays show of them.
template <std::size_t N>
std::vector<CaptionedValue> captioned(const std::array<std::optional<Scaled>, N>& values, const Source* sources,
                                      std::size_t count) {
  std::vector<CaptionedValue> shown;
  for (std::size_t i = 0; i < count; ++i)
    if (const auto& v = values.at(sources[i].value)) shown.push_back({sources[i].caption, v->text(), sources[i].unit});
  return shown;
}

}  // namespace

const std::vector<HarmonicChannelRead>& harmonicChannelReads() {
  static const std::vector<HarmonicChannelRead> reads = {
      {"UA", "RzBitBtn32", "hwlist_a"},  {"UB", "RzBitBtn33", "hwlist_b"},  {"UC", "RzBitBtn34", "hwlist_c"},
      {"IA", "RzBitBtn35", "hwlist_a1"}, {"IB", "RzBitBtn36", "hwlist_b1"}, {"IC", "RzBitBtn37", "hwlist_c1"}};
  return reads;
}

void gatherCommissioningData(const Transact& transact, std::uint8_t address, CommissioningData& data) {
  const auto read = [&](const std::string& command, const char* what) -> std::optional<Bytes> {
    Exchange e = transact(address, command);
    if (!e.ok()) {
      data.problems.push_back(std::string(what) + "：" + e.problem);
      return std::nullopt;
    }
    return std::move(e.reply);
  };

  if (const auto block = read(CyclicReadCommand, "测量值")) {
    const BasicValues values = readBasicBlock(*block);
    data.readings = captioned(values.quantities, kReadings, std::size(kReadings));
    // As far as the step bytes came, as the lamps show them.
    const std::size_t steps = values.steps17to21 ? StepCount : values.steps1to16 ? 16 : 0;
    for (std::size_t n = 0; n < steps; ++n) data.steps.push_back(values.steps[n]);
  }
  if (const auto block = read(EnergyPageReadCommand, "电度"))
    data.energy = captioned(readEnergyBlock(*block), kEnergy, std::size(kEnergy));
  for (const HarmonicChannelRead& channel : harmonicChannelReads()) {
    const std::string what = std::string(channel.name) + " 谐波";
    if (const auto reply = read(catalogueCommand(channel.button), what.c_str()))
      if (auto spectrum = spectrumOf(*reply, channel.list)) {
        spectrum->list = channel.name;
        data.harmonics.push_back(std::move(*spectrum));
      }
  }
  SetOutcome set = readSet(transact, address);
  if (set.set) data.parameters = std::move(set.set);
  else data.problems.push_back("参数：" + set.problem);
}

}  // namespace protocol
