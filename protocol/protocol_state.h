// The protocol state: the controller's address and the interval of cyclic reading, one of
// each per process.
#pragma once

#include <cstdint>

namespace protocol {

struct ProtocolState {
  // The controller address of the cyclic request (the pages' requests take the address list's
  // value as they leave). 0 until the first press of the cyclic read toggle, then the address
  // list's value at the latest press.
  std::uint8_t MeterID = 0;
  // Seconds between two cyclic requests, as [Auto] blank read at the latest toggle press.
  std::int32_t AutoInterval = 0;
};

extern ProtocolState protocolState;

// The system's names for the parts of the one protocol state.
inline constinit std::uint8_t& MeterID = protocolState.MeterID;
inline constinit std::int32_t& AutoInterval = protocolState.AutoInterval;

}  // namespace protocol
