// What the engineering window learns beyond the controls the decoders write: the outcome of a
// write for its status line, the cyclic read's quantities for the trend, and a harmonic
// spectrum for the chart.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace protocol {

// One whole cyclic block, in the order of the main face's displays.
struct CyclicSample {
  static constexpr int kQuantities = 9;
  // labCOSA, labCOSB, labCOSC (register / 1000), labUA .. labUC, labIA .. labIC (/ 10).
  std::array<double, kQuantities> values{};
  int stepsSwitchedIn = 0;  // of the 21 lamps, how many the block turns red
};

// One harmonic read as received: [0] the total distortion, [k] order k + 1, in percent of the
// fundamental; as many values as registers came.
struct Spectrum {
  std::string list;  // the list box it is shown in: "hwlist_a" .. "hwlist_c1"
  std::vector<double> percent;
};

struct EngineeringNote {
  std::optional<std::string> status;  // the status line's new text
  std::optional<CyclicSample> cyclic;
  std::optional<Spectrum> spectrum;
};

// A note with only a status line.
inline EngineeringNote statusNote(std::string text) {
  EngineeringNote note;
  note.status = std::move(text);
  return note;
}

}  // namespace protocol
