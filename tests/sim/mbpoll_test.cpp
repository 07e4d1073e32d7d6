// An independent master, mbpoll, reads and writes the frozen simulator over its pty, and over
// Modbus TCP.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "sim/controller_model.h"
#include "sim/register_map.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"

namespace {

using namespace simtest;

// A frozen model is the same for every seed; this one is the oracle for what mbpoll reads.
sim::ControllerState frozenState() { return sim::ControllerModel(1, true).state(); }

// Asks the register map for count registers from start and widens them to long long, to compare
// directly with what numbers() returns. The check in here only records a failure; the calling test
// goes on.
std::vector<long long> registersOf(const sim::ControllerState& state, std::uint16_t start,
                                   std::uint16_t count) {
  std::vector<std::uint16_t> regs;
  EXPECT_EQ(sim::readRegisters(state, start, count, regs), sim::ModbusException::None);
  return {regs.begin(), regs.end()};
}

std::vector<long long> numbers(const std::vector<std::pair<long, long long>>& values) {
  std::vector<long long> n;
  for (auto& v : values) n.push_back(v.second);
  return n;
}

// Each test gets a fresh simulator, so writes in one don't show in another. dir is declared first
// because the simulator is built from it and must be gone before it is.
class MbpollAgainstSimulator : public ::testing::Test {
 protected:
  TempDir dir;
  Simulator simulator{dir, {"--frozen", "--seed", "7"}};

  // Runs mbpoll on the simulator's link; the values it printed.
  std::vector<std::pair<long, long long>> mbpoll(std::vector<std::string> args,
                                                 std::vector<std::string> writeValues = {}) {
    args.push_back(simulator.link().string());
    if (!writeValues.empty()) {
      // This ends the options, so that what follows is taken as data to write, even with a leading
      // minus.
      args.push_back("--");
      args.insert(args.end(), writeValues.begin(), writeValues.end());
    }
    RunResult r = runProgram("mbpoll", mbpollArgs(args), dir.path());
    EXPECT_TRUE(r.status && r.status->exited && r.status->code == 0) << r.output;
    return mbpollValues(r.output);
  }

  // A fatal failure here keeps the test body from running against a simulator that never came up.
  void SetUp() override { ASSERT_TRUE(simulator.ready()) << simulator.process().standardError(); }
};

TEST_F(MbpollAgainstSimulator, MeasurementBlockMatchesTheModel) {
  auto values = mbpoll({"-r", "256", "-c", "53"});
  // Fatal, because the indexing below reaches up to values[52].
  ASSERT_EQ(values.size(), 53u);
  EXPECT_EQ(values.front().first, 256);
  EXPECT_EQ(numbers(values), registersOf(frozenState(), 0x0100, 53));
  // The quantities the tool shows, in its scaling: power factor in thousandths, volts and
  // amperes in tenths; the steps 1, 2, 3, 8, 9, 16, 17 and 21 of the frozen model.
  EXPECT_EQ(values[0].second, 971);
  EXPECT_EQ(values[3].second, 2304);
  // The high byte holds steps 1 to 8 and the low byte 9 to 16, each from its lowest bit up: 0x87
  // is steps 1, 2, 3 and 8, 0x81 is 9 and 16. In the next register 0x11 is 17 and 21.
  EXPECT_EQ(values[51].second, 0x8781);
  EXPECT_EQ(values[52].second, 0x1100);
}

TEST_F(MbpollAgainstSimulator, ConfigurationKeepsWhatWasWritten) {
  // Three registers with 0x10 (PT1 35000 as 3 and 5000, PT2 380), one with 06.
  mbpoll({"-r", "261"}, {"3", "5000", "380"});
  mbpoll({"-r", "274"}, {"7"});
  auto values = mbpoll({"-r", "261", "-c", "18"});
  // The block spans 0x0105 to 0x0116, so registers beside the written ones are checked to be
  // unchanged. Reference 274 is 0x0112, at index 13.
  auto expected = registersOf(frozenState(), 0x0105, 18);
  expected[0] = 3;
  expected[1] = 5000;
  expected[2] = 380;
  expected[0x0112 - 0x0105] = 7;
  EXPECT_EQ(numbers(values), expected);
}

TEST_F(MbpollAgainstSimulator, EnergyCountersReadAsBigEndian32BitAndClearToZero) {
  // Eight 32-bit counters, high word first, take up sixteen registers from 0x0156.
  auto before = mbpoll({"-t", "4:int", "-B", "-r", "342", "-c", "8"});
  auto state = frozenState();
  // The counters hold tenths, hence the factor 10, rounded because the product may fall just short
  // of a whole number. The last two are the sum and the difference of reactive import and export.
  EXPECT_EQ(numbers(before), (std::vector<long long>{
                                 std::llround(state.activeImport * 10), 0,
                                 std::llround(state.reactiveImport * 10),
                                 std::llround(state.reactiveExport * 10),
                                 std::llround(state.activeImport * 10),
                                 std::llround(state.activeImport * 10),
                                 std::llround((state.reactiveImport + state.reactiveExport) * 10),
                                 std::llround((state.reactiveImport - state.reactiveExport) * 10)}));
  // Clearing takes a zero for each of the 16 registers, two to a counter.
  mbpoll({"-r", "342"}, std::vector<std::string>(16, "0"));
  auto after = mbpoll({"-t", "4:int", "-B", "-r", "342", "-c", "8"});
  EXPECT_EQ(numbers(after), std::vector<long long>(8, 0));
}

TEST_F(MbpollAgainstSimulator, HarmonicBlockMatchesTheModel) {
  auto values = mbpoll({"-r", "800", "-c", "30"});  // 0x0320, current of phase A
  ASSERT_EQ(values.size(), 30u);
  EXPECT_EQ(numbers(values), registersOf(frozenState(), 0x0320, 30));
  // The index is the harmonic's order less one.
  EXPECT_GT(values[2].second, values[4].second);  // 3rd above 5th
  EXPECT_GT(values[2].second, values[1].second);  // odd above even
}

TEST_F(MbpollAgainstSimulator, CoilsReadBackAfterAWrite) {
  // Only coil 2 is set; reading 0 to 3 shows its neighbours still at 0.
  mbpoll({"-t", "0", "-r", "2"}, {"1"});
  auto values = mbpoll({"-t", "0", "-r", "0", "-c", "4"});
  EXPECT_EQ(numbers(values), (std::vector<long long>{0, 0, 1, 0}));
}

TEST_F(MbpollAgainstSimulator, DiscreteInputsMatchTheModel) {
  auto values = mbpoll({"-t", "1", "-r", "0", "-c", "4"});
  auto inputs = frozenState().inputs;
  EXPECT_EQ(numbers(values), (std::vector<long long>{inputs[0], inputs[1], inputs[2], inputs[3]}));
}

// capctl-sim --modbus-tcp on a port of its choosing, frozen, with the extra flags.
class ModbusTcpSimulator {
 public:
  ModbusTcpSimulator(const TempDir& dir, std::vector<std::string> extra)
      : process_(testsupport::binaryPath("capctl-sim"),
                 [&] {
                   std::vector<std::string> args{"--modbus-tcp", "0", "--frozen"};
                   args.insert(args.end(), extra.begin(), extra.end());
                   return args;
                 }(),
                 dir.path()) {
    // The comma after the port matters: output can be caught half written, and without it the 50
    // of 50213 could pass for the port.
    const std::regex line(R"(capctl-sim: modbus-tcp 127\.0\.0\.1:(\d+),)");
    // If no such line comes in time, port_ stays empty, which the tests check before they use it.
    testsupport::waitUntil([&] {
      std::smatch m;
      const std::string out = process_.standardOutput();
      if (!std::regex_search(out, m, line)) return false;
      port_ = m[1].str();
      return true;
    });
  }
  const std::string& port() const { return port_; }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  std::string port_;
};

struct TcpCase {
  const char* name;
  std::vector<std::string> simulatorFlags;
};

class MbpollOverModbusTcp : public ::testing::TestWithParam<TcpCase> {
 protected:
  TempDir dir;
  ModbusTcpSimulator simulator{dir, GetParam().simulatorFlags};

