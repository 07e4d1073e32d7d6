// Frame text conversions: text to bytes and back.
#include "link/frame_text.h"

namespace commlink {

// The '$' is put in for the message only; token() gives the bare token.
FrameTextError::FrameTextError(const std::string& token)
    : std::runtime_error("'$" + token + "' is not a valid integer value"), token_(token) {}

namespace {

bool isSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// Returns -1 for anything but a hexadecimal digit, which the parser turns into an error.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> ParseFrameText(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(static_cast<unsigned char>(text[i]))) ++i;
    // Separators at the end leave no token; going on would add a zero byte for an empty one.
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !isSeparator(static_cast<unsigned char>(text[i]))) ++i;
    // A NUL is neither a separator nor a digit: it makes its token invalid.
    unsigned value = 0;
    for (std::size_t k = start; k < i; ++k) {
      int digit = hexValue(static_cast<unsigned char>(text[k]));
      if (digit < 0) throw FrameTextError(text.substr(start, i - start));
      // Masking at each digit keeps a token of any length from overflowing: "1A2" goes 0x01, 0x1A,
      // 0xA2.
      value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFu;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string FormatHexByte(std::uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0x0F]};
}

void FormatFrameText(std::string& text, std::uint8_t byte) {
  text += ' ';
  text += FormatHexByte(byte);
}

std::string FormatFrameText(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Three characters per byte: the space and two digits.
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) FormatFrameText(text, bytes[i]);
  // Each append starts with a space, so 01 AB is built as " 01 AB" and loses the first one here.
  return TrimFrameText(text);
}

// Strips NUL as well, which isSeparator does not count; text of nothing else gives an empty
// string.
std::string TrimFrameText(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

}  // namespace commlink
