// Modbus TCP behind the line seam: RTU frames in and out above it, MBAP frames on the connection.
#pragma once

#include <memory>

#include "link/line.h"

namespace commlink {

// Wraps a connected stream line. A frame written (address, PDU, CRC) leaves as an MBAP frame
// with the next transaction id, the address as its unit id and no CRC; a frame that is not
// whole by its CRC is not sent. Of what comes back only the frame with that transaction id
// and unit id is taken, once, and read as the RTU frame it stands for (its CRC made here), so
// that the master's checks above the seam judge it as they judge a serial reply. Everything
// else (bytes whose header cannot start a frame, a frame with another transaction or unit)
// is set aside as discarded. The reply ends by its MBAP length (delimitsFrames).
std::shared_ptr<Line> modbusTcpLine(std::shared_ptr<Line> stream);

}  // namespace commlink