  RunResult mbpoll(std::vector<std::string> args, std::vector<std::string> writeValues = {}) {
    // With -0 references count from 0, so -r 256 is register 0x0100. With -1 mbpoll polls once;
    // otherwise it would go on polling and not exit.
    std::vector<std::string> all{"-m", "tcp", "-p", simulator.port(), "-0", "-1", "-a", "1", "-t", "4"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("127.0.0.1");
    if (!writeValues.empty()) {
      all.push_back("--");
      all.insert(all.end(), writeValues.begin(), writeValues.end());
    }
    return runProgram("mbpoll", all, dir.path());
  }
};

TEST_P(MbpollOverModbusTcp, ReadsTheMeasurementBlockAndHasAWriteConfirmed) {
  ASSERT_FALSE(simulator.port().empty()) << simulator.process().standardError();
  // The reply is 115 bytes: 7 of header, the function, the byte count and 106 of data. In pieces
  // of five, mbpoll has 23 of them to join.
  RunResult r = mbpoll({"-r", "256", "-c", "53"});
  ASSERT_TRUE(r.status && r.status->exited && r.status->code == 0) << r.output;
  EXPECT_EQ(numbers(mbpollValues(r.output)), registersOf(frozenState(), 0x0100, 53));
  // Each connection is served from the seed anew, so a write is confirmed, not read back.
  r = mbpoll({"-r", "261"}, {"3", "5000", "380"});
  ASSERT_TRUE(r.status && r.status->exited && r.status->code == 0) << r.output;
  EXPECT_NE(r.output.find("Written 3 references"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Simulators, MbpollOverModbusTcp,
    ::testing::Values(TcpCase{"AtOnce", {}},
                      // Each reply in pieces of five bytes, 30 ms apart: mbpoll joins them.
                      TcpCase{"InSegments", {"--burst", "30", "--burst-size", "5"}},
                      TcpCase{"Paced", {"--pace", "--baud", "38400"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MbpollOverModbusTcpFaults, AnExceptionReachesMbpollAsTheControllersRefusal) {
  TempDir dir;
  ModbusTcpSimulator simulator(dir, {"--exception", "1", "--exception-code", "2"});
  ASSERT_FALSE(simulator.port().empty());
  // Register 256 is one the other tests read with success, so a refusal here can only come from
  // the flags. Exception code 2 is what mbpoll reports as an illegal data address.
  const RunResult r = runProgram(
      "mbpoll", {"-m", "tcp", "-p", simulator.port(), "-0", "-1", "-a", "1", "-t", "4", "-r", "256", "127.0.0.1"},
      dir.path());
  ASSERT_TRUE(r.status && r.status->exited);
  EXPECT_NE(r.status->code, 0);
  EXPECT_NE(r.output.find("Illegal data address"), std::string::npos) << r.output;
}

}  // namespace
