// The MBAP header, its conversion to and from RTU, and the stream framer.
#include "link/mbap_frame.h"

#include <algorithm>

namespace commlink::mbap {

// Converts frames between RTU and MBAP form and cuts MBAP frames out of a byte stream. Both
// directions build a new vector and leave their input alone. In the framer, receive appends to
// buffer_ and take moves start_ past what it has skipped or handed out. Those bytes stay in the
// buffer until the next receive erases them.
std::array<std::uint8_t, kHeaderSize> encodeHeader(const Header& h) {
  return {static_cast<std::uint8_t>(h.transaction >> 8), static_cast<std::uint8_t>(h.transaction),
          static_cast<std::uint8_t>(h.protocol >> 8),    static_cast<std::uint8_t>(h.protocol),
          static_cast<std::uint8_t>(h.length >> 8),      static_cast<std::uint8_t>(h.length),
          h.unit};
}

Header decodeHeader(ByteView b) {
  return {rtu::registerWord(b, 0), rtu::registerWord(b, 2), rtu::registerWord(b, 4), b[6]};
}

std::vector<std::uint8_t> frameOf(const Header& header, ByteView pdu) {
  const auto h = encodeHeader(header);
  std::vector<std::uint8_t> frame(kHeaderSize + pdu.size());
  std::copy(h.begin(), h.end(), frame.begin());
  std::copy(pdu.begin(), pdu.end(), frame.begin() + kHeaderSize);
  return frame;
}

bool canStartFrame(const Header& h) {
  return h.protocol == 0 && h.length >= kShortestLength && h.length <= kLongestLength;
}

std::vector<std::uint8_t> fromRtu(std::uint16_t transaction, ByteView rtuFrame) {
  if (rtuFrame.size() < 4 || !rtu::crcHolds(rtuFrame)) return {};
  const ByteView pdu = rtuFrame.subspan(1, rtuFrame.size() - 3);
  // The length counts the unit id too: an 8-byte RTU request has a 5-byte PDU, so 6 is written.
  return frameOf({transaction, 0, static_cast<std::uint16_t>(pdu.size() + 1), rtuFrame[0]}, pdu);
}

std::vector<std::uint8_t> toRtu(std::uint8_t unit, ByteView pdu) {
  std::vector<std::uint8_t> frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  rtu::appendCrc(frame);
  return frame;
}

std::vector<std::uint8_t> Frame::wire() const { return frameOf(header, pdu); }

void Framer::receive(ByteView bytes) {
  // What was taken is let go before more comes, so that the buffer stays one frame long.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> Framer::take(std::vector<std::uint8_t>& skipped) {
  // start_ never passes the buffer's end, so this subtraction cannot wrap.
  while (buffer_.size() - start_ >= kHeaderSize) {
    const ByteView rest = ByteView(buffer_).subspan(start_);
    const Header header = decodeHeader(rest);
    if (!canStartFrame(header)) {
      // Only one byte goes, since a real header may begin inside the seven just rejected.
      skipped.push_back(rest[0]);
      ++start_;
      continue;
    }
    // The unit id is in both kHeaderSize and the length, hence the minus one: length 6 makes 12
    // bytes.
    const std::size_t whole = kHeaderSize + header.length - 1;
    // start_ stays put, so the next call decodes this header again.
    if (rest.size() < whole) break;
    Frame frame{header, std::vector<std::uint8_t>(rest.begin() + kHeaderSize, rest.begin() + whole)};
    start_ += whole;
    return frame;
  }
  return std::nullopt;
}

void Framer::clear() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace commlink::mbap
