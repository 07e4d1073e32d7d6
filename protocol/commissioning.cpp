// The commissioning report's reads over the catalogue, decoded by the window's decoders.
#include "protocol/commissioning.h"

#include "protocol/colors.h"
#include "protocol/decoders.h"
#include "protocol/page_decoders.h"
#include "protocol/requests.h"

namespace protocol {

namespace {

struct Source {
  const char* display;
  const char* caption;
  const char* unit;
};

// The main face in the order an operator reads it.
const Source kReadings[] = {
    {"labUA", "UA 电压", "V"},   {"labUB", "UB 电压", "V"},   {"labUC", "UC 电压", "V"},
    {"labIA", "IA 电流", "A"},   {"labIB", "IB 电流", "A"},   {"labIC", "IC 电流", "A"},
    {"labCOSA", "A相功率因数", ""}, {"labCOSB", "B相功率因数", ""}, {"labCOSC", "C相功率因数", ""},
};

const Source kEnergy[] = {
    {"LED_156", "有功电度 Ep_imp", "kWh"},     {"LED_158", "有功电度 Ep_exp", "kWh"},
    {"LED_15A", "感性无功电度 Eq_imp", "kvarh"}, {"LED_15C", "容性无功电度 Eq_exp", "kvarh"},
    {"LED_15E", "净有功电度 Ep_total", "kWh"},   {"LED_160", "网络有功电度 Ep_net", "kWh"},
    {"LED_162", "净无功电度 Eq_total", "kvarh"}, {"LED_164", "网络无功电度 Eq_net", "kvarh"},
};

std::vector<CaptionedValue> captioned(const DecodedView& view, const Source* sources, std::size_t count) {
  std::vector<CaptionedValue> values;
  for (std::size_t i = 0; i < count; ++i)
    for (const DisplayText& d : view.displays)
      if (d.display == sources[i].display) values.push_back({sources[i].caption, d.text, sources[i].unit});
  return values;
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
    const DecodedView view = DecodeBasicBlock(*block);
    data.readings = captioned(view, kReadings, std::size(kReadings));
    for (const LampColor& lamp : view.lamps) data.steps.push_back(lamp.color == clRed);
  }
  if (const auto block = read(EnergyPageReadCommand, "电度"))
    data.energy = captioned(DecodeEnergyBlock(*block), kEnergy, std::size(kEnergy));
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
