// Faults from the simulator's flags, retries, a bus with a silent address, and ports that
// will not open: the message and the exit status of each, and nothing printed as a reading.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "cli/port.h"
#include "platform/serial_device.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace clitest;

// One row gives the flags that make the simulator misbehave, the reader's arguments, and what must
// come out on both sides of the line.
struct FaultCase {
  const char* name;
  std::vector<std::string> simFlags;
  std::vector<std::string> args;
  int status;
  std::string err;  // all of stderr
  // Counts tries, not readings: a request whose reply is dropped is logged too, so this shows
  // whether a retry really went out.
  std::size_t requests;  // what the simulator logs
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, GivesItsMessageAndExitStatus) {
  const FaultCase& row = GetParam();
  TempDir dir;
  // Frozen comes first for every row, then the row's own faults.
  std::vector<std::string> flags{"--frozen"};
  flags.insert(flags.end(), row.simFlags.begin(), row.simFlags.end());
  Simulator sim(dir, flags);
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();

  const ReadRun r = runReadOn(sim, dir, row.args);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.err, row.err);
  // A successful row must print exactly two lines, the CSV header and one record; that holds for
  // "harmonics all" as well, whose six spectra share a record.
  if (row.status != 0) EXPECT_EQ(r.out, "") << "nothing partial is printed as a reading";
  else EXPECT_EQ(splitLines(r.out).size(), 2u) << r.out;
  // The log is written by another process, so it is waited for and not read just once.
  EXPECT_TRUE(waitForLineCount(sim.log(), " RX ", row.requests));
}

// The 200 ms here is repeated in the expected messages of the rows that use it; change both
// together.
const std::vector<std::string> kMeasureCsv{"--timeout", "200", "--format", "csv", "measure"};

// Puts the extra options in front so that the reading's name stays last: "--retries 2" gives
// "--retries 2 --timeout 200 --format csv measure". The argument is a copy, so kMeasureCsv is
// unchanged.
std::vector<std::string> measureCsvWith(std::vector<std::string> more) {
  more.insert(more.end(), kMeasureCsv.begin(), kMeasureCsv.end());
  return more;
}

