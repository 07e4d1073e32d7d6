// The controller's fixed commands: the catalogue of the buttons that each send one, the reads
// of the pages and of the cyclic block, the digital-output switch. Texts only: nothing is sent.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

// One button that sends one fixed command text. The window binds every row to the button of
// that name, so a new fixed command is one row here and its button on the page.
struct CatalogueEntry {
  const char* control;      // the button's name
  const char* commandText;  // without address and CRC
};

// Every fixed command of the controller, in one table.
std::span<const CatalogueEntry> commandCatalogue();
// The command text of the catalogue row of this control; std::invalid_argument for a name
// the catalogue does not have.
std::string catalogueCommand(std::string_view control);

inline constexpr const char* BasicPageReadCommand = "03 01 30 00 24";   // RzPageControl4 page 0
inline constexpr const char* EnergyPageReadCommand = "03 01 56 00 10";  // RzPageControl4 page 1
inline constexpr const char* CyclicReadCommand = "03 01 00 00 35";      // Timer1

// The coil write for DO_ID index 0..3 and DO_STATE index (0 ON, else OFF); nothing for a
// DO_ID index outside 0..3, which a radio group with a chosen item never has.
std::optional<std::string> doSwitchCommand(int doIdIndex, int doStateIndex);

// The single read for the page RzPageControl4 shows: page 0 and 1 only.
std::optional<std::string> singleReadCommand(int rzPageControl4Page);

}  // namespace protocol
