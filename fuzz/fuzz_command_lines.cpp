// The command lines of capctl-read and capctl-sim over any arguments: no crash, a refusal is
// one line that says what is wrong, and an accepted line keeps its values in range.
#include <cstdlib>

#include "cli/options.h"
#include "fuzz/fuzz_input.h"
#include "sim/options.h"

namespace {

// Arguments split at NUL bytes, as the kernel hands them over.
std::vector<std::string> arguments(const std::string& text) {
  std::vector<std::string> args;
  std::size_t begin = 0;
  while (begin <= text.size() && args.size() < 64) {
    const std::size_t end = std::min(text.find('\0', begin), text.size());
    args.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return args;
}

void oneLine(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  const bool reader = input.byte() & 1;
  const std::vector<std::string> args = arguments(input.restText());
  if (reader) {
    const cli::ParsedOptions parsed = cli::parseOptions(args);
    if (parsed.outcome == cli::ParsedOptions::Outcome::Error) oneLine(parsed.error);
    if (parsed.outcome == cli::ParsedOptions::Outcome::Run) {
      const cli::Options& o = parsed.options;
      if (o.baud && *o.baud <= 0) std::abort();
      if (o.addresses.empty() || o.timeoutMs < 0 || o.retries < 0) std::abort();
      for (int address : o.addresses)
        if (address < 0 || address > 255) std::abort();
      // Exactly one thing to do: readings, a write, a parameter-file command, or a scan.
      const int tasks = !o.readings.empty() + !o.write.empty() + !o.fileCommand.empty() + o.scan;
      // Lists of baud rates and parities, and --all, belong to a scan.
      if (!o.scan && (o.baudRates.size() > 1 || o.parities.size() > 1 || o.all)) std::abort();
      if (tasks != 1) std::abort();
    }
  } else {
    const sim::ParsedOptions parsed = sim::parseOptions(args);
    if (parsed.outcome == sim::ParsedOptions::Outcome::Error) oneLine(parsed.error);
  }
  return 0;
}
