// capctl-sim: the controller simulator's entry: options, signals, the line, the loop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/stop_signals.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/sim_line.h"
#include "sim/traffic_log.h"

namespace {

// The stop signals are blocked and read from a signalfd that the loop polls beside the line,
// so a signal ends the loop wherever it waits, with no handler and no window between a check
// and the wait in which one could be lost.
int catchStopSignals() {
  const int fd = platform::blockStopSignals();
  if (fd < 0) return -1;
  ::signal(SIGPIPE, SIG_IGN);
  return fd;
}

// "1,17,37", "1-247": a whole bus on the start line stays one readable line.
std::string addressRuns(const std::vector<std::uint8_t>& addresses) {
  std::string text;
  for (std::size_t i = 0; i < addresses.size();) {
    std::size_t last = i;
    while (last + 1 < addresses.size() && addresses[last + 1] == addresses[last] + 1) ++last;
    text += (text.empty() ? "" : ",") + std::to_string(addresses[i]);
    if (last > i) text += (last == i + 1 ? "," : "-") + std::to_string(addresses[last]);
    i = last + 1;
  }
  return text;
}

void printStart(const std::string& line, const sim::Options& o, std::uint64_t seed) {
  std::printf("capctl-sim: %s, address%s %s, %d baud, parity %s, seed %llu%s\n", line.c_str(),
              o.addresses.size() > 1 ? "es" : "", addressRuns(o.addresses).c_str(), o.baud,
              platform::parityName(o.parity).optionName, static_cast<unsigned long long>(seed),
              o.frozen ? ", frozen" : "");
  std::fflush(stdout);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "capctl-sim: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  sim::ParsedOptions parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.outcome == sim::ParsedOptions::Outcome::Help) {
    std::fputs(sim::usageText().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == sim::ParsedOptions::Outcome::Version) {
    std::fputs(sim::versionText().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == sim::ParsedOptions::Outcome::Error) {
    std::fprintf(stderr, "capctl-sim: %s (see --help)\n", parsed.error.c_str());
    return 2;
  }
  const sim::Options& o = parsed.options;

  const int stopFd = catchStopSignals();
  if (stopFd < 0) return fail(std::string("cannot catch signals: ") + std::strerror(errno));
  sim::TrafficLog log;
  if (!o.logFile.empty() && !log.open(o.logFile))
    return fail("cannot open the log " + o.logFile + ": " + std::strerror(errno));

  std::uint64_t seed = o.seed ? *o.seed : (std::uint64_t(std::random_device{}()) << 32) ^
                                              std::random_device{}();

  sim::ServerSettings settings;
  settings.addresses = o.addresses;
  settings.frozen = o.frozen;
  settings.baud = o.baud;
  settings.parity = o.parity;
  settings.faults = o.faults;
  settings.faultyAddresses = o.faultyAddresses;
  settings.silentOnMismatch = o.silentOnMismatch;
  settings.seed = seed;
  settings.modbusTcp = !o.modbusTcp.empty();

  // The line comes last: once the link exists, a master may start talking.
  sim::LineError error;
  if (!o.tcp.empty() || settings.modbusTcp) {
    std::unique_ptr<sim::TcpListener> listener = settings.modbusTcp
                                                     ? sim::listenTcp(o.modbusTcp, error, "modbus-tcp")
                                                     : sim::listenTcp(o.tcp, error);
    if (!listener) return fail(error.message);
    printStart(listener->name, o, seed);
    // One master at a time, each served as a line of its own from the seed.
    while (std::shared_ptr<sim::SimLine> line = sim::acceptTcpLine(*listener, stopFd)) {
      sim::Server server(*line, settings, log);
      if (server.run(stopFd) == 0) return 0;
    }
    return 0;
  }
  if (!o.dial.empty()) {
    printStart("dial " + o.dial, o, seed);
    // As a DTU does: after a hang-up, a pause and the number again, each call from the seed.
    while (std::shared_ptr<sim::SimLine> line = sim::dialTcpLine(o.dial, stopFd)) {
      sim::Server server(*line, settings, log);
      if (server.run(stopFd) == 0) return 0;
      line.reset();
      pollfd stop{stopFd, POLLIN, 0};
      if (::poll(&stop, 1, 1000) > 0) return 0;
    }
    return 0;
  }
  std::shared_ptr<sim::SimLine> line =
      o.ptyLink.empty() ? sim::openSerialLine(o.port, o.baud, o.parity, error)
                        : sim::openPtyLine(o.ptyLink, {o.baud, o.parity}, error);
  if (!line) return fail(error.message);

  printStart(line->describe(), o, seed);
  sim::Server server(*line, settings, log);
  int status = server.run(stopFd);
  line.reset();
  return status;
}
