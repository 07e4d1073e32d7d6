// SwapBytes and the four block decoders.
#include "protocol/decoders.h"

#include "protocol/text_format.h"

namespace protocol {

namespace {

constexpr std::size_t DataStart = 3;

// True when bytes first..last (inclusive) lie inside the data: from byte 3 up to byte n-3,
// so that the two CRC bytes are never read as data.
bool inData(const Bytes& response, std::size_t first, std::size_t last) {
  return first >= DataStart && last >= first && response.size() >= 5 && last <= response.size() - 3;
}

bool hasRegister(const Bytes& response, std::size_t k) {
  return inData(response, DataStart + 2 * k, DataStart + 2 * k + 1);
}

// Register k as the decoders read it: the two bytes as a little-endian word, passed
// through SwapBytes.
std::uint16_t registerValue(const Bytes& response, std::size_t k) {
  const std::size_t at = DataStart + 2 * k;
  const auto word = static_cast<std::uint16_t>(response[at] | response[at + 1] << 8);
  return SwapBytes(word);
}

}  // namespace

std::uint16_t SwapBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}

DecodedView DecodeDOStates(const Bytes& response) {
  DecodedView view;
  if (!inData(response, DataStart, DataStart)) return view;
  const std::uint8_t bits = response[DataStart];
  for (int i = 0; i < 4; ++i)
    view.lamps.push_back({"Shape_DO" + std::to_string(i + 1), (bits >> i) & 1 ? clRed : clGreen});
  return view;
}

DecodedView DecodeBasicBlock(const Bytes& response) {
  struct Row {
    const char* display;
    int decimals;
  };
  static const Row rows[9] = {{"labCOSA", 3}, {"labCOSB", 3}, {"labCOSC", 3}, {"labUA", 1}, {"labUB", 1},
                              {"labUC", 1},   {"labIA", 1},   {"labIB", 1},   {"labIC", 1}};
  DecodedView view;
  for (std::size_t k = 0; k < 9; ++k)
    if (hasRegister(response, k))
      view.displays.push_back({rows[k].display, fixedPoint(registerValue(response, k), rows[k].decimals)});

  if (inData(response, 105, 106)) {
    const unsigned steps = response[105] + 256u * response[106];
    for (int n = 1; n <= 16; ++n) view.lamps.push_back({"shape" + std::to_string(n), (steps >> (n - 1)) & 1 ? clRed : clLime});
  }
  if (inData(response, 107, 107)) {
    const unsigned steps = response[107];
    for (int n = 17; n <= 21; ++n) view.lamps.push_back({"shape" + std::to_string(n), (steps >> (n - 17)) & 1 ? clRed : clLime});
  }
  return view;
}

DecodedView DecodeEnergyBlock(const Bytes& response) {
  static const char* const displays[8] = {"LED_156", "LED_158", "LED_15A", "LED_15C",
                                          "LED_15E", "LED_160", "LED_162", "LED_164"};
  DecodedView view;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!hasRegister(response, 2 * i + 1)) continue;
    const std::uint32_t raw = std::uint32_t{registerValue(response, 2 * i)} << 16 | registerValue(response, 2 * i + 1);
    view.displays.push_back({displays[i], fixedPoint(static_cast<std::int32_t>(raw), 1)});
  }
  return view;
}

DecodedView DecodeHarmonics(const Bytes& response, const std::string& list) {
  DecodedView view;
  if (!hasRegister(response, 0)) return view;
  ListLines lines{list, {}};
  lines.lines.push_back("总：" + fixedPoint(registerValue(response, 0), 1));
  for (std::size_t k = 1; k <= 29 && hasRegister(response, k); ++k)
    lines.lines.push_back(std::to_string(k + 1) + "：" + fixedPoint(registerValue(response, k), 1));
  view.list = std::move(lines);
  return view;
}

LampNotFound::LampNotFound(const std::string& name) : std::runtime_error("Component " + name + " not found") {}

void applyDecodedView(MainFace& face, const DecodedView& view) {
  for (const DisplayText& display : view.displays) face.setDisplayText(display.display, display.text);
  for (const LampColor& lamp : view.lamps)
    if (!face.setLampColor(lamp.lamp, lamp.color)) throw LampNotFound(lamp.lamp);
  if (view.list) face.setListLines(view.list->list, view.list->lines);
  bool workingMode = false;
  for (const EntryText& entry : view.entries) {
    face.setEntryText(entry.entry, entry.text);
    workingMode = workingMode || entry.entry == "Cbox_109";
  }
  if (workingMode) settings::showWorkingModePage(face);
}

}  // namespace protocol
