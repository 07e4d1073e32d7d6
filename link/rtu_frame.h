// The Modbus RTU frame: its CRC, its big-endian words, the length a reply to a request must
// have, the verdict on a reply, and the timing of characters on the line. The tool, the
// simulator, the command-line reader and the tests judge frames here and nowhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace commlink::rtu {

using ByteView = std::span<const std::uint8_t>;

// CRC-16/MODBUS: register 0xFFFF, reflected polynomial 0xA001, no final XOR.
std::uint16_t crc16(ByteView bytes);

// Appends the CRC of the frame so far, low byte first, as it goes on the wire.
void appendCrc(std::vector<std::uint8_t>& frame);
std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> frame);

// True when the last two bytes are the CRC of the bytes before them, low byte first.
// A frame of fewer than three bytes carries no CRC to check: false.
bool crcHolds(ByteView frame);

// A register as it travels: high byte first, the high byte at `offset`.
std::uint16_t registerWord(ByteView bytes, std::size_t offset);
// Two registers read as one signed 32-bit value, high word first (bytes ABCD).
std::int32_t signedPairHighWordFirst(ByteView bytes, std::size_t offset);

// No RTU frame is longer: address, function, 252 bytes of data at most, CRC.
inline constexpr std::size_t kLongestFrame = 256;

// The functions this system speaks.
inline constexpr std::uint8_t kReadCoils = 0x01;
inline constexpr std::uint8_t kReadDiscreteInputs = 0x02;
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kReadInputRegisters = 0x04;
inline constexpr std::uint8_t kWriteSingleCoil = 0x05;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kWriteMultipleCoils = 0x0F;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
inline constexpr std::uint8_t kExceptionBit = 0x80;

// The length of the whole reply to `request` (address and function first, CRC optional)
// that begins with `reply`, as soon as the bytes so far tell it: an exception (the request's
// function with 0x80) 5 bytes; functions 01 to 04 the byte count (the reply's third byte)
// plus 5; 05, 06, 0F and 10 8 bytes. Empty while too few bytes have come to tell, and when
// the reply's function is neither the request's nor its exception.
std::optional<std::size_t> expectedReplyLength(ByteView request, ByteView reply);

// The length of the whole reply to `request` when the bytes so far are a valid start of it:
// the request's address, then its function or that function's exception, then for a read of
// 01 to 04 the byte count the request asks for, for a write the request's own bytes (its
// echo) as far as they have come. Empty otherwise, and while too few bytes have come to tell.
// Such a start, short of its length, is owed the rest.
std::optional<std::size_t> validStartLength(ByteView request, ByteView reply);

// Where a reply to `request` can begin in `bytes` from a line without timing, on which no
// pause sets garbage apart from a frame: at the first byte that is the request's address, or
// another controller's address (1 to 247) followed by the request's function or its
// exception; an address with nothing after it yet may still begin one. bytes.size() when no
// byte can; 0 for a request too short to say.
std::size_t replyStart(ByteView request, ByteView bytes);

// A reply that is whole by its length and whose CRC holds: nothing more is to come.
bool replyComplete(ByteView request, ByteView reply);

// A write's reply repeats the request's first six bytes: the address, the function, then the
// coil or register and its value (05, 06) or the first register and the count (0F, 10).
bool echoesWrite(ByteView request, ByteView reply);

// The one verdict on a reply, for every master of this system: the window's checks, the
// reader's exit statuses and the traffic monitor's labels all read it.
enum class Verdict {
  Ok,
  Short,             // fewer bytes than its function and byte count say (or no function code),
                     // or a byte count other than the request's registers or bits need
  AddressMismatch,   // an answer from another address than the one asked
  FunctionMismatch,  // another function than the one asked, not its exception
  Exception,         // the controller refused: exceptionCode says why
  CrcError,
  EchoMismatch,      // a write's reply names other registers or values than were written
  // Judged on the line rather than on one frame:
  Partial,      // a reply cut by the next request
  NoReply,      // nothing came back in time
  Unsolicited,  // bytes with no request outstanding
};

struct ReplyCheck {
  Verdict verdict = Verdict::Ok;
  std::uint8_t exceptionCode = 0;  // for Verdict::Exception
};

// The data bytes a read request asks for (two per register, one per eight coils or inputs);
// empty for a request that is no read of 01 to 04 or too short to say.
std::optional<std::size_t> requestedDataBytes(ByteView request);

// Where the window judges differently, kept as it always has; everything else judges with
// none of them.
struct JudgeOptions {
  // An exception reply is an exception whatever its CRC (the window names the two function
  // bytes and looks no further).
  bool exceptionBeforeCrc = false;
  // A reply that is short, by its own byte count or against the request, passes when its CRC
  // holds (the window decodes what is there); a write's echo is not looked at either.
  bool shortPassesOnCrc = false;
  // A request of one byte is judged by its address alone: another address is a mismatch,
  // the same is Short (the window ends there without a word).
  bool oneByteRequestByAddress = false;
};

// Judges a reply against its request in this order: a reply of fewer than two bytes (Short),
// the address, the function (an exception reply passes as such), the length its own byte
// count implies (Short), the CRC, the exception, the byte count against the request (Short),
// a write's echo.
ReplyCheck checkReply(ByteView request, ByteView reply, const JudgeOptions& options = {});

// "illegal function" for 01 and so on, the names of the Modbus exception codes; empty for a
// code without one.
const char* exceptionName(std::uint8_t code);
// A short English name of the verdict, for logs and the traffic view ("OK", "CRC error", ...).
const char* verdictName(Verdict verdict);

// One character on the line: start bit, 8 data bits, the parity bit if any, one stop bit.
int bitsPerCharacter(bool parityBit);
std::chrono::microseconds characterTime(std::int32_t baud, bool parityBit);
// The silence that ends a frame: 3.5 character times, a fixed 1.75 ms above 19200 baud,
// where gaps that short are more than a UART's interrupt handling can time.
std::chrono::microseconds interFrameGap(std::int32_t baud, bool parityBit);
// How long `bytes` characters take on the wire.
std::chrono::microseconds wireTime(std::size_t bytes, std::int32_t baud, bool parityBit);

}  // namespace commlink::rtu