// Two retries make three tries, hence 3 requests when all replies are dropped. With every second
// reply dropped, the six spectra are answered on requests 1, 3, 5, 7, 9 and 11, hence 11. The 111
// bytes of a full reply are 3 of header, 2 for each of 53 registers (0x35) and 2 of CRC; half of
// that, rounded down, is 55.
INSTANTIATE_TEST_SUITE_P(
    SimulatorFlags, FaultTest,
    ::testing::Values(
        FaultCase{"NoReply", {"--drop", "1"}, kMeasureCsv, 4, "capctl-read: address 1, measure: no reply within 200 ms\n", 1},
        FaultCase{"NoReplyAfterTwoRetries", {"--drop", "1"}, measureCsvWith({"--retries", "2"}), 4,
                  "capctl-read: address 1, measure: no reply within 200 ms (3 tries)\n", 3},
        FaultCase{"ReplyLaterThanTheTimeout", {"--delay", "600"}, kMeasureCsv, 4,
                  "capctl-read: address 1, measure: no reply within 200 ms\n", 1},
        FaultCase{"BadCrc", {"--flip-crc", "1"}, kMeasureCsv, 5, "capctl-read: address 1, measure: CRC error in the reply\n", 1},
        // The first 55 of 111 bytes: the rest is waited for up to the byte time-out, then it is short.
        FaultCase{"TruncatedReply", {"--truncate", "1"}, kMeasureCsv, 5,
                  "capctl-read: address 1, measure: the reply was cut short (55 of 111 bytes)\n", 1},
        FaultCase{"OtherAddress", {"--wrong-address", "1"}, kMeasureCsv, 6,
                  "capctl-read: address 1, measure: the reply came from address 2\n", 1},
        FaultCase{"Exception", {"--exception", "1"}, kMeasureCsv, 7,
                  "capctl-read: address 1, measure: exception 04 (server device failure)\n", 1},
        FaultCase{"ExceptionIllegalAddress", {"--exception", "1", "--exception-code", "2"}, kMeasureCsv, 7,
                  "capctl-read: address 1, measure: exception 02 (illegal data address)\n", 1},
        // An exception is the controller's answer: asking again would get the same.
        FaultCase{"ExceptionIsNotRetried", {"--exception", "1"}, measureCsvWith({"--retries", "2"}), 7,
                  "capctl-read: address 1, measure: exception 04 (server device failure)\n", 1},
        // Every second reply dropped: the second of the six spectra goes unanswered.
        FaultCase{"DroppedRepliesWithoutRetries", {"--drop", "2"},
                  {"--timeout", "200", "--format", "csv", "harmonics", "all"}, 4,
                  "capctl-read: address 1, harmonics all: no reply within 200 ms\n", 2},
        FaultCase{"DroppedRepliesWithTwoRetries", {"--drop", "2"},
                  {"--timeout", "200", "--retries", "2", "--format", "csv", "harmonics", "all"}, 0, "", 11},
        // A reply later than the time-out is no answer to the retry that follows it: the try's
        // late reply is let come and dropped, and the retry's own is late too.
        FaultCase{"LateReplyIsNotTheRetrysAnswer", {"--delay", "750"},
                  {"--timeout", "500", "--retries", "1", "--format", "csv", "measure"}, 4,
                  "capctl-read: address 1, measure: no reply within 500 ms (2 tries)\n", 2},
        FaultCase{"ReplyWithinTheTimeOutTakesOneTry", {"--delay", "250"},
                  {"--timeout", "500", "--retries", "1", "--format", "csv", "measure"}, 0, "", 1},
        // Bytes that an adapter holds back are waited for, not taken for the end of the reply:
        // its latency timer's 16 ms within the default byte time-out, longer pauses within a
        // byte time-out given.
        FaultCase{"AdapterSendingInBurstsIsNoFault", {"--burst", "16", "--burst-size", "16"}, kMeasureCsv, 0, "", 1},
        FaultCase{"PausesWithinTheByteTimeoutGivenAreNoFault", {"--burst", "120", "--burst-size", "40"},
                  measureCsvWith({"--byte-timeout", "3000"}), 0, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Address 1 is listed twice and must be asked twice, the second time after the silence of address
// 2; duplicates are not merged.
TEST(Bus, ReadsEachAddressInTurnAndGoesOnPastASilentOne) {
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready());
  const ReadRun r = runReadOn(sim, dir, {"--address", "1,2,1", "--timeout", "200", "--format", "csv", "measure"});
  // One silent address sets the exit status although the other two readings succeeded and are
  // printed.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "capctl-read: address 2, measure: no reply within 200 ms\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(lines[i].substr(lines[i].find(',')), ",1,230.4,229.8,231.1,107.3,116.9,101.9,0.971,0.949,0.985,8,1 2 3 8 9 16 17 21");
  // The log proves the order on the line, which the output alone cannot: the request to address 2
  // goes out between the two to address 1.
  EXPECT_EQ(loggedRequests(sim.log()),
            (std::vector<std::string>{frameWithCrc("01 03 01 00 00 35"), frameWithCrc("02 03 01 00 00 35"),
                                      frameWithCrc("01 03 01 00 00 35")}));
}

// Both ends of the range are included: "2-4" asks 2, 3 and 4. Only 3 has a simulator behind it, so
// the run must get past a silent address before and after it.
TEST(Bus, ARangeOfAddressesGoesOutInOrder) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "3"});
  ASSERT_TRUE(sim.ready());
  const ReadRun r = runReadOn(sim, dir, {"--address", "2-4", "--timeout", "100", "--format", "json", "do"});
  EXPECT_EQ(r.status, 4);
  const auto lines = splitLines(r.out);
  // JSON output has no header line, so the single answer is the single line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"address\":3,\"reading\":\"do\""), std::string::npos) << lines[0];
  // The last request goes unanswered, so the reader's exit does not show that the simulator has
  // logged it yet; the comparison below needs all three.
  ASSERT_TRUE(waitForLineCount(sim.log(), " RX ", 3));
  EXPECT_EQ(loggedRequests(sim.log()),
            (std::vector<std::string>{frameWithCrc("02 01 00 00 00 04"), frameWithCrc("03 01 00 00 00 04"),
                                      frameWithCrc("04 01 00 00 00 04")}));
}

