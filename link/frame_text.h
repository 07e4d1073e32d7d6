// Frame text: a Modbus RTU frame held as space-separated two-digit hexadecimal tokens.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace commlink {

// Raised by ParseFrameText for a token that is not a hexadecimal number; the message
// reads "'$TOKEN' is not a valid integer value".
class FrameTextError : public std::runtime_error {
 public:
  explicit FrameTextError(const std::string& token);
  const std::string& token() const { return token_; }

 private:
  std::string token_;
};

// Splits on runs of characters with codes 1 to 32 and reads each token as hexadecimal
// (either case, no prefix, no sign); a byte is the low eight bits of its token's value.
// No token gives an empty result.
std::vector<std::uint8_t> ParseFrameText(const std::string& text);

// One byte as two upper-case hexadecimal digits: "%.2x" in this system's texts.
std::string FormatHexByte(std::uint8_t byte);

// Appends one space and the byte as two upper-case hexadecimal digits.
void FormatFrameText(std::string& text, std::uint8_t byte);

// The whole frame as text: upper-case tokens, single spaces, nothing at either end.
std::string FormatFrameText(const std::uint8_t* bytes, std::size_t count);
inline std::string FormatFrameText(const std::vector<std::uint8_t>& bytes) {
  return FormatFrameText(bytes.data(), bytes.size());
}

// Removes every character with code 32 or below from both ends.
std::string TrimFrameText(const std::string& text);

}  // namespace commlink
