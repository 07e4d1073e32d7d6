// capctl-read on a listen:// port, the simulator dialling in as a DTU: the caller read, a
// second caller refused, a drop and the next caller, a caller that says nothing.
#include <unistd.h>

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;

// Only the leading time may vary; every other column is pinned, which relies on the simulator's
// --frozen flag. It is used with regex_match, so a header or a half-written row does not count.
const std::regex kCsvReading(kTimePattern +
                             ",1,230.4,229.8,231.1,107.3,116.9,101.9,0.971,0.949,0.985,8,1 2 3 8 9 16 17 21");

// The rows run as lambdas, from outside the fixture: its parts are public.
class DialIn : public ::testing::Test {
 public:
  // A port nobody listens on yet; the reader listens there, the DTUs dial it.
  const std::uint16_t port = testsupport::refusedPort();
  // Declared before the two processes, which are given its path: members are destroyed in reverse
  // order, so the directory outlives both.
  TempDir dir;
  std::unique_ptr<ChildProcess> dtu, reader;

  std::string url() const { return "listen://:" + std::to_string(port); }
  // Returns void because ASSERT_TRUE can only be used in a function that returns nothing. The
  // faults go after the common flags.
  void startDtu(const std::vector<std::string>& faults = {}) {
    std::vector<std::string> args{"--dial", "127.0.0.1:" + std::to_string(port), "--frozen"};
    args.insert(args.end(), faults.begin(), faults.end());
    // The new process is started before the assignment destroys an old one, so a case that
    // replaces the DTU resets the pointer first.
    dtu = std::make_unique<ChildProcess>(testsupport::binaryPath("capctl-sim"), args, dir.path());
    ASSERT_TRUE(dtu->started());
  }
  // The 3000 ms given here is the figure that the silent caller's case expects in its message.
  void startReader(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--port", url(), "--timeout", "3000"};
    all.insert(all.end(), args.begin(), args.end());
    reader = std::make_unique<ChildProcess>(testsupport::binaryPath("capctl-read"), all, dir.path());
    ASSERT_TRUE(reader->started());
  }
  // Counts afresh over all output since the reader started, so a case that wants new rows must
  // compare with an earlier count.
  std::size_t readings() const {
    const auto lines = splitLines(reader->standardOutput());
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return std::regex_match(l, kCsvReading); }));
  }
  bool waitForReadings(std::size_t count) {
    return testsupport::waitUntil([&] { return readings() >= count; }, kDeadline);
  }
};

struct DialInCase {
  const char* name;
  std::function<void(DialIn&)> run;
};

class DialInTable : public DialIn, public ::testing::WithParamInterface<DialInCase> {};

// Each case gets its own fixture, hence its own port, directory and processes.
TEST_P(DialInTable, AsADtuDoes) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(
    Callers, DialInTable,
    ::testing::Values(
        DialInCase{"TheDtuThatDialsInIsReadExactly",
                   [](DialIn& t) {
                     // Nothing waits for the reader to listen, so the DTU's first dial may find
                     // the port still closed.
                     t.startDtu();
                     t.startReader({"measure"});
                     const auto status = t.reader->waitExit(kDeadline);
                     ASSERT_TRUE(status && status->exited);
                     EXPECT_EQ(status->code, 0) << t.reader->standardError();
                     EXPECT_NE(t.reader->standardOutput().find("  voltage UA         230.4 V\n"), std::string::npos)
                         << t.reader->standardOutput();
                     EXPECT_NE(t.reader->standardOutput().find("  power factor C     0.985\n"), std::string::npos);
                   }},
        DialInCase{"ASecondCallerIsRefusedWhileTheFirstIsTheLine",
                   [](DialIn& t) {
                     t.startDtu();
                     // Watching keeps the reader running and the line in use while the second
                     // caller tries; CSV gives one countable row per reading.
                     t.startReader({"--watch", "0.05", "--format", "csv", "measure"});
                     // Two rows prove that the DTU already holds the line. Without this wait the
                     // test's own connection could be taken as the first caller.
                     ASSERT_TRUE(t.waitForReadings(2)) << t.reader->standardError();
                     const int second = testsupport::connectLoopback(t.port);
                     EXPECT_LT(second, 0) << "a second caller is refused";
                     if (second >= 0) ::close(second);
                     // Counted after the refusal: with 5 rows by now, the wait is for 7. One row
                     // may have been under way already, the second shows that reading goes on.
                     const std::size_t before = t.readings();
                     EXPECT_TRUE(t.waitForReadings(before + 2)) << "the first caller is read on";
                     EXPECT_EQ(t.reader->standardError(), "");
                   }},
        DialInCase{"ADropIsThePortGoneAndTheNextCallerIsRead",
                   [](DialIn& t) {
                     t.startDtu();
                     t.startReader({"--watch", "0.05", "--format", "csv", "measure"});
                     ASSERT_TRUE(t.waitForReadings(2)) << t.reader->standardError();
                     t.dtu.reset();
                     ASSERT_TRUE(testsupport::waitUntil(
                         [&] { return t.reader->standardError().find("the device has gone") != std::string::npos; },
                         kDeadline))
                         << t.reader->standardError();
                     // Taken once the loss has been reported, so the two further rows have to come
                     // from the DTU started next, read by the same reader process.
                     const std::size_t before = t.readings();
                     t.startDtu();
                     EXPECT_TRUE(t.waitForReadings(before + 2)) << t.reader->standardError();
                   }},
        DialInCase{"TheDtusFaultFlagsHoldAsOnASerialLine",
                   [](DialIn& t) {
                     // Code 2 has to come through twice: as exit status 7 and as "exception 02" in
                     // the message.
                     t.startDtu({"--exception", "1", "--exception-code", "2"});
                     t.startReader({"measure"});
                     const auto status = t.reader->waitExit(kDeadline);
                     ASSERT_TRUE(status && status->exited);
                     EXPECT_EQ(status->code, 7) << t.reader->standardError();
                     EXPECT_NE(t.reader->standardError().find("exception 02"), std::string::npos)
                         << t.reader->standardError();
                   }},
        DialInCase{"ACallerThatSaysNothingGetsNoReplyAndNoHang",
                   [](DialIn& t) {
                     t.startReader({"measure"});
                     int silent = -1;
                     // The reader may not be listening yet, so connecting is tried until it gives
                     // a descriptor, which the lambda keeps in silent.
                     ASSERT_TRUE(testsupport::waitUntil([&] { return (silent = testsupport::connectLoopback(t.port)) >= 0; },
                                                        kDeadline));
                     // The socket stays open and mute during this wait, so the reader meets
                     // silence and not a closed connection. It is closed before the assertions,
                     // which could otherwise return early and leak it.
                     const auto status = t.reader->waitExit(kDeadline);
                     ::close(silent);
                     ASSERT_TRUE(status && status->exited);
                     EXPECT_EQ(status->code, 4);
                     EXPECT_NE(t.reader->standardError().find("no reply within 3000 ms"), std::string::npos)
                         << t.reader->standardError();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
