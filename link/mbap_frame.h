// The Modbus TCP frame: the MBAP header before a PDU, its RTU counterpart, and frames taken off a stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/rtu_frame.h"

namespace commlink::mbap {

using rtu::ByteView;

// Transaction id, protocol id, length (two bytes each, high first) and the unit id.
inline constexpr std::size_t kHeaderSize = 7;
// The length field counts the unit id and the PDU: a function code at least, and no PDU is
// longer than an RTU frame's 253 bytes between its address and its CRC.
inline constexpr std::uint16_t kShortestLength = 2;
inline constexpr std::uint16_t kLongestLength = 1 + 253;

struct Header {
  std::uint16_t transaction = 0;
  std::uint16_t protocol = 0;
  std::uint16_t length = 0;
  std::uint8_t unit = 0;
};

std::array<std::uint8_t, kHeaderSize> encodeHeader(const Header& header);
// The header of `bytes`, which must hold kHeaderSize of them.
Header decodeHeader(ByteView bytes);
// The header, then the PDU; the header's length is taken as it is.
std::vector<std::uint8_t> frameOf(const Header& header, ByteView pdu);
// A header that can start a frame: protocol 0 (Modbus) and a length within the two bounds.
bool canStartFrame(const Header& header);

// The frame for an RTU frame that carries its CRC: the address goes into the unit id, the
// CRC stays behind. Empty for fewer than four bytes, or a CRC that does not hold.
std::vector<std::uint8_t> fromRtu(std::uint16_t transaction, ByteView rtuFrame);
// The RTU frame of a unit id and a PDU, with the CRC that the RTU side expects.
std::vector<std::uint8_t> toRtu(std::uint8_t unit, ByteView pdu);

struct Frame {
  Header header;
  std::vector<std::uint8_t> pdu;
  // The frame as it came: header and PDU.
  std::vector<std::uint8_t> wire() const;
};

// Takes frames off a byte stream, however its segments fall. Bytes whose header cannot start
// a frame are skipped one at a time until one can, so that a frame after garbage is still
// found; a frame whose length runs past what has come waits for the rest. It never holds more
// than one frame's bytes.
class Framer {
 public:
  void receive(ByteView bytes);
  // The next whole frame; the bytes skipped before it (or before the bytes still waiting,
  // when there is none) are appended to `skipped`.
  std::optional<Frame> take(std::vector<std::uint8_t>& skipped);
  // Bytes of a frame begun and not yet whole.
  std::size_t pending() const { return buffer_.size() - start_; }
  void clear();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
};

}  // namespace commlink::mbap
