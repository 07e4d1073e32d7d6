// The register table: where each quantity of the model appears and how it is scaled.
#include "sim/register_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

using S = ControllerState;

// Both the start of the configuration window and the index base of state.config: writeRegisters
// stores address 0x0105 + n in config[n], and the config<n> entries of the field table read it
// back from there.
constexpr std::uint16_t kConfigFirst = 0x0105;
// Two registers inside the configuration window that the controller does not keep.
constexpr std::uint16_t kUnkeptFirst = 0x0113, kUnkeptLast = 0x0114;

// Windows may overlap in the registers they cover, but their first..lastStart ranges must stay
// disjoint, since the start alone picks the window. Measurement covers 53 registers, 0x0100 to
// 0x0134, yet takes starts only up to 0x0104, because 0x0105 already belongs to the configuration.
// Starts in the gaps, such as 0x0117, belong to no window and are refused.
constexpr RegisterBlock kBlocks[] = {
    {Block::Measurement, "measurement", 0x0100, 53, 0x0104, Access::ReadOnly},
    {Block::Configuration, "configuration", kConfigFirst, kConfigRegisters, 0x0116,
     Access::ReadWrite},
    {Block::BasicPage, "basic page", 0x0130, 36, 0x0153, Access::ReadOnly},
    {Block::Energy, "energy", 0x0156, 16, 0x0165, Access::ClearOnly},
    {Block::HarmonicsUA, "harmonics UA", 0x0200, 30, 0x021D, Access::ReadOnly},
    {Block::HarmonicsUB, "harmonics UB", 0x0240, 30, 0x025D, Access::ReadOnly},
    {Block::HarmonicsUC, "harmonics UC", 0x0280, 30, 0x029D, Access::ReadOnly},
    {Block::HarmonicsIA, "harmonics IA", 0x0320, 30, 0x033D, Access::ReadOnly},
    {Block::HarmonicsIB, "harmonics IB", 0x0360, 30, 0x037D, Access::ReadOnly},
    {Block::HarmonicsIC, "harmonics IC", 0x0400, 30, 0x041D, Access::ReadOnly},
};

// The index is a template argument so that each instantiation is a plain function that fits
// RegisterField::value. It must equal the field's address minus kConfigFirst, or a master reads
// back a different entry than it wrote: CT2 at 0x0115 is config<16>. The run index is ignored, so
// such a field holds one value.
template <int I>
double config(const S& s, int) {
  return s.config[I];
}

// H picks the channel, 0 to 2 for the voltages and 3 to 5 for the currents. Index k = 0 is the
// total distortion and k = n is order n + 1, so k = 29 is order 30.
template <int H>
double spectrum(const S& s, int k) {
  return s.harmonics[H][k];
}

// Lets the two unkept registers appear in the table with a meaning of their own, whatever
// state.config holds at their places.
double none(const S&, int) { return 0; }

using enum Encoding;

