// The simulator as a program: its link, its signals, its arguments, its address and its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

std::string simPath() { return testsupport::binaryPath("capctl-sim"); }

// Counts line breaks, not lines: a last line without its break is not counted. A message expected
// to count 1 must therefore also end in a newline.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsCleanlyAndRemovesTheLink) {
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(fs::read_symlink(sim.link()).string().rfind("/dev/pts/", 0), 0u);
  // It says where it listens.
  EXPECT_TRUE(testsupport::waitUntil([&] {
    return sim.process().standardOutput().find(sim.link().string()) != std::string::npos;
  })) << sim.process().standardOutput();

  sim.process().signal(GetParam());
  auto status = sim.process().waitExit();
  ASSERT_TRUE(status);
  // Either signal's default action would kill the process, and that is no exit. A normal exit with
  // status 0 shows that the program handled the signal itself.
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  // symlink_status looks at the link and not at its target. Following the link would report
  // "missing" for one left dangling after the pty closed, and the test would pass wrongly.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link())));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST(PtyLink, ReplacesAStaleLinkAndAnswersOnIt) {
  TempDir dir;
  fs::path link = dir / "controller";
  // The target is never created, so the link dangles from the start. As the path exists already,
  // waiting for it to appear would prove nothing; the test polls where the link points.
  fs::create_symlink(dir / "gone", link);
  ChildProcess p(simPath(), {"--pty", link.string(), "--frozen"}, dir.path());
  auto pointsAtPty = [&] {
    // With an error code, read_symlink returns an empty path if the link is absent for a moment
    // while it is replaced. The check is then false and is tried again instead of throwing.
    std::error_code ec;
    return fs::read_symlink(link, ec).string().rfind("/dev/pts/", 0) == 0;
  };
  ASSERT_TRUE(testsupport::waitUntil(pointsAtPty)) << p.standardError();
  RawMaster master(link);
  master.send(withCrc("01 03 01 12 00 01"));
  // Seven bytes make up the reply: address, function, byte count, two data bytes and two of CRC.
  // The register 0x0112 reads 5.
  EXPECT_EQ(textOf(master.receive(7)), textOf(withCrc("01 03 02 00 05")));
}

// The far side of a pty pair stands in for a serial device: it is a terminal like one.
TEST(SerialPort, AnswersOnATerminalDevice) {
  TempDir dir;
  testsupport::PtyPair line;
  ChildProcess p(simPath(), {"--port", line.slavePath(), "--baud", "19200", "--parity", "even",
                             "--frozen"}, dir.path());
  // With --port there is no link whose appearance could be awaited, so the device's name in the
  // output serves as the sign that the simulator is listening.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return p.standardOutput().find(line.slavePath()) != std::string::npos;
  }, kDeadline)) << p.standardError();
  EXPECT_NE(p.standardOutput().find("19200 baud, parity even"), std::string::npos);
  line.write(withCrc("01 03 01 12 00 01"));
  EXPECT_EQ(textOf(line.read(7)), textOf(withCrc("01 03 02 00 05")));

  // The port is held exclusively: a second simulator is refused.
  ChildProcess second(simPath(), {"--port", line.slavePath()}, dir.path());
  auto status = second.waitExit();
  ASSERT_TRUE(status);
  // Status 1 stands for a line that could not be set up, while unusable arguments give 2, as the
  // table of bad arguments expects.
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(lineCount(second.standardError()), 1u) << second.standardError();
}

TEST(PtyLink, LeavesARegularFileAlone) {
  TempDir dir;
  fs::path file = dir / "controller";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the simulator starts.
  std::ofstream(file) << "keep me\n";
  ChildProcess p(simPath(), {"--pty", file.string()}, dir.path());
  auto status = p.waitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(lineCount(p.standardError()), 1u) << p.standardError();
  EXPECT_NE(p.standardError().find("not a symbolic link"), std::string::npos);
  std::ifstream in(file);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me\n");
  EXPECT_FALSE(fs::is_symlink(file));
}

