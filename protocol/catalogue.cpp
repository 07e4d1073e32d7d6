// The catalogue of fixed commands and the command texts of the switch and the single reads.
#include "protocol/catalogue.h"

#include <iterator>
#include <stdexcept>

namespace protocol {

namespace {

// Keeps the fixed command texts in one compile-time table, looked up by control name, and builds
// or picks the texts that depend on a chosen index. An unknown name throws, while an index out of
// range gives an empty optional.
#define CAPCTL_EIGHT_ZERO_BYTES " 00 00 00 00 00 00 00 00"

// The read rows give function, start register and register count: "03 01 05 00 03" reads three
// registers from 0x0105.
constexpr CatalogueEntry catalogue[] = {
    {"RzBitBtn6", "02 00 00 00 04"},
    {"RzBitBtn7", "01 00 00 00 04"},
    {"RzBitBtn21", "03 01 05 00 03"},
    {"RzBitBtn27", "03 01 08 00 01"},
    {"RzBitBtn22", "03 01 15 00 02"},
    {"RzBitBtn28", "03 01 12 00 01"},
    {"RzBitBtn11", "03 01 09 00 01"},
    {"RzBitBtn24", "03 01 0A 00 04"},
    {"RzBitBtn25", "03 01 0E 00 04"},
    {"RzBitBtn32", "03 02 00 00 1e"},
    {"RzBitBtn33", "03 02 40 00 1e"},
    {"RzBitBtn34", "03 02 80 00 1e"},
    {"RzBitBtn35", "03 03 20 00 1e"},
    {"RzBitBtn36", "03 03 60 00 1e"},
    {"RzBitBtn37", "03 04 00 00 1e"},
    // Sixteen registers of zeros: 32 data bytes.
    {"RzBitBtn30",
     "10 01 56 00 10 20" CAPCTL_EIGHT_ZERO_BYTES CAPCTL_EIGHT_ZERO_BYTES CAPCTL_EIGHT_ZERO_BYTES
         CAPCTL_EIGHT_ZERO_BYTES},
};

#undef CAPCTL_EIGHT_ZERO_BYTES

// A button sends one command, so a name may stand in one row only.
constexpr bool eachControlOnce() {
  // Each pair is compared once; the string_view makes it compare characters rather than pointers.
  for (std::size_t i = 0; i < std::size(catalogue); ++i)
    for (std::size_t j = i + 1; j < std::size(catalogue); ++j)
      if (std::string_view(catalogue[i].control) == catalogue[j].control) return false;
  return true;
}
static_assert(eachControlOnce(), "a control appears in two rows of the catalogue");

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const CatalogueEntry> commandCatalogue() { return catalogue; }

std::string catalogueCommand(std::string_view control) {
  for (const CatalogueEntry& entry : catalogue)
    if (entry.control == control) return entry.commandText;
  throw std::invalid_argument("no catalogue command for " + std::string(control));
}

std::optional<std::string> doSwitchCommand(int doIdIndex, int doStateIndex) {
  // The bound also keeps the index to one digit, which the text's leading "0" completes to a byte.
  if (doIdIndex < 0 || doIdIndex > 3) return std::nullopt;
  std::string coil = "05 00 0" + std::to_string(doIdIndex);
  // Index 2 with state 0 gives "05 00 02 FF 00"; any nonzero state, -1 included, switches off.
  return coil + (doStateIndex == 0 ? " FF 00" : " 00 00");
}

std::optional<std::string> singleReadCommand(int rzPageControl4Page) {
  switch (rzPageControl4Page) {
    case 0: return BasicPageReadCommand;
    case 1: return EnergyPageReadCommand;
    default: return std::nullopt;
  }
}

}  // namespace protocol
