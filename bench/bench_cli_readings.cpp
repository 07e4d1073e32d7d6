// Prints how many measure readings per second capctl-read gets from the paced simulator at
// 9600 and 38400 baud, next to what the wire allows and to mbpoll reading the same block.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/bus.h"
#include "cli/port.h"
#include "cli/readings.h"
#include "link/rtu_frame.h"
#include "platform/serial_device.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace rtu = commlink::rtu;

constexpr auto kRun = 4s;             // each continuous run
constexpr int kOneShotRuns = 8;       // processes started one after another
constexpr std::size_t kRequest = 8;   // 01 03 01 00 00 35 + CRC
constexpr std::size_t kReply = 111;   // 01 03 6A, 106 data bytes, CRC

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t countLines(const std::string& text, const std::string& containing) {
  std::size_t n = 0, at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    n += line.find(containing) != std::string::npos;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// The wire's own limit: request, the slave's gap, reply, the master's gap.
double wireMs(int baud) {
  const auto t = rtu::wireTime(kRequest, baud, false) + rtu::wireTime(kReply, baud, false) +
                 2 * rtu::interFrameGap(baud, false);
  return std::chrono::duration<double, std::milli>(t).count();
}

// The reader's library on the port, in this process: readings back to back.
double inProcess(const std::string& link, int baud) {
  std::string whyNot;
  auto device = cli::openPort({link, baud, platform::Parity::None}, whyNot);
  if (!device) return 0;
  cli::SerialBus bus(device, {baud, platform::Parity::None, 1000ms, 0});
  const cli::ReadingChoice measure{cli::ReadingKind::Measure, {}};
  int readings = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < kRun)
    if (cli::readFrom(bus, 1, measure).failed.failure == cli::Failure::None) ++readings;
  return readings / seconds(Clock::now() - start);
}

// A program that polls until SIGINT: the lines with `marker` it printed per second.
double continuous(const std::string& program, const std::vector<std::string>& args, const std::string& marker,
                  const simtest::TempDir& dir) {
  simtest::ChildProcess p(program, args, dir.path());
  const auto start = Clock::now();
  std::this_thread::sleep_for(kRun);
  p.signal(SIGINT);
  const double elapsed = seconds(Clock::now() - start);
  p.waitExit();
  return countLines(p.standardOutput(), marker) / elapsed;
}

// One process per reading, started one after another: opening the port counted in.
double oneShot(const std::string& program, const std::vector<std::string>& args, const std::string& marker,
               const simtest::TempDir& dir) {
  std::size_t readings = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kOneShotRuns; ++i) {
    simtest::ChildProcess p(program, args, dir.path());
    p.waitExit();
    readings += countLines(p.standardOutput(), marker);
  }
  return readings / seconds(Clock::now() - start);
}

}  // namespace

int main() {
  std::printf("measure readings per second against capctl-sim --frozen --pace on a pty\n");
  std::printf("(request %zu bytes, reply %zu bytes, 8N1; each continuous run %.0f s)\n\n", kRequest, kReply,
              seconds(kRun));
  std::printf("%-6s %9s %10s %11s %12s %12s %12s %11s\n", "baud", "wire ms", "wire /s", "in-process", "read --watch",
              "read once", "mbpoll -l10", "mbpoll -1");
  const std::string reader = testsupport::binaryPath("capctl-read");
  for (const int baud : {9600, 38400}) {
    const std::string b = std::to_string(baud);
    // A fresh simulator for each figure: a master that stops mid-reply (mbpoll on SIGINT)
    // leaves the rest of that reply queued for the next one that opens the port.
    auto measure = [&](auto&& run) {
      simtest::TempDir dir;
      simtest::Simulator sim(dir, {"--frozen", "--pace", "--baud", b});
      if (!sim.ready()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", sim.process().standardError().c_str());
        std::exit(1);
      }
      return run(sim.link().string(), dir);
    };
    const std::vector<std::string> mb{"-m", "rtu", "-b", b, "-P", "none", "-0", "-a", "1", "-r", "256", "-c", "53"};
    const double wire = wireMs(baud);
    const double library = measure([&](const std::string& link, const simtest::TempDir&) { return inProcess(link, baud); });
    const double watch = measure([&](const std::string& link, const simtest::TempDir& dir) {
      return continuous(reader, {"--port", link, "--baud", b, "--watch", "0", "--format", "csv", "measure"}, ",1,", dir);
    });
    const double once = measure([&](const std::string& link, const simtest::TempDir& dir) {
      return oneShot(reader, {"--port", link, "--baud", b, "--format", "csv", "measure"}, ",1,", dir);
    });
    const double mbpollLoop = measure([&](const std::string& link, const simtest::TempDir& dir) {
      std::vector<std::string> args{"-oL", "mbpoll"};
      args.insert(args.end(), mb.begin(), mb.end());
      args.insert(args.end(), {"-l", "10", link});
      return continuous("stdbuf", args, "[308]:", dir);
    });
    const double mbpollOnce = measure([&](const std::string& link, const simtest::TempDir& dir) {
      std::vector<std::string> args = mb;
      args.insert(args.end(), {"-1", link});
      return oneShot("mbpoll", args, "[308]:", dir);
    });
    std::printf("%-6d %9.1f %10.2f %11.2f %12.2f %12.2f %12.2f %11.2f\n", baud, wire, 1000.0 / wire, library, watch,
                once, mbpollLoop, mbpollOnce);
  }
  std::printf("\nwire: request, 3.5-character gap, reply and gap at the baud rate, as on a real line. On\n"
              "the pty only the simulator paces its reply, so a master there can pass the wire's figure\n"
              "by the request's time. mbpoll -l10 waits 10 ms between polls; \"once\" starts a process\n"
              "and opens the port for every reading.\n");
  return 0;
}
