// capctl-read scan: the controller search over the reader's options, its progress and results.
#pragma once

#include <ostream>

#include "cli/options.h"
#include "cli/stop_signal.h"

namespace cli {

// Searches the ports of --port (several with commas; without it COMMPORT, its stored
// settings tried first) over --baud, --parity and --address, printing each controller found
// and each setting that drew bytes but no answer. A progress line goes to stderr when it is
// a terminal. Returns 0 when a controller answered, 4 when none did, 3 when no port would
// open, 130 when a stop signal ended it.
int runScan(const Options& options, std::ostream& out, std::ostream& err, StopSignal& stop);

}  // namespace cli
