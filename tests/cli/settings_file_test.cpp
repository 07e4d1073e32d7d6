// Without --port the reader takes the port from the tool's default.ini beside it.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/port.h"
#include "settings/settings_testing.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// A copy of the program in a folder of its own, with a default.ini beside it, as an
// installed tool has.
class BesideTheTool : public ::testing::Test {
 protected:
  TempDir dir;
  // The initialiser uses dir, and members are built in the order they are declared, so dir must
  // stay above this line.
  fs::path program = dir / "capctl-read";

  void SetUp() override {
    fs::copy_file(testsupport::binaryPath("capctl-read"), program);
  }
  void writeSettings(const std::string& port) {
    std::ofstream ini(dir / "default.ini");
    // The stream closes when this function returns, so the whole file is on disk before run()
    // starts the program.
    ini << "[COMMSET]\r\nCOMMPORT=" << port << "\r\nCOMMBAUD=9600\r\nCOMMPARITY=0\r\n";
  }
  ReadRun run(const std::vector<std::string>& args) {
    ChildProcess p(program.string(), args, dir.path());
    const auto status = p.waitExit(kDeadline);
    // A child still running at the deadline gives no status; exited is then false and the code -1,
    // which fails a check for 0 or 3.
    return {status && status->exited, status ? status->code : -1, p.standardOutput(), p.standardError()};
  }
};

TEST_F(BesideTheTool, ReadsThePortFromDefaultIni) {
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready());
  // The simulator must be up first, because its link is the port written here; run() is given no
  // --port.
  writeSettings(sim.link().string());
  const ReadRun r = run({"--format", "csv", "measure"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(splitLines(r.out).size(), 2u) << r.out;
  EXPECT_NE(r.out.find(",1,230.4,229.8,231.1,"), std::string::npos);
}

TEST_F(BesideTheTool, NamesThePortOfDefaultIniWhenItWillNotOpen) {
  writeSettings((dir / "ttyUSB5").string());
  const ReadRun r = run({"measure"});
  EXPECT_EQ(r.status, 3);
  // A find from the back that starts at position 0 can match only there, so this checks the
  // beginning of stderr and leaves the wording after the last mark open.
  EXPECT_EQ(r.err.rfind("capctl-read: 串口打开失败！设备不存在：" + (dir / "ttyUSB5").string() + "；", 0), 0u) << r.err;
}

// The byte time-out goes with the port: default.ini's BYTETIMEOUT along with its port, the
// option over either.
struct ByteTimeoutCase {
  const char* name;
  std::vector<std::string> args;
  int byteTimeoutMs;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ByteTimeoutCase& c, std::ostream* os) { *os << c.name; }

class ByteTimeoutChoice : public ::testing::TestWithParam<ByteTimeoutCase> {
 protected:
  void SetUp() override {
    std::ofstream(dir / "default.ini") << "[COMMSET]\r\nCOMMPORT=/dev/ttyUSB3\r\nBYTETIMEOUT=120\r\n";
    // parseOptions and choosePort run inside the test process, so the path is redirected here
    // rather than by copying a program.
    settings::setSettingsPathForTesting((dir / "default.ini").string());
  }
  // The path is held outside the fixture and would outlast it; TearDown runs before dir is
  // destroyed.
  void TearDown() override { settings::setSettingsPathForTesting(""); }
  TempDir dir;
};

TEST_P(ByteTimeoutChoice, ComesWithThePort) {
  const cli::ParsedOptions parsed = cli::parseOptions(GetParam().args);
  ASSERT_EQ(parsed.outcome, cli::ParsedOptions::Outcome::Run) << parsed.error;
  EXPECT_EQ(cli::choosePort(parsed.options).byteTimeoutMs, GetParam().byteTimeoutMs);
}

// The file's 120 differs from the 50 expected with --port alone, so a BYTETIMEOUT taken from the
// file without its port would show. The 30 and 16 show the option winning with either source of
// the port.
INSTANTIATE_TEST_SUITE_P(
    Options, ByteTimeoutChoice,
    ::testing::Values(ByteTimeoutCase{"OfDefaultIniWithItsPort", {"measure"}, 120},
                      ByteTimeoutCase{"TheDefaultWithAPortGiven", {"--port", "/dev/ttyUSB0", "measure"}, 50},
                      ByteTimeoutCase{"TheOptionOverDefaultIni", {"--byte-timeout", "30", "measure"}, 30},
                      ByteTimeoutCase{"TheOptionWithAPortGiven",
                                      {"--port", "/dev/ttyUSB0", "--byte-timeout", "16", "measure"}, 16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