struct BadArguments {
  const char* name;
  std::vector<std::string> args;  // "LINK" stands for a link path in the test's directory
  // Only a part of the message, searched for in the error output, so the text around it may change
  // without breaking the table.
  const char* complaint;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BadArguments kBadArguments[] = {
  {"NoLine",             {},                                  "give --pty LINK, --port DEVICE, --tcp [ADDRESS:]PORT, --modbus-tcp [ADDRESS:]PORT or --dial HOST:PORT"},
  {"BothLines",          {"--pty", "LINK", "--port", "COM1"}, "exclude each other"},
  {"BothTcpForms",       {"--tcp", "5020", "--modbus-tcp", "5021"}, "exclude each other"},
  {"UnknownOption",      {"--pty", "LINK", "--colour"},       "unknown option --colour"},
  {"StrayArgument",      {"--pty", "LINK", "extra"},          "unexpected argument 'extra'"},
  {"MissingValue",       {"--pty", "LINK", "--baud"},         "--baud needs a value"},
  {"PortWithoutDevice",  {"--port"},                          "--port needs a value"},
  {"EmptyLinkPath",      {"--pty", ""},                       "--pty needs a non-empty path"},
  {"BaudNotANumber",     {"--pty", "LINK", "--baud", "fast"}, "--baud: 'fast' is not a number"},
  {"BaudZero",           {"--pty", "LINK", "--baud", "0"},    "--baud: '0' is not a number"},
  {"ParityUnknown",      {"--pty", "LINK", "--parity", "high"}, "--parity: 'high'"},
  {"AddressZero",        {"--pty", "LINK", "--address", "0"}, "--address: '0'"},
  {"Address255",         {"--pty", "LINK", "--address", "255"}, "--address: '255'"},
  {"DropCountZero",      {"--pty", "LINK", "--drop", "0"},    "--drop: '0'"},
  {"DropRateAbove100",   {"--pty", "LINK", "--drop", "150%"}, "--drop: '150%'"},
  {"DelayNegative",      {"--pty", "LINK", "--delay", "-5"},  "--delay: '-5'"},
  {"FlagGivenAValue",    {"--pty", "LINK", "--frozen=yes"},   "--frozen takes no value"},
  {"DialWithoutPort",    {"--dial", "127.0.0.1"},             "--dial: '127.0.0.1' is no HOST:PORT to dial"},
  {"DialAndListen",      {"--dial", "127.0.0.1:5020", "--tcp", "0"}, "exclude each other"},
};
// clang-format on

class BadArgument : public ::testing::TestWithParam<BadArguments> {};

TEST_P(BadArgument, GivesOneLineAndStatus2) {
  TempDir dir;
  // A copy, as GetParam gives a const reference and the "LINK" entries are replaced by a path that
  // exists only while this test runs.
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args)
    if (a == "LINK") a = (dir / "controller").string();
  ChildProcess p(simPath(), args, dir.path());
  auto status = p.waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 2);
  std::string err = p.standardError();
  EXPECT_EQ(lineCount(err), 1u) << err;
  EXPECT_NE(err.find(GetParam().complaint), std::string::npos) << err;
  EXPECT_EQ(p.standardOutput(), "");
  // The refusal has to come before any effect: nothing on standard output and no link, not even a
  // dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "controller")));
}

INSTANTIATE_TEST_SUITE_P(Table, BadArgument, ::testing::ValuesIn(kBadArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Help, PrintsUsageAndSucceeds) {
  TempDir dir;
  // The other option is valid on its own and would start a simulator, so this also shows that
  // --help wins over it.
  ChildProcess p(simPath(), {"--pty", "x", "--help"}, dir.path());
  auto status = p.waitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(p.standardOutput().rfind("Usage: capctl-sim", 0), 0u);
  EXPECT_NE(p.standardOutput().find("--wrong-address"), std::string::npos);
}

TEST(Address, AnswersAtItsOwnAddressOnly) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "17"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  master.send(withCrc("01 03 01 12 00 01"));
  // Waiting for the log keeps the requests apart. RTU frames are divided by silence on the line,
  // so two sent back to back could be taken for one. A wrongful reply to the first would also show
  // up in the bytes read below.
  ASSERT_TRUE(waitForLine(sim.log(), "for another address"));
  master.send(withCrc("11 03 01 12 00 01"));
  EXPECT_EQ(textOf(master.receive(7)), textOf(withCrc("11 03 02 00 05")));
}

TEST(Log, OneLinePerRequestAndReplyWithMillisecondTimestamps) {
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  master.send(withCrc("01 03 01 12 00 01"));
  ASSERT_EQ(master.receive(7).size(), 7u);
  master.send(withCrc("01 03 00 00 00 35"));  // to an address outside the map: an exception
  // An exception reply has five bytes: address, function with its high bit set (0x03 becomes
  // 0x83), the code and two of CRC.
  ASSERT_EQ(master.receive(5).size(), 5u);
  // The reply can reach the master before its line is in the log, so the file is read only once
  // the second TX line is there.
  ASSERT_TRUE(waitForLineCount(sim.log(), " TX ", 2));

  static const std::regex line(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (RX|TX) [0-9A-F]{2}( [0-9A-F]{2})*$)");
  auto lines = readLines(sim.log());
  // Two exchanges give RX, TX, RX, TX. The assertion also guards the indexing below, which would
  // run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_NE(lines[0].find("RX " + textOf(withCrc("01 03 01 12 00 01"))), std::string::npos);
  EXPECT_NE(lines[1].find("TX " + textOf(withCrc("01 03 02 00 05"))), std::string::npos);
  EXPECT_NE(lines[3].find("TX " + textOf(withCrc("01 83 02"))), std::string::npos);
}

}  // namespace
