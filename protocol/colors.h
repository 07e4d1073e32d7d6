// TColor, the 32-bit colour 0x00BBGGRR (low byte red), and the lamp colours replies set.
#pragma once

#include <cstdint>

namespace protocol {

using TColor = std::uint32_t;
inline constexpr TColor clRed = 0x000000FF;    // (255, 0, 0)
inline constexpr TColor clLime = 0x0000FF00;   // (0, 255, 0)
inline constexpr TColor clGreen = 0x00008000;  // (0, 128, 0)

}  // namespace protocol
