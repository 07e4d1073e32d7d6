// The Modbus RTU slave: one request frame in, the reply frame or silence out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/controller_model.h"

namespace sim {

constexpr std::uint8_t kBroadcastAddress = 0;

// Limits of the Modbus application protocol.
constexpr std::uint16_t kMaxReadRegisters = 125;
constexpr std::uint16_t kMaxReadBits = 2000;
constexpr std::uint16_t kMaxWriteRegisters = 123;

struct SlaveAnswer {
  std::vector<std::uint8_t> reply;  // with its CRC; empty for silence
  std::string silence;              // why nothing is sent, for the log
  bool silent() const { return reply.empty(); }
};

// Answers one whole frame (address, PDU, CRC low byte first). A frame with a wrong CRC, for
// another address, or too short to hold a function code (under 4 bytes) gets silence; a
// broadcast carries out a write and gets silence. A frame whose CRC holds has reached us
// whole, so one too short or too long for its function gets exception 03, as the application
// protocol answers an implied length that is wrong. Writes change `state`.
SlaveAnswer answerRequest(std::span<const std::uint8_t> frame, std::uint8_t ownAddress,
                          ControllerState& state);

// The exception reply, CRC included: the function with bit 7 set, then the code.
std::vector<std::uint8_t> exceptionReply(std::uint8_t address, std::uint8_t function,
                                         std::uint8_t code);

}  // namespace sim
