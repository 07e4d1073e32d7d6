// Prints how long the controller search takes over 247 dead addresses at one baud rate and
// parity against the paced simulator on a pty, next to its floor and to an mbpoll sweep of the
// same addresses at its smallest time-out; and how long it takes with its defaults to find a
// controller at 19200 8E1, address 37.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "link/rtu_frame.h"
#include "protocol/controller_search.h"
#include "tests/sim/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Parity;
namespace rtu = commlink::rtu;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* parityOption(Parity p) { return platform::parityName(p).optionName; }

// The search's own least: every address costs the request's wire time and the budget.
double floorSeconds(int addresses, const protocol::LineSetting& s, std::chrono::milliseconds budget) {
  const auto perAddress = rtu::wireTime(8, s.baud, platform::hasParityBit(s.parity)) + budget;
  return addresses * std::chrono::duration<double>(perAddress).count();
}

// The requests the simulator has seen so far.
std::size_t requestsLogged(const simtest::Simulator& sim) {
  std::size_t n = 0;
  for (const std::string& line : simtest::readLines(sim.log())) n += line.find(" RX ") != std::string::npos;
  return n;
}

protocol::SearchResult search(const protocol::SearchPlan& plan, double& elapsed) {
  protocol::ControllerSearch engine(plan);
  protocol::SearchListener quiet;
  const auto start = Clock::now();
  protocol::SearchResult result = engine.run(quiet);
  elapsed = seconds(Clock::now() - start);
  return result;
}

void sweep(const protocol::LineSetting& s) {
  simtest::TempDir dir;
  // The one controller sits outside the sweep: every address of it is dead.
  simtest::Simulator sim(dir, {"--frozen", "--pace", "--baud", std::to_string(s.baud), "--parity", parityOption(s.parity),
                               "--address", "254"});
  if (!sim.ready()) {
    std::printf("the simulator did not start\n");
    return;
  }
  protocol::SearchPlan plan;
  plan.ports = {sim.link().string()};
  plan.baudRates = {s.baud};
  plan.parities = {s.parity};
  double ours = 0;
  search(plan, ours);
  const double floor = floorSeconds(247, s, plan.budget);

  const std::vector<std::string> args{"-m", "rtu", "-b", std::to_string(s.baud), "-P", parityOption(s.parity),
                                      "-a", "1:247", "-t", "4", "-r", "257", "-c", "1", "-1", "-o", "0.01",
                                      sim.link().string()};
  const std::size_t oursAsked = requestsLogged(sim);
  const auto start = Clock::now();
  const simtest::RunResult mbpoll = simtest::runProgram("/usr/bin/mbpoll", args, dir.path(), std::chrono::minutes(5));
  const double theirs = seconds(Clock::now() - start);
  const std::size_t theirsAsked = requestsLogged(sim) - oursAsked;
  // mbpoll's time-out runs from the return of its write, which on a pty is the request's end.
  const double mbpollFloor = 247 * 0.010;
  std::printf("%6d %-5s %9.2f %9.2f %7.3f x %5zu %11.2f %11.2f %5zu%s\n", s.baud, parityOption(s.parity), ours, floor,
              ours / floor, oursAsked, theirs, mbpollFloor, theirsAsked, mbpoll.status ? "" : " (did not end)");
}

}  // namespace

int main() {
  std::printf("controller search over addresses 1 to 247, none answering, capctl-sim --pace on a pty\n");
  std::printf("floor: 247 x (request wire time + 50 ms budget); mbpoll -a 1:247 -o 0.01 (its smallest time-out),\n"
              "its floor 247 x 10 ms; asked: the requests the simulator logged\n\n");
  std::printf("%6s %-5s %9s %9s %9s %5s %11s %11s %5s\n", "baud", "par", "search s", "floor s", "ratio", "asked",
              "mbpoll s", "mbpoll fl s", "asked");
  for (const protocol::LineSetting s : {protocol::LineSetting{9600, Parity::None}, protocol::LineSetting{19200, Parity::Even}})
    sweep(s);

  // Found with the defaults: stored 9600 8N1, every rate and parity, addresses 1 to 247.
  simtest::TempDir dir;
  simtest::Simulator sim(dir, {"--frozen", "--pace", "--baud", "19200", "--parity", "even", "--address", "37"});
  if (!sim.ready()) return 1;
  protocol::SearchPlan plan;
  plan.ports = {sim.link().string()};
  plan.stored = protocol::LineSetting{9600, Parity::None};
  double elapsed = 0;
  const protocol::SearchResult result = search(plan, elapsed);
  if (result.found.empty()) {
    std::printf("\nthe controller at 19200 8E1 address 37 was not found (%.1f s)\n", elapsed);
    return 1;
  }
  const protocol::FoundController& f = result.found.front();
  std::printf("\ncontroller at 19200 8E1 address 37, defaults (stored 9600 8N1): found at %d %s address %d in %.1f s,\n"
              "after %zu settings with bytes but no answer\n",
              f.setting.baud, parityOption(f.setting.parity), f.address, elapsed, result.noise.size());
  return 0;
}
