// The block decoders: a validated response's bytes to the texts, lines and lamp colours that
// the main window shows. They check nothing and hold no state.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/block_values.h"
#include "protocol/main_face.h"

namespace protocol {

// Exchanges the two bytes of a 16-bit value: a register read low byte first becomes its
// big-endian value, the value replyRegister reads.
std::uint16_t SwapBytes(std::uint16_t value);

struct DisplayText {
  std::string display;  // "labUA", "LED_156"
  std::string text;
};
struct LampColor {
  std::string lamp;  // "shape1" ... "shape21", "Shape_DO1" ...; matched without regard to case
  TColor color;
};
struct ListLines {
  std::string list;  // "hwlist_a" ... "hwlist_c1"
  std::vector<std::string> lines;
};
struct EntryText {
  std::string entry;  // "Cbox_105" ... "Cbox_111"
  std::string text;
};

// What one decode shows, in the order it is to be applied: displays, then lamps, then the
// list, then the parameter entries. Every position is decoded only from bytes 3 to n-3 of the response (the data,
// without the CRC); what a short response does not hold is left out, so those controls keep
// what they show.
struct DecodedView {
  std::vector<DisplayText> displays;
  std::vector<LampColor> lamps;
  std::optional<ListLines> list;
  std::vector<EntryText> entries;
};

// Shape_DO1..Shape_DO4 from bits 0..3 of byte 3: clRed when set, clGreen when clear.
DecodedView DecodeDOStates(const Bytes& response);

// labCOSA..labCOSC ("%.3F" of register / 1000), labUA..labUC and labIA..labIC ("%.1F" of
// register / 10), from registers 0 to 8; lamps shape1..shape16 from bytes 105 and 106 as
// received (step n is bit n-1 of byte 105 + 256 * byte 106) and shape17..shape21 from bits
// 0..4 of byte 107; clRed when set, clLime when clear.
DecodedView DecodeBasicBlock(const Bytes& response);

// LED_156, LED_158 ... LED_164: eight signed 32-bit values (high register first) / 10,
// "%.1F". A pair is shown only when both of its registers were received.
DecodedView DecodeEnergyBlock(const Bytes& response);

// The list's new lines: "总：%.1F" from register 0, then "%d：%.1F" numbered 2 to 30 from
// registers 1 to 29, each unsigned / 10; one line per register received. A response that
// holds no register leaves the list as it is.
DecodedView DecodeHarmonics(const Bytes& response, const std::string& list);

// Raised when a lamp is asked for by a name that no component has.
class LampNotFound : public std::runtime_error {
 public:
  explicit LampNotFound(const std::string& name);
};

// Applies a decode in its order, as one update of the face (beginUpdate, endUpdate). A lamp
// that cannot be found raises LampNotFound; what was applied before it stays, the rest is
// skipped. When the working mode Cbox_109 was among the
// entries, RzPageControl3 then shows its page, as when the operator chooses the mode.
void applyDecodedView(MainFace& face, const DecodedView& view);

}  // namespace protocol
