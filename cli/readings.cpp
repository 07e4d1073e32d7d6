// Readings over the window's catalogue and decoders: requests out, named quantities back.
#include "cli/readings.h"

#include <array>
#include <map>
#include <string_view>

#include "cli/output.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/colors.h"
#include "protocol/commissioning.h"
#include "protocol/decoders.h"
#include "protocol/page_decoders.h"
#include "protocol/parameter_set.h"
#include "protocol/requests.h"

namespace cli {

namespace {

struct Row {
  const char* source;  // the window's display, lamp or entry
  const char* key;
  const char* label;
  const char* unit;
};

// The main face in the order an operator reads it: voltages, currents, power factors.
constexpr std::array<Row, 9> kMeasureRows{{
    {"labUA", "UA", "voltage UA", "V"},
    {"labUB", "UB", "voltage UB", "V"},
    {"labUC", "UC", "voltage UC", "V"},
    {"labIA", "IA", "current IA", "A"},
    {"labIB", "IB", "current IB", "A"},
    {"labIC", "IC", "current IC", "A"},
    {"labCOSA", "PFA", "power factor A", ""},
    {"labCOSB", "PFB", "power factor B", ""},
    {"labCOSC", "PFC", "power factor C", ""},
}};

constexpr std::array<Row, 8> kEnergyRows{{
    {"LED_156", "Ep_imp", "Ep_imp active, import", "kWh"},
    {"LED_158", "Ep_exp", "Ep_exp active, export", "kWh"},
    {"LED_15A", "Eq_imp", "Eq_imp reactive, inductive", "kvarh"},
    {"LED_15C", "Eq_exp", "Eq_exp reactive, capacitive", "kvarh"},
    {"LED_15E", "Ep_total", "Ep_total active, total", "kWh"},
    {"LED_160", "Ep_net", "Ep_net active, net", "kWh"},
    {"LED_162", "Eq_total", "Eq_total reactive, total", "kvarh"},
    {"LED_164", "Eq_net", "Eq_net reactive, net", "kvarh"},
}};

// The channels in the order of HarmonicChannel.
const std::vector<protocol::HarmonicChannelRead>& kChannelSources = protocol::harmonicChannelReads();

constexpr std::size_t kHarmonicLines = 30;
constexpr std::size_t kSteps = 21;
// The full-width colon of the harmonic lines, "总：5.0".
constexpr const char* kListColon = "\xEF\xBC\x9A";

const protocol::DisplayText* findDisplay(const protocol::DecodedView& view, const char* name) {
  for (const auto& d : view.displays)
    if (d.display == name) return &d;
  return nullptr;
}

std::string rowsFromDisplays(const protocol::DecodedView& view, const Row* rows, std::size_t count,
                             std::vector<Quantity>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const protocol::DisplayText* d = findDisplay(view, rows[i].source);
    if (!d) return std::string("the reply lacks ") + rows[i].key;
    out.push_back({rows[i].key, rows[i].label, d->text, rows[i].unit, Quantity::Kind::Number, {}});
  }
  return {};
}

std::string decodeMeasure(const Bytes& reply, std::vector<Quantity>& out) {
  const protocol::DecodedView view = protocol::DecodeBasicBlock(reply);
  if (std::string problem = rowsFromDisplays(view, kMeasureRows.data(), kMeasureRows.size(), out); !problem.empty())
    return problem;
  if (view.lamps.size() != kSteps) return "the reply lacks the capacitor steps";
  std::string steps;
  int in = 0;
  for (std::size_t n = 0; n < kSteps; ++n) {
    if (view.lamps[n].color != protocol::clRed) continue;
    ++in;
    steps += (steps.empty() ? "" : " ") + std::to_string(n + 1);
  }
  out.push_back({"steps_in", "steps switched in", std::to_string(in), "", Quantity::Kind::Number, {}});
  out.push_back({"steps", "switched steps", steps, "", Quantity::Kind::NumberList, {}});
  return {};
}

std::string decodeHarmonics(HarmonicChannel channel, const Bytes& reply, std::vector<Quantity>& out) {
  const protocol::HarmonicChannelRead& source = kChannelSources[static_cast<std::size_t>(channel)];
  const protocol::DecodedView view = protocol::DecodeHarmonics(reply, source.list);
  const std::string name = channelName(channel);
  if (!view.list || view.list->lines.size() != kHarmonicLines) return "the reply lacks orders of " + name;
  for (std::size_t i = 0; i < view.list->lines.size(); ++i) {
    const std::string& line = view.list->lines[i];
    const std::size_t colon = line.find(kListColon);
    if (colon == std::string::npos) return "the reply lacks orders of " + name;
    const std::string order = i == 0 ? "total" : line.substr(0, colon);
    out.push_back({name + "_" + order, name + (i == 0 ? " total" : " order " + order),
                   line.substr(colon + std::char_traits<char>::length(kListColon)), "%", Quantity::Kind::Number, {}});
  }
  return {};
}

std::string decodeBits(ReadingKind kind, const Bytes& reply, std::vector<Quantity>& out) {
  // The inputs' answer has the coils' layout, so the outputs' decoder reads both.
  const protocol::DecodedView view = protocol::DecodeDOStates(reply);
  if (view.lamps.size() != 4) return "the reply lacks the states";
  const bool outputs = kind == ReadingKind::DigitalOutputs;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string key = (outputs ? "DO" : "DI") + std::to_string(i + 1);
    out.push_back({key, (outputs ? "digital output " : "digital input ") + key,
                   view.lamps[i].color == protocol::clRed ? "on" : "off", "", Quantity::Kind::Text, {}});
  }
  return {};
}

