// The readings' values as the JSON lines and the exposition take them, from hand-made replies:
// the step set at the edges of its three bytes, a negative counter, the outputs' states.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/metrics.h"
#include "cli/output.h"
#include "cli/readings.h"
#include "link/rtu_frame.h"
#include "protocol/block_values.h"

namespace {

using cli::Bytes;

Bytes readReply(const Bytes& data) {
  // The count field is a single byte, so data must not exceed 255 bytes.
  Bytes frame{0x01, 0x03, static_cast<std::uint8_t>(data.size())};
  frame.insert(frame.end(), data.begin(), data.end());
  return commlink::rtu::withCrc(frame);
}

// The basic block with power factor A 0.980 and steps 1, 16, 17 and 21: the first and last
// bit of each of the step bytes that the controller fills.
Bytes measureReply() {
  Bytes data(2 * protocol::BasicBlockRegisters, 0);
  // 0x03D4 is 980, which three decimals turn into 0.980.
  data[0] = 0x03;  // 980, high byte first
  data[1] = 0xD4;
  // The step constants count from the start of the frame, while data begins after address,
  // function and byte count; hence the 3 taken off here and below.
  data[protocol::StepsByte1to8 - 3] = 0x01;
  data[protocol::StepsByte9to16 - 3] = 0x80;
  // The lowest bit stands for the lowest step of a byte: 0x11 has bits 0 and 4 set, giving 17 and
  // 21, as 0x80 above has bit 7 and gives 16.
  data[protocol::StepsByte17to21 - 3] = 0x11;
  return readReply(data);
}

// Ep_imp 12345.6 kWh, Ep_net -1234.5 kWh (signed, high word first), the rest 0.
Bytes energyReply() {
  Bytes data(32, 0);
  const auto put = [&](std::size_t counter, std::int32_t value) {
    // The shifts work on the unsigned pattern, so a negative value keeps its two's complement
    // bytes: -12345 becomes FF FF CF C7.
    const auto raw = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) data[4 * counter + b] = static_cast<std::uint8_t>(raw >> (24 - 8 * b));
  };
  put(0, 123456);
  // Counter 5 fills bytes 20 to 23; the raw value counts tenths of a kWh.
  put(5, -12345);
  return readReply(data);
}

cli::Reading decoded(cli::ReadingKind kind, std::vector<Bytes> replies) {
  cli::Decoded d = cli::decodeReading({kind, {}}, replies);
  // An ASSERT cannot be used in a function that returns a value, so a decoding problem is recorded
  // and the reading is still returned.
  EXPECT_EQ(d.problem, "");
  return d.reading;
}

std::string jsonLine(const cli::Reading& reading) {
  std::ostringstream out, err;
  // The printer needs both streams, but only what goes to out is returned.
  cli::Printer(cli::Format::Json, out, err, cli::Printer::Mode::Once).reading({}, 1, reading);
  return out.str();
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TypedValues, TheStepsTakeTheSetInEveryFormat) {
  const cli::Reading measure = decoded(cli::ReadingKind::Measure, {measureReply()});
  EXPECT_EQ(measure.find("steps")->text, "1 16 17 21");
  const std::string json = jsonLine(measure);
  EXPECT_TRUE(holds(json, "\"steps_in\":4,\"steps\":[1,16,17,21]")) << json;
  EXPECT_TRUE(holds(json, "\"PFA\":0.980")) << json;

  cli::MetricsStore store;
  store.setReading(1, cli::ReadingKind::Measure, measure, 0);
  const std::string exposition = store.exposition();
  // Going through all 21 steps also requires a line with 0 for each step that is off, not just
  // lines for those switched in.
  for (int n = 1; n <= 21; ++n) {
    const bool in = n == 1 || n == 16 || n == 17 || n == 21;
    // The newline belongs to the searched text; without it a value of 1 would also match 10.
    EXPECT_TRUE(holds(exposition, "capctl_step_switched_in{address=\"1\",step=\"" + std::to_string(n) + "\"} " +
                                      (in ? "1" : "0") + "\n"))
        << n;
  }
  EXPECT_TRUE(holds(exposition, "capctl_steps_switched_in{address=\"1\"} 4\n")) << exposition;
  EXPECT_TRUE(holds(exposition, "capctl_power_factor{address=\"1\",phase=\"A\"} 0.980\n")) << exposition;
}

TEST(TypedValues, CountersInBaseUnitsExactlyAndNegative) {
  const cli::Reading energy = decoded(cli::ReadingKind::Energy, {energyReply()});
  EXPECT_EQ(energy.find("Ep_net")->text, "-1234.5");
  EXPECT_TRUE(holds(jsonLine(energy), "\"Ep_imp\":12345.6,")) << jsonLine(energy);
  cli::MetricsStore store;
  store.setReading(1, cli::ReadingKind::Energy, energy, 0);
  const std::string exposition = store.exposition();
  // One kWh is 3,600,000 J, so a raw tenth is 360,000 J: 123456 x 360000 = 44444160000, and -12345
  // x 360000 = -4444200000. Whole numbers are expected, without exponent or rounding.
  EXPECT_TRUE(holds(exposition, "capctl_active_energy_joules{address=\"1\",counter=\"Ep_imp\"} 44444160000\n"));
  EXPECT_TRUE(holds(exposition, "capctl_active_energy_joules{address=\"1\",counter=\"Ep_net\"} -4444200000\n"));
  EXPECT_TRUE(holds(exposition, "capctl_active_energy_joules{address=\"1\",counter=\"Ep_exp\"} 0\n")) << exposition;
}

TEST(TypedValues, StatesInJson) {
  const std::string outputs =
      jsonLine(decoded(cli::ReadingKind::DigitalOutputs, {commlink::rtu::withCrc({0x01, 0x01, 0x01, 0x05})}));
  // The data byte 0x05 has bits 0 and 2 set, so DO1 and DO3 are on and the two between and after
  // them off.
  EXPECT_TRUE(holds(outputs, "\"DO1\":\"on\",\"DO2\":\"off\",\"DO3\":\"on\",\"DO4\":\"off\"")) << outputs;
}

}  // namespace
