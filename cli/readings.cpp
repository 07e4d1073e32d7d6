// Readings over the window's catalogue and decoders: requests out, named quantities back.
#include "cli/readings.h"

#include <array>
#include <map>
#include <string_view>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/block_values.h"
#include "protocol/catalogue.h"
#include "protocol/commissioning.h"
#include "protocol/page_decoders.h"
#include "protocol/parameter_set.h"

namespace cli {

namespace {

// Turns a choice of reading into bus commands and their replies into named quantities. readFrom
// sends the commands one by one, stops at the first failed transaction, and hands the collected
// replies to decodeReading, which picks the decoder by kind. Commands and replies are matched by
// position alone, so the order readingCommands gives is the one the decoders count on. Decoders
// return a problem text, empty for success, and a reading with a problem keeps no quantities.
struct Row {
  const char* key;
  const char* label;
  const char* unit;
};

// The main face in the order an operator reads it: voltages, currents, power factors.
constexpr std::array<Row, 9> kMeasureRows{{
    {"UA", "voltage UA", "V"},
    {"UB", "voltage UB", "V"},
    {"UC", "voltage UC", "V"},
    {"IA", "current IA", "A"},
    {"IB", "current IB", "A"},
    {"IC", "current IC", "A"},
    {"PFA", "power factor A", ""},
    {"PFB", "power factor B", ""},
    {"PFC", "power factor C", ""},
}};

// Paired with the values of readEnergyBlock by index, with no reordering in between, so the rows
// must stay in the block's order.
constexpr std::array<Row, 8> kEnergyRows{{
    {"Ep_imp", "Ep_imp active, import", "kWh"},
    {"Ep_exp", "Ep_exp active, export", "kWh"},
    {"Eq_imp", "Eq_imp reactive, inductive", "kvarh"},
    {"Eq_exp", "Eq_exp reactive, capacitive", "kvarh"},
    {"Ep_total", "Ep_total active, total", "kWh"},
    {"Ep_net", "Ep_net active, net", "kWh"},
    {"Eq_total", "Eq_total reactive, total", "kvarh"},
    {"Eq_net", "Eq_net reactive, net", "kvarh"},
}};

// The channels in the order of HarmonicChannel.
const std::vector<protocol::HarmonicChannelRead>& kChannelSources = protocol::harmonicChannelReads();

// What one channel's reply must hold: the total and the orders 2 to 30.
constexpr std::size_t kHarmonicOrders = 30;

// The rows' values in the window's texts; a value missing from the reply is a problem.
std::string rowsFromValues(const std::optional<protocol::Scaled>* values, const Row* rows, std::size_t count,
                           std::vector<Quantity>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    // Rows before the missing one are already in `out` by now; decodeReading clears them when it
    // sees the problem.
    if (!values[i]) return std::string("the reply lacks ") + rows[i].key;
    out.push_back({rows[i].key, rows[i].label, values[i]->text(), rows[i].unit, *values[i]});
  }
  return {};
}

std::string decodeMeasure(const Bytes& reply, std::vector<Quantity>& out) {
  const protocol::BasicValues values = protocol::readBasicBlock(reply);
  // The face's order is voltages, currents, power factors; the block's power factors first.
  const std::array<std::optional<protocol::Scaled>, 9> faceOrder{
      values.quantities[3], values.quantities[4], values.quantities[5], values.quantities[6], values.quantities[7],
      values.quantities[8], values.quantities[0], values.quantities[1], values.quantities[2]};
  // faceOrder now runs in step with kMeasureRows: quantities[3] sits at index 0 and is named UA,
  // quantities[0] sits at index 6 and is named PFA.
  if (std::string problem = rowsFromValues(faceOrder.data(), kMeasureRows.data(), kMeasureRows.size(), out);
      !problem.empty())
    return problem;
  // The two groups of steps can be missing independently, and a count or list made from one alone
  // could pass for the full state.
  if (!values.steps1to16 || !values.steps17to21) return "the reply lacks the capacitor steps";
  std::string steps;
  // With steps 1, 3 and 4 in, the text is "1 3 4" and the count 3. With none in, the text stays
  // empty and the count is 0.
  for (const int n : stepNumbers(values.steps)) steps += (steps.empty() ? "" : " ") + std::to_string(n);
  const protocol::Scaled count{static_cast<std::int64_t>(values.steps.count()), 0};
  out.push_back({"steps_in", "steps switched in", count.text(), "", count});
  out.push_back({"steps", "switched steps", steps, "", values.steps});
  return {};
}

std::string decodeHarmonics(HarmonicChannel channel, const Bytes& reply, std::vector<Quantity>& out) {
  const std::vector<protocol::Scaled> orders = protocol::readHarmonics(reply);
  const std::string name = channelName(channel);
  if (orders.size() != kHarmonicOrders) return "the reply lacks orders of " + name;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    // Index 0 is the total, so index 1 is order 2 and index 29 is order 30; there is no order 1.
    const std::string order = i == 0 ? "total" : std::to_string(i + 1);
    out.push_back(
        {name + "_" + order, name + (i == 0 ? " total" : " order " + order), orders[i].text(), "%", orders[i]});
  }
  return {};
}