// The replies decoded as the parameter page decodes them; JSON gets the parameter file's
// numbers and keys.
std::string decodeParams(const std::vector<Bytes>& r, std::vector<Quantity>& out) {
  const std::optional<protocol::ParameterSet> set = protocol::setFromReplies(r);
  if (!set) return "a parameter reply is short";
  for (const protocol::ParameterValue& v : set->values) {
    const protocol::ParameterDefinition& d = *protocol::parameterDefinition(v.key);
    std::string unit = d.unit;
    // Manual, the interval's first item, has no seconds.
    if (d.kind == protocol::ParameterKind::Index && v.value == 0) unit.clear();
    const bool number = d.kind == protocol::ParameterKind::Number;
    const std::string key = protocol::valueKey(d, v.value);
    const bool keyIsNumber = key == std::to_string(v.value);
    out.push_back({d.key, d.label, protocol::entryTextOf(d, v.value), unit,
                   number ? Quantity::Kind::Number : Quantity::Kind::Text, keyIsNumber ? key : jsonString(key)});
  }
  return {};
}

}  // namespace

const Quantity* Reading::find(const std::string& key) const {
  for (const Quantity& q : quantities)
    if (q.key == key) return &q;
  return nullptr;
}

std::vector<std::string> readingCommands(const ReadingChoice& choice) {
  switch (choice.kind) {
    case ReadingKind::Measure: return {protocol::CyclicReadCommand};
    case ReadingKind::Energy: return {protocol::EnergyPageReadCommand};
    case ReadingKind::Harmonics: {
      std::vector<std::string> commands;
      for (HarmonicChannel c : choice.channels)
        commands.push_back(protocol::catalogueCommand(kChannelSources[static_cast<std::size_t>(c)].button));
      return commands;
    }
    case ReadingKind::Params: return protocol::parameterReadCommands();
    case ReadingKind::DigitalOutputs: return {protocol::catalogueCommand("RzBitBtn7")};
    case ReadingKind::DigitalInputs: return {protocol::catalogueCommand("RzBitBtn6")};
  }
  return {};
}

Decoded decodeReading(const ReadingChoice& choice, const std::vector<Bytes>& replies) {
  Decoded d;
  d.reading.choice = choice;
  if (replies.size() != readingCommands(choice).size()) {
    d.problem = "replies missing";
    return d;
  }
  auto& out = d.reading.quantities;
  switch (choice.kind) {
    case ReadingKind::Measure: d.problem = decodeMeasure(replies[0], out); break;
    case ReadingKind::Energy:
      d.problem = rowsFromDisplays(protocol::DecodeEnergyBlock(replies[0]), kEnergyRows.data(), kEnergyRows.size(), out);
      break;
    case ReadingKind::Harmonics:
      for (std::size_t i = 0; i < choice.channels.size() && d.problem.empty(); ++i)
        d.problem = decodeHarmonics(choice.channels[i], replies[i], out);
      break;
    case ReadingKind::Params: d.problem = decodeParams(replies, out); break;
    case ReadingKind::DigitalOutputs:
    case ReadingKind::DigitalInputs: d.problem = decodeBits(choice.kind, replies[0], out); break;
  }
  if (!d.problem.empty()) out.clear();
  return d;
}

std::string readingTitle(const ReadingChoice& choice) {
  std::string title = readingName(choice.kind);
  if (choice.kind == ReadingKind::Harmonics)
    title += choice.channels.size() == kChannelSources.size() ? " all" : std::string(" ") + channelName(choice.channels.front());
  return title;
}

ReadOutcome readFrom(SerialBus& bus, std::uint8_t address, const ReadingChoice& choice) {
  ReadOutcome outcome;
  std::vector<Bytes> replies;
  for (const std::string& command : readingCommands(choice)) {
    Transaction t = bus.transact(address, command);
    if (t.failure != Failure::None) {
      outcome.failed = std::move(t);
      return outcome;
    }
    replies.push_back(std::move(t.reply));
  }
  Decoded decoded = decodeReading(choice, replies);
  if (!decoded.problem.empty()) {
    outcome.failed.failure = Failure::ShortReply;
    outcome.failed.problem = decoded.problem;
    return outcome;
  }
  outcome.reading = std::move(decoded.reading);
  return outcome;
}

}  // namespace cli
