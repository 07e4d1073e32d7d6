// What a master whose line settings differ from the controller's receives of a reply.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/port_settings.h"

namespace sim {

// A character format on the line: the baud rate and the parity, 8 data bits, 1 stop bit.
struct CharacterFormat {
  platform::BaudRate baud = 9600;
  platform::Parity parity = platform::Parity::None;
  bool operator==(const CharacterFormat&) const = default;
};

// The bytes a UART set to `receiver` decodes from `bytes` sent back to back in `sender`'s
// format: each character begins on a falling edge, its bits are sampled in their middle at the
// receiver's bit time, and a low stop bit (a framing error) still delivers the byte, as a raw
// line without parity checking does. Deterministic: the same bytes give the same garbage.
std::vector<std::uint8_t> receivedAs(const std::vector<std::uint8_t>& bytes, CharacterFormat sender,
                                     CharacterFormat receiver);

// receivedAs, made sure never to pass for a frame: garbage whose last two bytes happen to be
// its CRC has the lowest bit of its last byte flipped.
std::vector<std::uint8_t> garbageOf(const std::vector<std::uint8_t>& reply, CharacterFormat sender,
                                    CharacterFormat receiver);

}  // namespace sim
