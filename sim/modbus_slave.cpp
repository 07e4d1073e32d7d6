// Request decoding, the checks in the order the Modbus application protocol gives, replies.
#include "sim/modbus_slave.h"

#include "link/rtu_frame.h"
#include "sim/register_map.h"

namespace sim {

using namespace commlink::rtu;

namespace {

// Checks a request frame, carries it out on a ControllerState and builds the reply.
// answerRequest() filters by length, CRC and address, then passes the whole frame to the handler
// for its function code. The handler returns a Pdu with either the reply body or an exception
// code, and answerRequest() puts address, function and CRC around it. Offsets in the handlers
// therefore count from the address byte.
constexpr std::size_t kCrcBytes = 2;
// Address, function, two 16-bit fields, CRC: every request of ours but 0x10.
constexpr std::size_t kFixedRequestBytes = 8;

// Modbus sends a register high byte first: 0x1234 goes out as 12 34.
void putWord(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The PDU's answer without address and CRC, or an exception code.
struct Pdu {
  std::vector<std::uint8_t> bytes;
  ModbusException exception = ModbusException::None;
};

Pdu fail(ModbusException e) { return {{}, e}; }

// Packs the bits with the first one in the lowest bit of the first byte: 10 bits take (10 + 7) / 8
// = 2 bytes, and the unused high bits of the last stay 0. A bad quantity is reported ahead of a
// bad address.
template <std::size_t N>
Pdu readBits(const std::array<bool, N>& bits, std::span<const std::uint8_t> f) {
  if (f.size() != kFixedRequestBytes) return fail(ModbusException::IllegalDataValue);
  std::uint16_t start = registerWord(f, 2), count = registerWord(f, 4);
  if (count < 1 || count > kMaxReadBits) return fail(ModbusException::IllegalDataValue);
  // Added as size_t, so start 65535 with count 1 gives 65536 and is refused rather than wrapping
  // to 0.
  if (std::size_t(start) + count > N) return fail(ModbusException::IllegalDataAddress);
  Pdu p;
  p.bytes.push_back(static_cast<std::uint8_t>((count + 7) / 8));
  for (std::uint16_t i = 0; i < count; ++i) {
    if (i % 8 == 0) p.bytes.push_back(0);
    if (bits[start + i]) p.bytes.back() |= std::uint8_t(1u << (i % 8));
  }
  return p;
}

Pdu readHolding(const ControllerState& state, std::span<const std::uint8_t> f) {
  if (f.size() != kFixedRequestBytes) return fail(ModbusException::IllegalDataValue);
  std::uint16_t start = registerWord(f, 2), count = registerWord(f, 4);
  if (count < 1 || count > kMaxReadRegisters) return fail(ModbusException::IllegalDataValue);
  std::vector<std::uint16_t> regs;
  if (auto e = readRegisters(state, start, count, regs); e != ModbusException::None) return fail(e);
  Pdu p;
  // At most 125 registers pass the check above, so the count is at most 250 and fits one byte.
  p.bytes.push_back(static_cast<std::uint8_t>(count * 2));
  for (auto r : regs) putWord(p.bytes, r);
  return p;
}

Pdu writeCoil(ControllerState& state, std::span<const std::uint8_t> f) {
  if (f.size() != kFixedRequestBytes) return fail(ModbusException::IllegalDataValue);
  std::uint16_t coil = registerWord(f, 2), value = registerWord(f, 4);
  if (value != 0xFF00 && value != 0x0000) return fail(ModbusException::IllegalDataValue);
  if (coil >= state.outputs.size()) return fail(ModbusException::IllegalDataAddress);
  state.outputs[coil] = value == 0xFF00;
  // A successful write is confirmed by repeating bytes 2 to 5 of the request, here the coil and
  // its value.
  return {{f.begin() + 2, f.begin() + 6}};
}

Pdu writeSingle(ControllerState& state, std::span<const std::uint8_t> f) {
  if (f.size() != kFixedRequestBytes) return fail(ModbusException::IllegalDataValue);
  std::uint16_t value = registerWord(f, 4);
  if (auto e = writeRegisters(state, registerWord(f, 2), std::span(&value, 1)); e != ModbusException::None)
    return fail(e);
  return {{f.begin() + 2, f.begin() + 6}};
}

Pdu writeMultiple(ControllerState& state, std::span<const std::uint8_t> f) {
  // Address, function, start, quantity, byte count, data, CRC.
  constexpr std::size_t kHeader = 7;
  // Must come before f[6] is read. Below, the length has to match exactly: two registers mean a
  // byte count of 4 and a frame of 7 + 4 + 2 = 13 bytes.
  if (f.size() < kHeader + kCrcBytes) return fail(ModbusException::IllegalDataValue);
  std::uint16_t start = registerWord(f, 2), count = registerWord(f, 4);
  std::size_t byteCount = f[6];
  if (count < 1 || count > kMaxWriteRegisters || byteCount != count * 2u ||
      f.size() != kHeader + byteCount + kCrcBytes)
    return fail(ModbusException::IllegalDataValue);
  std::vector<std::uint16_t> values(count);
  for (std::uint16_t i = 0; i < count; ++i) values[i] = registerWord(f, kHeader + 2 * i);
  if (auto e = writeRegisters(state, start, values); e != ModbusException::None) return fail(e);
  return {{f.begin() + 2, f.begin() + 6}};
}

// Decides which functions a broadcast may carry. A new write function belongs here as well as in
// the switch of answerRequest(), or its broadcasts are ignored.
bool isWrite(std::uint8_t function) {
  return function == kWriteSingleCoil || function == kWriteSingleRegister ||
         function == kWriteMultipleRegisters;
}

}  // namespace

std::vector<std::uint8_t> exceptionReply(std::uint8_t address, std::uint8_t function,
                                         std::uint8_t code) {
  return withCrc({address, static_cast<std::uint8_t>(function | kExceptionBit), code});
}

SlaveAnswer answerRequest(std::span<const std::uint8_t> frame, std::uint8_t ownAddress,
                          ControllerState& state) {
  // Address, function and CRC at the least.
  if (frame.size() < 4) return {{}, "too short"};
  // Tested before the address, because in a damaged frame the address byte itself may be wrong.
  if (!crcHolds(frame)) return {{}, "bad CRC"};
  std::uint8_t address = frame[0], function = frame[1];
  bool broadcast = address == kBroadcastAddress;
  if (!broadcast && address != ownAddress) return {{}, "for another address"};
  if (broadcast && !isWrite(function)) return {{}, "broadcast, not a write"};

  Pdu p;
  switch (function) {
    case kReadCoils: p = readBits(state.outputs, frame); break;
    case kReadDiscreteInputs: p = readBits(state.inputs, frame); break;
    case kReadHoldingRegisters: p = readHolding(state, frame); break;
    case kWriteSingleCoil: p = writeCoil(state, frame); break;
    case kWriteSingleRegister: p = writeSingle(state, frame); break;
    case kWriteMultipleRegisters: p = writeMultiple(state, frame); break;
    default: p = fail(ModbusException::IllegalFunction); break;
  }
  // Placed after the switch so that the write has been attempted; its result, even an exception,
  // is not sent.
  if (broadcast) return {{}, "broadcast"};
  if (p.exception != ModbusException::None)
    return {exceptionReply(ownAddress, function, static_cast<std::uint8_t>(p.exception)), {}};
  std::vector<std::uint8_t> reply = std::move(p.bytes);
  reply.insert(reply.begin(), {ownAddress, function});
  // The CRC goes on last because it covers the address and function just inserted.
  appendCrc(reply);
  return {reply, {}};
}

}  // namespace sim
