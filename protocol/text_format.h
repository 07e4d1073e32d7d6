// The number formats of the protocol's texts, free of any locale; bytes are written by
// commlink::FormatHexByte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace protocol {

// value / 10^decimals in fixed notation with exactly that many decimals ("%.1F", "%.3F"):
// the integer's digits with '.' before the last ones, a 0 in front where needed, a leading
// '-' when negative. The separator is '.' whatever the locale, because the seven-segment
// display draws no other.
std::string fixedPoint(std::int64_t value, int decimals);

// An operator's number as the tool reads it: blanks and control characters (codes 32 and
// below) trimmed from both ends; an optional '+' or '-'; then decimal digits, or
// hexadecimal digits after "$", "x" or "0x" (x in either case). Nothing for an empty or
// non-numeric text or a value outside the signed 32-bit range.
std::optional<std::int32_t> convertInteger(const std::string& text);

}  // namespace protocol
