// SwapBytes and the four block decoders, formatting the blocks' values as the window shows them.
#include "protocol/decoders.h"

#include "protocol/block_values.h"

namespace protocol {

// Turns the values read out of a reply into named texts, lamp colours and list lines, and applies
// them to the face. The decoders only build a DecodedView and touch no control; applyDecodedView
// writes it to the face inside a FaceUpdate bracket. Names pair with values by index, so each name
// table must keep the order in which the block reader returns its values.
std::uint16_t SwapBytes(std::uint16_t value) {
  // The mask keeps the shifted byte within 16 bits: 0x1234 gives 0x3400 | 0x12 = 0x3412.
  return static_cast<std::uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}

DecodedView DecodeDOStates(const Bytes& response) {
  DecodedView view;
  const std::optional<std::bitset<4>> states = readFourStates(response);
  if (!states) return view;
  for (std::size_t i = 0; i < 4; ++i) view.lamps.push_back({"Shape_DO" + std::to_string(i + 1), (*states)[i] ? clRed : clGreen});
  return view;
}

DecodedView DecodeBasicBlock(const Bytes& response) {
  static const char* const displays[9] = {"labCOSA", "labCOSB", "labCOSC", "labUA", "labUB",
                                          "labUC",   "labIA",   "labIB",   "labIC"};
  const BasicValues values = readBasicBlock(response);
  DecodedView view;
  for (std::size_t k = 0; k < values.quantities.size(); ++k)
    if (values.quantities[k]) view.displays.push_back({displays[k], values.quantities[k]->text()});
  // Lamp numbers count from 1 and bits from 0, so shape17 reads steps[16]. The two groups are
  // guarded separately because a short reply may hold the first without the second.
  const auto lamps = [&](std::size_t first, std::size_t last) {
    for (std::size_t n = first; n <= last; ++n)
      view.lamps.push_back({"shape" + std::to_string(n), values.steps[n - 1] ? clRed : clLime});
  };
  if (values.steps1to16) lamps(1, 16);
  if (values.steps17to21) lamps(17, StepCount);
  return view;
}

DecodedView DecodeEnergyBlock(const Bytes& response) {
  static const char* const displays[8] = {"LED_156", "LED_158", "LED_15A", "LED_15C",
                                          "LED_15E", "LED_160", "LED_162", "LED_164"};
  DecodedView view;
  const auto counters = readEnergyBlock(response);
  for (std::size_t i = 0; i < counters.size(); ++i)
    if (counters[i]) view.displays.push_back({displays[i], counters[i]->text()});
  return view;
}

DecodedView DecodeHarmonics(const Bytes& response, const std::string& list) {
  DecodedView view;
  const std::vector<Scaled> orders = readHarmonics(response);
  if (orders.empty()) return view;
  ListLines lines{list, {}};
  lines.lines.push_back("总：" + orders[0].text());
  // Index 0 is the total, so index 1 is labelled 2 and index 29 is labelled 30.
  for (std::size_t k = 1; k < orders.size(); ++k) lines.lines.push_back(std::to_string(k + 1) + "：" + orders[k].text());
  view.list = std::move(lines);
  return view;
}

LampNotFound::LampNotFound(const std::string& name) : std::runtime_error("Component " + name + " not found") {}

namespace {

// One update of the face around one decode, ended also when a lamp cannot be found.
class FaceUpdate {
 public:
  explicit FaceUpdate(MainFace& face) : face_(face) { face_.beginUpdate(); }
  ~FaceUpdate() { face_.endUpdate(); }
  // A copy would call endUpdate a second time for a single beginUpdate.
  FaceUpdate(const FaceUpdate&) = delete;
  FaceUpdate& operator=(const FaceUpdate&) = delete;

 private:
  MainFace& face_;
};

}  // namespace

void applyDecodedView(MainFace& face, const DecodedView& view) {
  const FaceUpdate update(face);
  for (const DisplayText& display : view.displays) face.setDisplayText(display.display, display.text);
  for (const LampColor& lamp : view.lamps)
    if (!face.setLampColor(lamp.lamp, lamp.color)) throw LampNotFound(lamp.lamp);
  if (view.list) face.setListLines(view.list->list, view.list->lines);
  // Only remembered inside the loop: the page is switched once, after all the entries have been
  // written.
  bool workingMode = false;
  for (const EntryText& entry : view.entries) {
    face.setEntryText(entry.entry, entry.text);
    workingMode = workingMode || entry.entry == "Cbox_109";
  }
  if (workingMode) settings::showWorkingModePage(face);
}

}  // namespace protocol
