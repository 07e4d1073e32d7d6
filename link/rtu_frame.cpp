// The Modbus RTU frame: CRC, words, reply length and verdict, line timing.
#include "link/rtu_frame.h"

#include <algorithm>

namespace commlink::rtu {

// An empty view returns the start value, 0xFFFF.
std::uint16_t crc16(ByteView bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    // The register shifts right, so the low bit is tested before the shift drops it; the
    // polynomial goes in only when that bit was 1.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

void appendCrc(std::vector<std::uint8_t>& frame) {
  // Computed before either push, or the CRC would cover its own low byte.
  const std::uint16_t crc = crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> frame) {
  appendCrc(frame);
  return frame;
}

bool crcHolds(ByteView frame) {
  // Also keeps the unsigned size() - 2 from wrapping around.
  if (frame.size() < 3) return false;
  const std::size_t n = frame.size() - 2;
  const std::uint16_t crc = crc16(frame.first(n));
  return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

// The offset is not checked: the caller makes sure that offset + 1 lies inside the view. Bytes 12
// 34 give 0x1234.
std::uint16_t registerWord(ByteView bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

std::int32_t signedPairHighWordFirst(ByteView bytes, std::size_t offset) {
  // Put together unsigned, so a high word from 0x8000 up moves into the top bit without signed
  // arithmetic; FF FF FF FE comes out as -2. Four bytes must be there from the offset on.
  const std::uint32_t value =
      static_cast<std::uint32_t>(registerWord(bytes, offset)) << 16 | registerWord(bytes, offset + 2);
  return static_cast<std::int32_t>(value);
}

std::optional<std::size_t> expectedReplyLength(ByteView request, ByteView reply) {
  if (request.size() < 2 || reply.size() < 2) return std::nullopt;
  const std::uint8_t function = request[1];
  // Looked at before the plain match, since an exception's function differs from the request's.
  if (reply[1] == (function | kExceptionBit)) return 5;
  if (reply[1] != function) return std::nullopt;
  switch (function) {
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHoldingRegisters:
    case kReadInputRegisters:
      if (reply.size() < 3) return std::nullopt;
      // The 5 are address, function, the count byte itself and two CRC bytes: two registers make a
      // count of 4 and a reply of 9.
      return static_cast<std::size_t>(reply[2]) + 5;
    case kWriteSingleCoil:
    case kWriteSingleRegister:
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
      return 8;
    default:
      return std::nullopt;
  }
}

std::optional<std::size_t> validStartLength(ByteView request, ByteView reply) {
  const std::optional<std::size_t> length = expectedReplyLength(request, reply);
  // A length also proves that both views hold at least two bytes, and that a read's reply holds
  // its count byte, so the indexing from here on stays inside them.
  if (!length || reply[0] != request[0]) return std::nullopt;
  if (reply[1] != request[1]) return length;  // the exception: any code
  if (const std::optional<std::size_t> data = requestedDataBytes(request)) {
    if (reply[2] != *data) return std::nullopt;
  } else if (*length == 8) {
    // The echo as far as both go: the request may have come without its CRC.
    const std::size_t n = std::min({reply.size(), request.size(), std::size_t{6}});
    if (!std::equal(reply.begin(), reply.begin() + static_cast<long>(n), request.begin())) return std::nullopt;
  }
  return length;
}

std::size_t replyStart(ByteView request, ByteView bytes) {
  if (request.size() < 2) return 0;
  // Both sides are compared without the exception bit, so one test takes the normal reply and the
  // exception.
  const std::uint8_t function = request[1] & ~kExceptionBit;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The asked address is enough whatever follows it. For request 01 03, the bytes 00 FF 05 03
    // give 2: 00 and FF are no controller's address, and 05 is followed by the function.
    if (bytes[i] == request[0]) return i;
    if (bytes[i] == 0 || bytes[i] > 247) continue;
    // Must come before the look at the next byte, which would otherwise run past the end.
    if (i + 1 == bytes.size()) return i;
    if ((bytes[i + 1] & ~kExceptionBit) == function) return i;
  }
  return bytes.size();
}

bool replyComplete(ByteView request, ByteView reply) {
  const std::optional<std::size_t> length = expectedReplyLength(request, reply);
  // The length must match exactly: a byte too many is as incomplete as one too few.
  return length && reply.size() == *length && crcHolds(reply);
}

bool echoesWrite(ByteView request, ByteView reply) {
  return request.size() >= 6 && reply.size() >= 6 && std::equal(request.begin(), request.begin() + 6, reply.begin());
}

std::optional<std::size_t> requestedDataBytes(ByteView request) {
  if (request.size() < 6) return std::nullopt;
  // Bytes 4 and 5 hold the count, after address, function and first register.
  const std::size_t count = registerWord(request, 4);
  switch (request[1]) {
    case kReadCoils:
    // Rounded up to whole bytes: 10 coils need 2.
    case kReadDiscreteInputs: return (count + 7) / 8;
    case kReadHoldingRegisters:
    // Not limited to what one count byte can say: 200 registers give 400, which no reply's count
    // equals.
    case kReadInputRegisters: return 2 * count;
    default: return std::nullopt;
  }
}

ReplyCheck checkReply(ByteView request, ByteView reply, const JudgeOptions& options) {
  if (reply.size() < 2) return {Verdict::Short};
  if (request.size() < 2) {
    if (options.oneByteRequestByAddress && !request.empty() && request[0] != reply[0])
      return {Verdict::AddressMismatch};
    return {Verdict::Short};
  }
  if (request[0] != reply[0]) return {Verdict::AddressMismatch};
  // The second condition matters when the request's function already carries the exception bit:
  // its reply then equals both, and is taken as the plain match.
  const bool exception = reply[1] == (request[1] | kExceptionBit) && request[1] != reply[1];
  if (request[1] != reply[1] && !exception) return {Verdict::FunctionMismatch};
  // A reply of only two bytes is accepted here, with code 0.
  if (exception && options.exceptionBeforeCrc) return {Verdict::Exception, reply.size() > 2 ? reply[2] : std::uint8_t{0}};
  const bool crc = crcHolds(reply);
  if (options.shortPassesOnCrc) return {crc ? Verdict::Ok : Verdict::CrcError};
  const std::optional<std::size_t> length = expectedReplyLength(request, reply);
  // Ahead of the CRC, so a truncated reply is named short and not corrupt. Where no length can be
  // told, the CRC decides alone.
  if (length && reply.size() < *length) return {Verdict::Short};
  if (!crc) return {Verdict::CrcError};
  // The third byte is there: the length check asked for five.
  if (exception) return {Verdict::Exception, reply[2]};
  // A reply can be whole with a good CRC and still answer less: two registers asked, a count of 2
  // sent.
  if (const std::optional<std::size_t> data = requestedDataBytes(request); data && reply[2] != *data)
    return {Verdict::Short};
  if (request.size() >= 6 && length == 8 && !echoesWrite(request, reply)) return {Verdict::EchoMismatch};
  return {Verdict::Ok};
}

// Never null, so the result can be used as text without a check.
const char* exceptionName(std::uint8_t code) {
  switch (code) {
    case 0x01: return "illegal function";
    case 0x02: return "illegal data address";
    case 0x03: return "illegal data value";
    case 0x04: return "server device failure";
    case 0x05: return "acknowledge";
    case 0x06: return "server device busy";
    case 0x08: return "memory parity error";
    case 0x0A: return "gateway path unavailable";
    case 0x0B: return "gateway target device failed to respond";
    default: return "";
  }
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "OK";
    case Verdict::Short: return "short";
    case Verdict::AddressMismatch: return "address mismatch";
    case Verdict::FunctionMismatch: return "function mismatch";
    case Verdict::Exception: return "exception";
    case Verdict::CrcError: return "CRC error";
    case Verdict::EchoMismatch: return "echo mismatch";
    case Verdict::Partial: return "partial";
    case Verdict::NoReply: return "no reply";
    case Verdict::Unsolicited: return "unsolicited";
  }
  // Reached only by a value outside the enum; with no default above, compilers can warn when a new
  // verdict lacks a name.
  return "";
}

int bitsPerCharacter(bool parityBit) { return 1 + 8 + (parityBit ? 1 : 0) + 1; }

std::chrono::microseconds characterTime(std::int32_t baud, bool parityBit) {
  if (baud <= 0) return std::chrono::microseconds{0};
  // Adding baud - 1 rounds up, so the time is never understated: 10 bits at 9600 baud take 1042
  // µs, not 1041.
  return std::chrono::microseconds((bitsPerCharacter(parityBit) * 1'000'000LL + baud - 1) / baud);
}

std::chrono::microseconds interFrameGap(std::int32_t baud, bool parityBit) {
  if (baud <= 0) return std::chrono::microseconds{0};
  if (baud > 19200) return std::chrono::microseconds{1750};
  // The 3.5 is folded into the constant to stay in integers and round once: 9600 baud without
  // parity gives 3646 µs. 19200 itself is still calculated.
  return std::chrono::microseconds((bitsPerCharacter(parityBit) * 3'500'000LL + baud - 1) / baud);
}

std::chrono::microseconds wireTime(std::size_t bytes, std::int32_t baud, bool parityBit) {
  if (baud <= 0) return std::chrono::microseconds{0};
  // Widened first: 256 characters of 11 bits, times a million, exceed 32 bits. Rounding the total
  // once gives 8334 µs for 8 characters at 9600 baud without parity, where eight rounded character
  // times would give 8336.
  const long long bits = static_cast<long long>(bytes) * bitsPerCharacter(parityBit);
  return std::chrono::microseconds((bits * 1'000'000LL + baud - 1) / baud);
}

}  // namespace commlink::rtu
