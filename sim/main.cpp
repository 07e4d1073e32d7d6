// capctl-sim: the controller simulator's entry: options, signals, the line, the loop.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "sim/controller_model.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/sim_line.h"
#include "sim/traffic_log.h"

namespace {

int stopPipe[2] = {-1, -1};

// The loop polls the pipe, so a signal ends it wherever it waits.
void onStopSignal(int) {
  int saved = errno;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &c, 1);
  errno = saved;
}

bool catchStopSignals() {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa{};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    if (::sigaction(s, &sa, nullptr) != 0) return false;
  ::signal(SIGPIPE, SIG_IGN);
  return true;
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
  if (parsed.outcome == sim::ParsedOptions::Outcome::Error) {
    std::fprintf(stderr, "capctl-sim: %s (see --help)\n", parsed.error.c_str());
    return 2;
  }
  const sim::Options& o = parsed.options;

  if (!catchStopSignals()) return fail(std::string("cannot catch signals: ") + std::strerror(errno));
  sim::TrafficLog log;
  if (!o.logFile.empty() && !log.open(o.logFile))
    return fail("cannot open the log " + o.logFile + ": " + std::strerror(errno));

  std::uint64_t seed = o.seed ? *o.seed : (std::uint64_t(std::random_device{}()) << 32) ^
                                              std::random_device{}();
  sim::ControllerModel model(seed, o.frozen);

  // The line comes last: once the link exists, a master may start talking.
  sim::LineError error;
  std::unique_ptr<sim::SimLine> line =
      o.ptyLink.empty() ? sim::openSerialLine(o.port, o.baud, o.parity, error)
                        : sim::openPtyLine(o.ptyLink, error);
  if (!line) return fail(error.message);

  std::printf("capctl-sim: %s, address %d, %d baud, parity %s, seed %llu%s\n",
              line->describe().c_str(), o.address, o.baud, sim::parityName(o.parity),
              static_cast<unsigned long long>(seed), o.frozen ? ", frozen" : "");
  std::fflush(stdout);

  sim::ServerSettings settings;
  settings.address = o.address;
  settings.baud = o.baud;
  settings.parity = o.parity != platform::Parity::None;
  settings.faults = o.faults;
  settings.seed = seed;
  sim::Server server(*line, model, settings, log);
  int status = server.run(stopPipe[0]);
  line.reset();
  return status;
}
