// The blocks as values, read through the one register reader.
#include "protocol/block_values.h"

#include <cmath>

#include "link/rtu_frame.h"
#include "protocol/text_format.h"

namespace protocol {

namespace {

// Turns a controller reply into scaled numbers, step bits and energy counters. The block readers
// check positions through inData, directly or by way of replyRegister, so a short reply yields
// empty or fewer values and CRC bytes are never taken for data. No state is kept, and address,
// function and CRC are not checked here.
constexpr std::size_t DataStart = 3;

// True when bytes first..last (inclusive) lie inside the data: from byte 3 up to byte n-3.
bool inData(const Bytes& response, std::size_t first, std::size_t last) {
  // The size test must precede the subtraction, which is unsigned and would wrap for a reply under
  // three bytes. A 7-byte reply has its last data byte at 4.
  return first >= DataStart && last >= first && response.size() >= 5 && last <= response.size() - 3;
}

std::optional<Scaled> scaledRegister(const Bytes& response, std::size_t k, int decimals) {
  const std::optional<std::uint16_t> raw = replyRegister(response, k);
  if (!raw) return std::nullopt;
  return Scaled{*raw, decimals};
}

}  // namespace

double Scaled::value() const { return static_cast<double>(raw) / std::pow(10.0, decimals); }

std::string Scaled::text() const { return fixedPoint(raw, decimals); }

std::optional<std::uint16_t> replyRegister(const Bytes& response, std::size_t k) {
  const std::size_t at = DataStart + 2 * k;
  if (!inData(response, at, at + 1)) return std::nullopt;
  return commlink::rtu::registerWord(response, at);
}

std::size_t registersIn(const Bytes& response) {
  // A trailing odd byte is dropped: 8 bytes give (8 - 5) / 2 = 1 register.
  return response.size() < DataStart + 2 ? 0 : (response.size() - DataStart - 2) / 2;
}

BasicValues readBasicBlock(const Bytes& response) {
  BasicValues values;
  for (std::size_t k = 0; k < values.quantities.size(); ++k)
    values.quantities[k] = scaledRegister(response, k, k < 3 ? PowerFactorDecimals : k < 6 ? VoltageDecimals : CurrentDecimals);
  if (inData(response, StepsByte1to8, StepsByte9to16)) {
    values.steps1to16 = true;
    // Byte 105 is the low half here, unlike the registers' high byte first, so step 9 is bit 0 of
    // byte 106.
    const unsigned low = response[StepsByte1to8] + 256u * response[StepsByte9to16];
    for (std::size_t n = 0; n < 16; ++n) values.steps[n] = (low >> n) & 1;
  }
  if (inData(response, StepsByte17to21, StepsByte17to21)) {
    values.steps17to21 = true;
    for (std::size_t n = 0; n < 5; ++n) values.steps[16 + n] = (response[StepsByte17to21] >> n) & 1;
  }
  return values;
}

std::array<std::optional<Scaled>, 8> readEnergyBlock(const Bytes& response) {
  std::array<std::optional<Scaled>, 8> counters;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    // Testing the pair's second register covers both: counter 1 needs register 3 (bytes 9 and 10)
    // and starts at byte 7.
    if (!replyRegister(response, 2 * i + 1)) continue;
    counters[i] = Scaled{commlink::rtu::signedPairHighWordFirst(response, DataStart + 4 * i), EnergyDecimals};
  }
  return counters;
}

std::vector<Scaled> readHarmonics(const Bytes& response) {
  std::vector<Scaled> orders;
  for (std::size_t k = 0; k < 30; ++k) {
    const std::optional<Scaled> order = scaledRegister(response, k, HarmonicDecimals);
    // Stopping at the first gap keeps each entry's index equal to its register number.
    if (!order) break;
    orders.push_back(*order);
  }
  return orders;
}

std::optional<std::bitset<4>> readFourStates(const Bytes& response) {
  if (!inData(response, DataStart, DataStart)) return std::nullopt;
  return std::bitset<4>(response[DataStart] & 0x0Fu);
}

}  // namespace protocol