std::string decodeBits(ReadingKind kind, const Bytes& reply, std::vector<Quantity>& out) {
  // The inputs' answer has the coils' layout.
  const std::optional<std::bitset<4>> states = protocol::readFourStates(reply);
  if (!states) return "the reply lacks the states";
  const bool outputs = kind == ReadingKind::DigitalOutputs;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string key = (outputs ? "DO" : "DI") + std::to_string(i + 1);
    // Bit 0 is DO1 or DI1, bit 3 is DO4 or DI4.
    const bool on = (*states)[i];
    out.push_back({key, (outputs ? "digital output " : "digital input ") + key, stateText(on), "", on});
  }
  return {};
}

// The replies read as the parameter page reads them, each value with the entry's text.
std::string decodeParams(const std::vector<Bytes>& r, std::vector<Quantity>& out) {
  // Takes all the replies together, in the order of parameterReadCommands.
  const std::optional<protocol::ParameterSet> set = protocol::setFromReplies(r);
  if (!set) return "a parameter reply is short";
  for (const protocol::ParameterValue& v : set->values) {
    const protocol::ParameterDefinition& d = *protocol::parameterDefinition(v.key);
    std::string unit = d.unit;
    // Manual, the interval's first item, has no seconds.
    if (d.kind == protocol::ParameterKind::Index && v.value == 0) unit.clear();
    // The quantity carries both the entry's text, for text and CSV, and the parameter value
    // itself, from which JSON derives the parameter file's key.
    out.push_back({d.key, d.label, protocol::entryTextOf(d, v.value), unit, v});
  }
  return {};
}

}  // namespace

const char* stateText(bool on) { return on ? "on" : "off"; }

// Bit n stands for step n + 1, so bits 0 and 4 give 1 and 5, in ascending order.
std::vector<int> stepNumbers(const protocol::StepSet& steps) {
  std::vector<int> numbers;
  for (std::size_t n = 0; n < steps.size(); ++n)
    if (steps[n]) numbers.push_back(static_cast<int>(n) + 1);
  return numbers;
}

// The pointer leads into `quantities`, so it holds only while the reading lives and that vector is
// unchanged. Null when the key is not there.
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
      // One command per chosen channel, in the order chosen, so that reply i belongs to
      // channels[i] when decoding. The enum's value is the index into kChannelSources, which ties
      // the two orders together.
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
  // Guards the indexing below: replies[0], and replies[i] for each channel, exist only if every
  // command had its reply.
  if (replies.size() != readingCommands(choice).size()) {
    d.problem = "replies missing";
    return d;
  }
  auto& out = d.reading.quantities;
  switch (choice.kind) {
    case ReadingKind::Measure: d.problem = decodeMeasure(replies[0], out); break;
    case ReadingKind::Energy:
      // The pointer from data() is used within this one call; kept any longer, it would dangle if
      // the block is returned by value.
      d.problem = rowsFromValues(protocol::readEnergyBlock(replies[0]).data(), kEnergyRows.data(), kEnergyRows.size(), out);
      break;
    case ReadingKind::Harmonics:
      for (std::size_t i = 0; i < choice.channels.size() && d.problem.empty(); ++i)
        d.problem = decodeHarmonics(choice.channels[i], replies[i], out);
      break;
    case ReadingKind::Params: d.problem = decodeParams(replies, out); break;
    case ReadingKind::DigitalOutputs:
    case ReadingKind::DigitalInputs: d.problem = decodeBits(choice.kind, replies[0], out); break;
  }
  // A decoder may fail halfway: a measure reply without its steps has already added nine
  // quantities. Clearing them keeps a partial reading from being taken for a whole one.
  if (!d.problem.empty()) out.clear();
  return d;
}

std::string readingTitle(const ReadingChoice& choice) {
  std::string title = readingName(choice.kind);
  // "all" goes by the number of channels. Otherwise the first one is named, so a harmonics choice
  // must hold at least one channel before its title is asked for.
  if (choice.kind == ReadingKind::Harmonics)
    title += choice.channels.size() == kChannelSources.size() ? " all" : std::string(" ") + channelName(choice.channels.front());
  return title;
}

ReadOutcome readFrom(SerialBus& bus, std::uint8_t address, const ReadingChoice& choice) {
  ReadOutcome outcome;
  std::vector<Bytes> replies;
  for (const std::string& command : readingCommands(choice)) {
    Transaction t = bus.transact(address, command);
    // The first failure ends the reading: later commands are not sent, and the replies so far are
    // dropped.
    if (t.failure != Failure::None) {
      outcome.failed = std::move(t);
      return outcome;
    }
    replies.push_back(std::move(t.reply));
  }
  Decoded decoded = decodeReading(choice, replies);
  if (!decoded.problem.empty()) {
    // The transactions succeeded but their content did not decode, so the failure is filled in
    // here; the caller then finds both kinds of trouble in outcome.failed.
    outcome.failed.failure = Failure::ShortReply;
    outcome.failed.problem = decoded.problem;
    return outcome;
  }
  // Set only once everything has decoded, so a failed outcome never carries values.
  outcome.reading = std::move(decoded.reading);
  return outcome;
}

}  // namespace cli
