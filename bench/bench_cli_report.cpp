// Prints how long capctl-read takes for a commissioning report (every read and the PDF) against
// the paced simulator at 9600 and 38400 baud, next to the time its requests take on the wire;
// the goal is under 2 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

// The report's reads: the measurement block, the energy counters, six spectra and the seven
// parameter reads, each request 8 bytes; the replies' bytes by their register counts.
double wireMs(int baud) {
  const int registers[] = {53, 16, 30, 30, 30, 30, 30, 30, 3, 1, 2, 1, 1, 4, 4};
  double bytes = 0;
  for (int r : registers) bytes += 8 + 5 + 2 * r;
  return bytes * 10 * 1000.0 / baud;
}

}  // namespace

int main() {
  std::printf("capctl-read report against capctl-sim --frozen --pace on a pty, %d runs each\n\n", kRuns);
  std::printf("%-6s %9s %11s %11s %11s\n", "baud", "wire ms", "median ms", "max ms", "PDF bytes");
  for (int baud : {9600, 38400}) {
    simtest::TempDir dir;
    const std::string b = std::to_string(baud);
    simtest::Simulator sim(dir, {"--frozen", "--pace", "--baud", b});
    if (!sim.ready()) {
      std::fprintf(stderr, "the simulator did not start: %s\n", sim.process().standardError().c_str());
      return 1;
    }
    std::vector<double> times;
    std::uintmax_t size = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto pdf = dir / ("report-" + std::to_string(run) + ".pdf");
      const auto start = Clock::now();
      const auto result = simtest::runProgram(testsupport::binaryPath("capctl-read"),
                                              {"--port", sim.link().string(), "--baud", b, "report", "--out", pdf.string()},
                                              dir.path());
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!result.status || !std::filesystem::exists(pdf)) {
        std::fprintf(stderr, "report failed: %s\n", result.output.c_str());
        return 1;
      }
      size = std::filesystem::file_size(pdf);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-6d %9.1f %11.1f %11.1f %11ju\n", baud, wireMs(baud), times[times.size() / 2], times.back(), size);
  }
  return 0;
}
