// The protocol state: the controller's address and the interval of cyclic reading, one of
// each per process.
#pragma once

#include <cstdint>
#include <string>

namespace protocol {

struct ProtocolState {
  // The controller address of the cyclic request (the pages' requests take the address list's
  // value as they leave). 0 until the first press of the cyclic read toggle, then the address
  // list's value at the latest press.
  std::uint8_t MeterID = 0;
  // Seconds between two cyclic requests, as [Auto] blank read at the latest toggle press.
  std::int32_t AutoInterval = 0;
  // A cyclic tick that fell while a reply was arriving, held back until the reply has ended,
  // and how many requests had left by then (CommLink's sendCount): when another request
  // has left since, it has the line and the held tick is dropped.
  bool tickHeld = false;
  std::uint64_t sendsWhenTickHeld = 0;
  // A button's request that came while the line was receiving, to leave once the line is
  // quiet; empty for none. Whether bytes waiting for their drain have held what waits once.
  std::uint8_t waitingAddress = 0;
  std::string waitingRequest;  // the command text
  bool waitedForDrain = false;
};

extern ProtocolState protocolState;

// The system's names for the parts of the one protocol state.
inline constinit std::uint8_t& MeterID = protocolState.MeterID;
inline constinit std::int32_t& AutoInterval = protocolState.AutoInterval;

}  // namespace protocol
