// Test-only hook into the protocol: the one reset of its state.
// Only tests call it; no header of the program includes this one.
#pragma once

#include "protocol/protocol_state.h"

namespace protocol {

// MeterID and AutoInterval as at the program's start.
void ResetProtocolStateForTesting();

}  // namespace protocol
