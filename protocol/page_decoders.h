// The decoders of the engineering pages' own reads: the digital inputs, the parameter entries,
// the basic-quantities page; and what the engineering window learns from a response: the
// cyclic block for the trend, a harmonic spectrum for the chart, the outcome of a write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/decoders.h"
#include "protocol/engineering_note.h"
#include "protocol/parameter_writes.h"

namespace protocol {

// Shape_DI1..Shape_DI4 from bits 0..3 of byte 3, as the digital outputs: clRed when set,
// clGreen when clear.
DecodedView DecodeDIStates(const Bytes& response);

// A configuration register and the parameter entry it fills, taken from the write table: the
// write member's first register (its prefix) plus the position of the value among its values.
struct ParameterRegister {
  std::uint16_t address;
  const char* entry;
  EntryReading reading;  // a text entry shows the number, a list entry the item at that index
  ValueRule rule;        // PT1 comes in two registers: quotient and remainder of 10000
};
// In register order, 0x0105 to 0x0116 without 0x0113 and 0x0114, which no write touches.
const std::vector<ParameterRegister>& parameterRegisters();

// The answer to a parameter read that started at `startRegister`: every entry whose registers
// all came (readParameterValues), in register order. A text entry gets the number in decimal
// (PT1 = first register x 10000 + second); a list entry the text of the item at that index,
// or the number when the list has no such item.
DecodedView DecodeParameters(const Bytes& response, int startRegister);

// A quantity of the basic-quantities page (0x0130 to 0x0153): a signed 32-bit value in two
// registers, high word first, scaled by 10^decimals.
struct BasicPageQuantity {
  std::uint16_t address;
  int decimals;
  const char* caption;  // what it is, with its unit
};
const std::vector<BasicPageQuantity>& basicPageQuantities();
// The registers that name the page's 26 displays (LED_130 .. LED_152).
const std::vector<std::uint16_t>& basicPageDisplayRegisters();
// "LED_" and the register in three upper-case hexadecimal digits: "LED_13A".
std::string basicPageDisplayName(std::uint16_t address);

// The answer to the basic page's read that started at `startRegister`: each quantity whose two
// registers came and whose register names a display of the page, in that display. A display
// whose register starts no quantity is never written.
DecodedView DecodeBasicPage(const Bytes& response, int startRegister);

// The cyclic block's nine quantities and the number of steps switched in, as DecodeBasicBlock
// shows them; only for a block that came whole (53 registers).
std::optional<CyclicSample> cyclicSampleOf(const Bytes& response);

// A harmonic answer's values as received, for the list box of that quantity; none when no
// register came.
std::optional<Spectrum> spectrumOf(const Bytes& response, const std::string& list);

// True for the functions that change the controller: 05 and 0x10.
bool isWriteFunction(std::uint8_t function);

// The status line after a validated answer to a write: "写入成功" when it echoes the request's
// address and quantity (or coil and value), otherwise that the write was not confirmed.
std::string writeOutcome(const Bytes& request, const Bytes& response);

// The status line for an exception answer to any request: its code and name, "写入失败" for a
// write and "读取失败" for a read. None when the response is not a whole exception answer to
// the request.
std::optional<std::string> exceptionOutcome(const Bytes& request, const Bytes& response);

}  // namespace protocol