// The port diagnosis, as the command line reports it.
struct PortCase {
  const char* name;
  // Runs the reader as the user nobody, since root would not be stopped by the port's permissions.
  bool asNobody;
  // Prepares the port in the directory (the pty if it wants one) and returns its path.
  std::function<std::string(const TempDir&, testsupport::PtyPair&, std::shared_ptr<commlink::Line>&)> prepare;
  // A trailing '*' means that only the text before it must match, as the start of the error
  // output; without it the whole output is compared.
  std::function<std::string(const std::string& port)> message;  // after "串口打开失败！"
};

class PortOpenTest : public ::testing::TestWithParam<PortCase> {};

// Reads the name as the kernel keeps it, cut to 15 characters on Linux, so a longer program name
// from the command line might not match the message.
std::string ownProgram() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST_P(PortOpenTest, ExitsThreeWithTheCause) {
  const PortCase& row = GetParam();
  // Changing the pty's owner and switching user both need root. The group is checked here because
  // the row's prepare uses the result of getgrnam without testing it.
  if (row.asNobody && (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || !getgrnam("dialout")))
    GTEST_SKIP() << "needs root, setpriv and the group dialout";
  TempDir dir;
  testsupport::PtyPair pty;
  // Lives until the end of the test, so a line opened by prepare is still held while the reader
  // tries the same port.
  std::shared_ptr<commlink::Line> held;
  const std::string port = row.prepare(dir, pty, held);
  const std::vector<std::string> read{"--port", port, "measure"};

  ReadRun r;
  if (row.asNobody) {
    // Clearing the supplementary groups matters: if the caller's included dialout, nobody would
    // inherit access to the port.
    std::vector<std::string> args{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                  testsupport::binaryPath("capctl-read")};
    args.insert(args.end(), read.begin(), read.end());
    ChildProcess p("/usr/bin/setpriv", args, dir.path());
    const auto status = p.waitExit(kDeadline);
    ASSERT_TRUE(status && status->exited);
    r = {true, status->code, p.standardOutput(), p.standardError()};
  } else {
    r = runRead(dir, read);
  }
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  const std::string message = row.message(port);
  // Looks at the last character, so a row's message must not be empty. The rfind from position 0
  // is a test for the prefix.
  if (message.back() == '*')
    EXPECT_EQ(r.err.rfind("capctl-read: 串口打开失败！" + message.substr(0, message.size() - 1), 0), 0u) << r.err;
  else
    EXPECT_EQ(r.err, "capctl-read: 串口打开失败！" + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Diagnosis, PortOpenTest,
    ::testing::Values(
        PortCase{"NoSuchDevice", false,
                 [](const TempDir& d, testsupport::PtyPair&, auto&) { return (d / "ttyUSB9").string(); },
                 [](const std::string& port) { return "设备不存在：" + port + "；*"; }},
        PortCase{"RegularFile", false,
                 [](const TempDir& d, testsupport::PtyPair&, auto&) {
                   // The temporary stream is closed at the end of this statement, so the file is
                   // complete before its path is returned.
                   std::ofstream(d / "port.txt") << "x";
                   return (d / "port.txt").string();
                 },
                 [](const std::string& port) { return "不是串口设备：" + port + " 是普通文件"; }},
        PortCase{"HeldByAnotherOpener", false,
                 [](const TempDir&, testsupport::PtyPair& pty, std::shared_ptr<commlink::Line>& held) {
                   std::string whyNot;
                   // The test process opens the port itself, which is why the expected message
                   // carries its own program name and process number.
                   held = cli::openPort({pty.slavePath(), 9600, platform::Parity::None}, whyNot);
                   EXPECT_TRUE(held);
                   return pty.slavePath();
                 },
                 [](const std::string& port) {
                   return "串口被占用：" + port + " 已被其他程序打开（" + ownProgram() + "，进程号 " +
                          std::to_string(getpid()) + "）";
                 }},
        PortCase{"NoPermission", true,
                 [](const TempDir&, testsupport::PtyPair& pty, auto&) {
                   // With owner root, group dialout and mode 0660, others have no access, so
                   // nobody without groups is refused and the message can name the group to join.
                   EXPECT_EQ(chown(pty.slavePath().c_str(), 0, getgrnam("dialout")->gr_gid), 0);
                   EXPECT_EQ(chmod(pty.slavePath().c_str(), 0660), 0);
                   return pty.slavePath();
                 },
                 [](const std::string& port) {
                   return "没有权限：" + port + " 属于 dialout 组，请执行 sudo usermod -aG dialout $USER，然后重新登录";
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
