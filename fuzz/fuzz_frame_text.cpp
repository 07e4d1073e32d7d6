// The frame text parser and formatter over any text and any bytes: no crash, and a frame
// formatted then parsed is the frame.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<std::uint8_t> bytes = commlink::ParseFrameText(text);
    // Every token gives one byte, so there are never more bytes than characters.
    if (bytes.size() > text.size()) std::abort();
  } catch (const commlink::FrameTextError& e) {
    if (e.token().empty() || text.find(e.token()) == std::string::npos) std::abort();
  }

  const std::string formatted = commlink::FormatFrameText(data, size);
  if (formatted.size() != (size == 0 ? 0 : size * 3 - 1)) std::abort();
  if (commlink::ParseFrameText(formatted) != std::vector<std::uint8_t>(data, data + size)) std::abort();
  if (commlink::TrimFrameText(formatted) != formatted) std::abort();
  const std::string trimmed = commlink::TrimFrameText(text);
  if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) <= 32 || static_cast<unsigned char>(trimmed.back()) <= 32))
    std::abort();

  // A frame with its CRC appended holds, and one bit flipped anywhere in it does not.
  if (size > 0) {
    std::vector<std::uint8_t> frame = commlink::rtu::withCrc(std::vector<std::uint8_t>(data, data + size));
    if (!commlink::rtu::crcHolds(frame)) std::abort();
    frame[data[0] % frame.size()] ^= static_cast<std::uint8_t>(1u << (data[size - 1] % 8));
    if (commlink::rtu::crcHolds(frame)) std::abort();
  }
  return 0;
}