// clang-format off
constexpr RegisterField kFields[] = {
  // Measurement view, read from 0x0100 (the tool's cyclic read of 53 registers).
  {Block::Measurement, 0x0100, 3, Unsigned16, 1000, "power factor, phases A B C",
   [](const S& s, int i) { return s.powerFactor[i]; }},
  {Block::Measurement, 0x0103, 3, Unsigned16, 10, "voltage UA UB UC, V",
   [](const S& s, int i) { return s.voltage[i]; }},
  {Block::Measurement, 0x0106, 3, Unsigned16, 10, "current IA IB IC, A",
   [](const S& s, int i) { return s.current[i]; }},
  {Block::Measurement, 0x0109, 1, Unsigned16, 100, "frequency, Hz",
   [](const S& s, int) { return s.frequency; }},
  {Block::Measurement, 0x010A, 3, Signed16, 100, "active power PA PB PC, kW",
   [](const S& s, int i) { return s.activePower[i]; }},
  {Block::Measurement, 0x010D, 3, Signed16, 100, "reactive power QA QB QC, kvar",
   [](const S& s, int i) { return s.reactivePower[i]; }},
  {Block::Measurement, 0x0110, 1, Signed16, 100, "total active power, kW",
   [](const S& s, int) { return s.totalActivePower(); }},
  {Block::Measurement, 0x0111, 1, Signed16, 100, "total reactive power, kvar",
   [](const S& s, int) { return s.totalReactivePower(); }},
  {Block::Measurement, 0x0112, 1, Unsigned16, 100, "total apparent power, kVA",
   [](const S& s, int) { return s.totalApparentPower(); }},
  {Block::Measurement, 0x0113, 1, Unsigned16, 1000, "total power factor",
   [](const S& s, int) { return s.totalPowerFactor(); }},
  {Block::Measurement, 0x0114, 1, Unsigned16, 1000, "target power factor",
   [](const S& s, int) { return s.targetPowerFactor; }},
  {Block::Measurement, 0x0115, 1, Unsigned16, 1, "capacitor steps switched in",
   [](const S& s, int) { return double(s.stepsSwitchedIn()); }},
  {Block::Measurement, 0x0133, 1, Raw16, 1, "steps 1-8 in bits 8-15, steps 9-16 in bits 0-7",
   [](const S& s, int) { return double(stepsRegister1to16(s.steps)); }},
  {Block::Measurement, 0x0134, 1, Raw16, 1, "steps 17-21 in bits 8-12",
   [](const S& s, int) { return double(stepsRegister17to21(s.steps)); }},

  // Configuration, 0x0105 to 0x0116: what was last written.
  {Block::Configuration, 0x0105, 1, Raw16, 1, "PT1 div 10000", config<0>},
  {Block::Configuration, 0x0106, 1, Raw16, 1, "PT1 mod 10000", config<1>},
  {Block::Configuration, 0x0107, 1, Raw16, 1, "PT2", config<2>},
  {Block::Configuration, 0x0108, 1, Raw16, 1, "CT1", config<3>},
  {Block::Configuration, 0x0109, 1, Raw16, 1, "digital-output working mode", config<4>},
  {Block::Configuration, 0x010A, 1, Raw16, 1, "energy quantity pulsed on DO1", config<5>},
  {Block::Configuration, 0x010B, 1, Raw16, 1, "energy quantity pulsed on DO2", config<6>},
  {Block::Configuration, 0x010C, 1, Raw16, 1, "energy pulse width, x 20 ms", config<7>},
  {Block::Configuration, 0x010D, 1, Raw16, 1, "energy pulse constant, x 10 per kWh", config<8>},
  {Block::Configuration, 0x010E, 1, Raw16, 1, "relay 1 mode", config<9>},
  {Block::Configuration, 0x010F, 1, Raw16, 1, "relay 1 pulse width, x 50 ms", config<10>},
  {Block::Configuration, 0x0110, 1, Raw16, 1, "relay 2 mode", config<11>},
  {Block::Configuration, 0x0111, 1, Raw16, 1, "relay 2 pulse width, x 50 ms", config<12>},
  {Block::Configuration, 0x0112, 1, Raw16, 1, "display interval, s (0 manual)", config<13>},
  {Block::Configuration, 0x0113, 2, Raw16, 1, "not kept, read zero", none},
  {Block::Configuration, 0x0115, 1, Raw16, 1, "CT2", config<16>},
  {Block::Configuration, 0x0116, 1, Raw16, 1, "CT3", config<17>},

  // Basic page, 0x0130 to 0x0153: 32-bit values, high word first, mostly in tenths.
  {Block::BasicPage, 0x0130, 3, Signed32, 10, "voltage UA UB UC, V",
   [](const S& s, int i) { return s.voltage[i]; }},
  {Block::BasicPage, 0x0136, 3, Signed32, 10, "current IA IB IC, A",
   [](const S& s, int i) { return s.current[i]; }},
  {Block::BasicPage, 0x013C, 1, Signed32, 10, "total active power, kW",
   [](const S& s, int) { return s.totalActivePower(); }},
  {Block::BasicPage, 0x013E, 1, Signed32, 10, "total reactive power, kvar",
   [](const S& s, int) { return s.totalReactivePower(); }},
  {Block::BasicPage, 0x0140, 1, Signed32, 10, "total apparent power, kVA",
   [](const S& s, int) { return s.totalApparentPower(); }},
  {Block::BasicPage, 0x0142, 3, Signed32, 10, "active power PA PB PC, kW",
   [](const S& s, int i) { return s.activePower[i]; }},
  {Block::BasicPage, 0x0148, 3, Signed32, 10, "reactive power QA QB QC, kvar",
   [](const S& s, int i) { return s.reactivePower[i]; }},
  {Block::BasicPage, 0x014E, 1, Signed32, 100, "frequency, Hz",
   [](const S& s, int) { return s.frequency; }},
  {Block::BasicPage, 0x0150, 1, Signed32, 1000, "total power factor",
   [](const S& s, int) { return s.totalPowerFactor(); }},
  {Block::BasicPage, 0x0152, 1, Signed32, 1, "capacitor steps switched in",
   [](const S& s, int) { return double(s.stepsSwitchedIn()); }},

  // Energy counters, 0x0156 to 0x0165: 32-bit signed, high word first, in tenths.
  {Block::Energy, 0x0156, 1, Signed32, 10, "Ep_imp, active energy import, kWh",
   [](const S& s, int) { return s.activeImport; }},
  {Block::Energy, 0x0158, 1, Signed32, 10, "Ep_exp, active energy export, kWh",
   [](const S& s, int) { return s.activeExport; }},
  {Block::Energy, 0x015A, 1, Signed32, 10, "Eq_imp, inductive reactive energy, kvarh",
   [](const S& s, int) { return s.reactiveImport; }},
  {Block::Energy, 0x015C, 1, Signed32, 10, "Eq_exp, capacitive reactive energy, kvarh",
   [](const S& s, int) { return s.reactiveExport; }},
  {Block::Energy, 0x015E, 1, Signed32, 10, "Ep_total = Ep_imp + Ep_exp, kWh",
   [](const S& s, int) { return s.activeImport + s.activeExport; }},
  {Block::Energy, 0x0160, 1, Signed32, 10, "Ep_net = Ep_imp - Ep_exp, kWh",
   [](const S& s, int) { return s.activeImport - s.activeExport; }},
  {Block::Energy, 0x0162, 1, Signed32, 10, "Eq_total = Eq_imp + Eq_exp, kvarh",
   [](const S& s, int) { return s.reactiveImport + s.reactiveExport; }},
  {Block::Energy, 0x0164, 1, Signed32, 10, "Eq_net = Eq_imp - Eq_exp, kvarh",
   [](const S& s, int) { return s.reactiveImport - s.reactiveExport; }},

  // Harmonics: total distortion, then orders 2 to 30, percent of the fundamental, in tenths.
  {Block::HarmonicsUA, 0x0200, kSpectrumValues, Unsigned16, 10, "UA: total, orders 2-30, %", spectrum<0>},
  {Block::HarmonicsUB, 0x0240, kSpectrumValues, Unsigned16, 10, "UB: total, orders 2-30, %", spectrum<1>},
  {Block::HarmonicsUC, 0x0280, kSpectrumValues, Unsigned16, 10, "UC: total, orders 2-30, %", spectrum<2>},
  {Block::HarmonicsIA, 0x0320, kSpectrumValues, Unsigned16, 10, "IA: total, orders 2-30, %", spectrum<3>},
  {Block::HarmonicsIB, 0x0360, kSpectrumValues, Unsigned16, 10, "IB: total, orders 2-30, %", spectrum<4>},
  {Block::HarmonicsIC, 0x0400, kSpectrumValues, Unsigned16, 10, "IC: total, orders 2-30, %", spectrum<5>},
};
// clang-format on

