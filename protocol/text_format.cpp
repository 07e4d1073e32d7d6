// Fixed-point numbers and the operator's integers for the protocol's texts.
#include "protocol/text_format.h"

namespace protocol {

std::string fixedPoint(std::int64_t value, int decimals) {
  // Integer digits only: printf's %f would take the separator from LC_NUMERIC.
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also gives the magnitude of INT64_MIN, which has no positive
  // counterpart in 64 signed bits.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits;
  // Testing after the first digit lets 0 yield "0" rather than an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (decimals <= 0) return negative ? "-" + digits : digits;
  // One digit more than the decimals keeps a digit before the point: 5 with 3 decimals is padded
  // to "0005" and becomes "0.005".
  const auto width = static_cast<std::size_t>(decimals) + 1;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return negative ? "-" + digits : digits;
}

std::optional<std::int32_t> convertInteger(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  std::size_t i = begin;
  bool negative = false;
  // The sign stands before the prefix: "-$10" gives -16, while "$-10" is refused at the '-'.
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < end && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (end - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Refuses blank text, a lone sign and a prefix without digits, such as "$" or "0x".
  if (i == end) return std::nullopt;
  // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range.
  constexpr std::int64_t limit = std::int64_t{1} << 31;  // |INT32_MIN|
  std::int64_t magnitude = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    magnitude = magnitude * base + digit;
    // Checked after each digit, so the next multiplication starts from at most 2^31 and cannot
    // overflow.
    if (magnitude > limit) return std::nullopt;
  }
  // The limit itself needs a minus: "-2147483648" passes, "2147483648" does not, nor does
  // "$80000000", as hexadecimal is not wrapped to a negative.
  if (!negative && magnitude == limit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace protocol