std::int64_t scaled(double value, double scale, std::int64_t lo, std::int64_t hi) {
  // The result stays a double until both limits are checked, because converting an out-of-range
  // double to an integer is undefined. For example, 230.04 V at scale 10 gives 2300.4 and is sent
  // as 2300.
  double v = std::round(value * scale);
  if (!(v >= double(lo))) return lo;  // also NaN
  // Positive infinity ends here too, so an oversized quantity sticks at the register's maximum
  // instead of wrapping round to a small number.
  if (v > double(hi)) return hi;
  return static_cast<std::int64_t>(v);
}

// Writes fieldWidth(field) registers from `out` on, without a bounds check of its own. Each table
// entry must therefore lie wholly inside its block's window.
void encode(const RegisterField& field, const S& state, std::uint16_t* out) {
  for (int i = 0; i < field.values; ++i) {
    double v = field.value(state, i);
    switch (field.encoding) {
      // Raw16 shares this path because its table entries have scale 1, and a double holds every
      // 16-bit integer exactly, so bit patterns pass through unchanged. A negative value is sent
      // as 0.
      case Unsigned16:
      case Raw16:
        *out++ = static_cast<std::uint16_t>(scaled(v, field.scale, 0, 0xFFFF));
        break;
      // The cast keeps the two's complement bits: -1.5 kW at scale 100 is -150, sent as 0xFF6A. At
      // that scale the largest value that fits is 327.67.
      case Signed16:
        *out++ = static_cast<std::uint16_t>(scaled(v, field.scale, -0x8000, 0x7FFF));
        break;
      case Signed32: {
        // Going through an unsigned type makes the split into words a plain shift and mask. For
        // example, -12.5 kW at scale 10 is -125, or 0xFFFFFF83, sent as 0xFFFF and then 0xFF83.
        auto raw = static_cast<std::uint32_t>(scaled(v, field.scale,
                                                      std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
        *out++ = static_cast<std::uint16_t>(raw >> 16);
        *out++ = static_cast<std::uint16_t>(raw & 0xFFFF);
        break;
      }
    }
  }
}

// Start 0x0104 gives the measurement window and 0x0105 the configuration, though the measurement
// window covers both addresses. The result is null when no window accepts the start.
const RegisterBlock* blockForStart(std::uint16_t start) {
  for (const auto& b : kBlocks)
    if (start >= b.first && start <= b.lastStart) return &b;
  return nullptr;
}

// Expects a start that blockForStart has matched to this window. The sum is taken in std::size_t,
// so a large count cannot wrap past the 16-bit range. From 0x0104 in the measurement window, 49
// registers just fit and 50 do not.
bool endsInside(const RegisterBlock& b, std::uint16_t start, std::size_t count) {
  return start + count <= std::size_t(b.first) + b.count;
}

}  // namespace

// Both spans view constant tables with static storage, so callers may keep them for the life of
// the program.
std::span<const RegisterBlock> registerBlocks() { return kBlocks; }
std::span<const RegisterField> registerFields() { return kFields; }

// The next field's address has to leave this much room: three Signed32 voltages from 0x0130 take
// six registers, so the currents start at 0x0136.
int fieldWidth(const RegisterField& field) {
  return field.values * (field.encoding == Encoding::Signed32 ? 2 : 1);
}

// Encodes the whole window and then cuts out the requested part, so a request may start or end in
// the middle of a field. On an exception `out` is left as it was.
ModbusException readRegisters(const ControllerState& state, std::uint16_t start,
                              std::uint16_t count, std::vector<std::uint16_t>& out) {
  const RegisterBlock* b = blockForStart(start);
  if (!b || !endsInside(*b, start, count)) return ModbusException::IllegalDataAddress;
  // The zero fill is what registers without a field return, such as 0x0116 to 0x0132 in the
  // measurement window.
  std::vector<std::uint16_t> image(b->count, 0);
  // Fields are matched by block and not by address, since one address can mean two things: 0x0105
  // is voltage UC in the measurement window and PT1 div 10000 in the configuration.
  for (const auto& f : kFields)
    if (f.block == b->block) encode(f, state, image.data() + (f.address - b->first));
  // A start of 0x0131 is accepted and returns the low word of voltage UA first.
  auto from = image.begin() + (start - b->first);
  out.assign(from, from + count);
  return ModbusException::None;
}

// Every check comes before the first change, so a refused request leaves the state untouched. The
// address is judged before the values, and a write starting at 0x0104 is refused even if it runs
// on into the configuration.
ModbusException writeRegisters(ControllerState& state, std::uint16_t start,
                               std::span<const std::uint16_t> values) {
  const RegisterBlock* b = blockForStart(start);
  if (!b || b->access == Access::ReadOnly || !endsInside(*b, start, values.size()))
    return ModbusException::IllegalDataAddress;
  if (b->access == Access::ClearOnly) {
    if (std::any_of(values.begin(), values.end(), [](std::uint16_t v) { return v != 0; }))
      return ModbusException::IllegalDataValue;
    // Neither the start nor the length matters by now: a single zero written to any one energy
    // register clears all the counters.
    state.clearEnergy();
    return ModbusException::None;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint16_t address = static_cast<std::uint16_t>(start + i);
    // Skipped rather than refused, so that a master can write across the gap in one request: four
    // values from 0x0112 set config[13] and config[16] and drop the middle two.
    if (address >= kUnkeptFirst && address <= kUnkeptLast) continue;
    // Stored as received, with no range check on the value. The endsInside test above keeps the
    // index below kConfigRegisters.
    state.config[address - kConfigFirst] = values[i];
  }
  return ModbusException::None;
}

// The lower-numbered steps go in the high byte: step 1 is bit 8, step 8 is bit 15, step 9 is bit 0
// and step 16 is bit 7. With steps 1, 2 and 9 in, the result is 0x0301.
std::uint16_t stepsRegister1to16(const std::array<bool, kSteps>& steps) {
  std::uint16_t r = 0;
  for (int n = 1; n <= 8; ++n)
    if (steps[n - 1]) r |= std::uint16_t(1u << (n + 7));
  for (int n = 9; n <= 16; ++n)
    if (steps[n - 1]) r |= std::uint16_t(1u << (n - 9));
  return r;
}

// Continues in the high byte and leaves the low byte zero: steps 17 and 21 alone give 0x1100. The
// loop reads up to steps[20], so kSteps must be at least 21.
std::uint16_t stepsRegister17to21(const std::array<bool, kSteps>& steps) {
  std::uint16_t r = 0;
  for (int n = 17; n <= 21; ++n)
    if (steps[n - 1]) r |= std::uint16_t(1u << (n - 9));
  return r;
}

}  // namespace sim
