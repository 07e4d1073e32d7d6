// The controller search against the paced simulator on a pty and against broken lines: what it
// finds, the garbage it notes, the order it tries, its cancel; and capctl-read scan's output
// and exit statuses.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "protocol/controller_search.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;
using platform::Parity;
using protocol::LineSetting;

// Plays a line that hands every byte back at once: a two-wire adapter that hears itself.
class EchoLine {
 public:
  EchoLine() : thread_([this] { run(); }) {}
  ~EchoLine() {
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return pty_.slavePath(); }

 private:
  void run() {
    std::uint8_t buffer[256];
    while (!stop_) {
      pollfd p{pty_.masterFd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
      if (n > 0) pty_.write({buffer, buffer + n});
    }
  }
  testsupport::PtyPair pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Found {
  LineSetting setting;
  int address;
  bool exception;
  bool operator==(const Found&) const = default;
};

struct Noise {
  LineSetting setting;
  int probes;
  bool echo;
  bool operator==(const Noise&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << f.setting.baud << "/" << static_cast<int>(f.setting.parity) << " @" << f.address << (f.exception ? " exception" : "");
}
void PrintTo(const Noise& n, std::ostream* os) {
  *os << n.setting.baud << "/" << static_cast<int>(n.setting.parity) << " x" << n.probes << (n.echo ? " echo" : "");
}

struct SearchCase {
  const char* name;
  std::vector<std::string> simArgs;  // empty: the echoing line
  std::vector<platform::BaudRate> bauds;
  std::vector<Parity> parities;
  std::vector<int> addresses;
  bool all;
  std::vector<Found> found;
  std::vector<Noise> noise;  // in the order the settings were tried
  std::size_t probes;
};

// Records every probe: setting and address.
class Tried final : public protocol::SearchListener {
 public:
  void progress(const protocol::SearchProgress& p) override { probes.push_back({p.setting, p.address}); }
  std::vector<std::pair<LineSetting, int>> probes;
};

void PrintTo(const SearchCase& row, std::ostream* os) { *os << row.name; }

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsWhatTheLineHolds) {
  const SearchCase& row = GetParam();
  TempDir dir;
  std::unique_ptr<Simulator> sim;
  std::unique_ptr<EchoLine> echo;
  std::string port;
  if (row.simArgs.empty()) {
    echo = std::make_unique<EchoLine>();
    port = echo->path();
  } else {
    std::vector<std::string> args{"--frozen", "--pace"};
    args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
    sim = std::make_unique<Simulator>(dir, args);
    ASSERT_TRUE(sim->ready()) << sim->process().standardError();
    port = sim->link().string();
  }

  protocol::SearchPlan plan;
  plan.ports = {port};
  plan.baudRates = row.bauds;
  plan.parities = row.parities;
  plan.addresses = row.addresses;
  plan.all = row.all;
  Tried tried;
  protocol::ControllerSearch search(plan);
  const protocol::SearchResult result = search.run(tried);

  EXPECT_FALSE(result.cancelled);
  EXPECT_TRUE(result.failedPorts.empty());
  std::vector<Found> found;
  for (const auto& f : result.found) {
    found.push_back({f.setting, f.address, f.exception});
    EXPECT_EQ(f.port, port);
    EXPECT_GT(f.replyTime.count(), 0);
  }
  EXPECT_EQ(found, row.found);
  std::vector<Noise> noise;
  for (const auto& n : result.noise) noise.push_back({n.setting, n.probes, n.echo});
  EXPECT_EQ(noise, row.noise);
  EXPECT_EQ(tried.probes.size(), row.probes);
  // No address asked twice at one setting, however the order moved.
  for (std::size_t i = 0; i < tried.probes.size(); ++i)
    for (std::size_t j = i + 1; j < tried.probes.size(); ++j) EXPECT_FALSE(tried.probes[i] == tried.probes[j]);
}

const std::vector<int> kFirstEight{1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    Lines, SearchTest,
    ::testing::Values(
        SearchCase{"FoundAtTheFirstTry", {"--address", "5"}, {9600, 19200, 38400}, {Parity::None}, kFirstEight, false,
                   {{{9600, Parity::None}, 5, false}}, {}, 5},
        // 38400 8O1 at address 3: 9600 and 19200 draw garbage there, at no and at odd parity
        // (each rate's garbage has its other parity tried next at that address), 38400 8N1 a
        // parity's garbage, and 38400 8O1 is asked at address 3 first.
        SearchCase{"FoundAfterThreeBaudRates", {"--baud", "38400", "--parity", "odd", "--address", "3"},
                   {9600, 19200, 38400}, {Parity::None, Parity::Odd}, {1, 2, 3, 4}, false,
                   {{{38400, Parity::Odd}, 3, false}},
                   {{{9600, Parity::None}, 1, false}, {{9600, Parity::Odd}, 1, false},
                    {{19200, Parity::None}, 1, false}, {{19200, Parity::Odd}, 1, false},
                    {{38400, Parity::None}, 1, false}}, 21},
        SearchCase{"NothingThere", {"--address", "200"}, {9600, 19200}, {Parity::None, Parity::Even}, {1, 2, 3, 4},
                   false, {}, {}, 16},
        // The found address is not asked again at the next settings: a controller is listed once.
        SearchCase{"SecondControllerWithAll", {"--address", "2,6"}, {9600, 19200}, {Parity::None}, kFirstEight, true,
                   {{{9600, Parity::None}, 2, false}, {{9600, Parity::None}, 6, false}}, {}, 14},
        SearchCase{"ControllerAnsweringOnlyExceptions",
                   {"--address", "4", "--exception", "1", "--exception-code", "2"}, {9600}, {Parity::None},
                   kFirstEight, false, {{{9600, Parity::None}, 4, true}}, {}, 4},
        // Controllers at a rate the search does not try: garbage at every address of every setting.
        SearchCase{"GarbageAtEveryBaudRate", {"--baud", "14400", "--address", "1-4"}, {9600, 19200},
                   {Parity::None, Parity::Even}, {1, 2, 3, 4}, true, {},
                   {{{9600, Parity::None}, 4, false}, {{9600, Parity::Even}, 4, false},
                    {{19200, Parity::Even}, 4, false}, {{19200, Parity::None}, 4, false}}, 16},
        // A request echoed back answers every address and is no controller.
        SearchCase{"LineEchoingEveryRequest", {}, {9600, 19200}, {Parity::None}, {1, 2, 3}, false, {},
                   {{{9600, Parity::None}, 3, true}, {{19200, Parity::None}, 3, true}}, 6}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(SearchOrder, StoredSettingsFirstThenTheCommonOnes) {
  protocol::SearchPlan plan;
  plan.stored = LineSetting{38400, Parity::Odd};
  const auto order = protocol::searchOrder(plan);
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(order[0], (LineSetting{38400, Parity::Odd}));
  EXPECT_EQ(order[1], (LineSetting{9600, Parity::None}));
  EXPECT_EQ(order[2], (LineSetting{9600, Parity::Even}));
  EXPECT_EQ(order[3], (LineSetting{19200, Parity::Even}));
  // A stored setting outside the lists given is not tried.
  plan.baudRates = {9600};
  EXPECT_EQ(protocol::searchOrder(plan).front(), (LineSetting{9600, Parity::None}));
}

TEST(LearnedBudget, ThreeTimesTheNinetyNinthPercentileWithinFloorAndDefault) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  EXPECT_EQ(protocol::learnedBudget({}, milliseconds(50), milliseconds(20)), milliseconds(50));
  EXPECT_EQ(protocol::learnedBudget({microseconds(9000)}, milliseconds(50), milliseconds(20)), milliseconds(27));
  EXPECT_EQ(protocol::learnedBudget({microseconds(1000), microseconds(2000)}, milliseconds(50), milliseconds(20)),
            milliseconds(20));
  EXPECT_EQ(protocol::learnedBudget({microseconds(40000)}, milliseconds(50), milliseconds(20)), milliseconds(50));
  // One slow answer among a hundred is the 99th percentile's to ignore.
  std::vector<microseconds> latencies(99, microseconds(5000));
  latencies.push_back(microseconds(400000));
  EXPECT_EQ(protocol::learnedBudget(latencies, milliseconds(50), milliseconds(20)), milliseconds(20));
}

// Cancels from another thread once half the probes are done, as the dialog's 取消 does.
class CancelHalfway final : public protocol::SearchListener {
 public:
  explicit CancelHalfway(protocol::ControllerSearch& search) : search_(search) {}
  void progress(const protocol::SearchProgress& p) override {
    last = p.probesDone;
    if (p.probesDone * 2 >= p.probesTotal && !canceller_.joinable())
      canceller_ = std::thread([this] { search_.cancel(); });
  }
  ~CancelHalfway() override {
    if (canceller_.joinable()) canceller_.join();
  }
  std::size_t last = 0;

 private:
  protocol::ControllerSearch& search_;
  std::thread canceller_;
};

TEST(SearchCancel, EndsHalfwayWithWhatItHas) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--pace", "--address", "40"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  protocol::SearchPlan plan;
  plan.ports = {sim.link().string()};
  plan.baudRates = {9600};
  plan.parities = {Parity::None};
  plan.addresses = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 40};
  protocol::ControllerSearch search(plan);
  CancelHalfway listener(search);
  const protocol::SearchResult result = search.run(listener);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.found.empty());
  EXPECT_GE(listener.last, 5u);
  EXPECT_LT(listener.last, plan.addresses.size()) << "the search went on after the cancel";
}

// capctl-read scan: the three formats and the exit statuses.
struct ScanCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // with PORT for the simulator's link
};

class ScanCommandTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCommandTest, PrintsAndExits) {
  const ScanCase& row = GetParam();
  TempDir dir;
  std::vector<std::string> simArgs{"--frozen", "--pace"};
  simArgs.insert(simArgs.end(), row.simArgs.begin(), row.simArgs.end());
  Simulator sim(dir, simArgs);
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  const ReadRun r = runReadOn(sim, dir, row.args);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, row.status) << r.err;
  std::vector<std::string> expected;
  for (std::string line : row.out) {
    for (std::size_t at; (at = line.find("PORT")) != std::string::npos;) line.replace(at, 4, sim.link().string());
    expected.push_back(line);
  }
  std::vector<std::string> lines = splitLines(r.out);
  // The reply time varies; the rest of each line does not.
  for (std::string& line : lines) line = std::regex_replace(line, std::regex(R"(\b\d+\.\d\b)"), "T");
  EXPECT_EQ(lines, expected) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScanCommandTest,
    ::testing::Values(
        ScanCase{"TextTwoControllers", {"--address", "2,3"}, {"--baud", "9600,19200", "--parity", "none", "--address", "1-3", "--all", "scan"}, 0,
                 {"controller  PORT  9600 none  address 2  T ms  answered", "controller  PORT  9600 none  address 3  T ms  answered"}},
        ScanCase{"CsvWithGarbageBeforeTheController", {"--baud", "19200", "--address", "2"},
                 {"--baud", "9600,19200", "--parity", "none", "--address", "1-2", "--format", "csv", "scan"}, 0,
                 {"kind,port,baud,parity,address,reply_ms,detail",
                  "garbage,PORT,9600,none,2,,bytes but no answer: another baud rate or parity?",
                  "controller,PORT,19200,none,2,T,answered"}},
        ScanCase{"JsonException", {"--exception", "1", "--exception-code", "2"},
                 {"--baud", "9600", "--parity", "none", "--address", "1", "--format", "json", "scan"}, 0,
                 {R"j({"kind":"controller","port":"PORT","baud":9600,"parity":"none","address":1,"reply_ms":T,"detail":"exception 02 (illegal data address)"})j"}},
        ScanCase{"NothingAnswered", {"--address", "9"}, {"--baud", "9600", "--parity", "none", "--address", "1-2", "scan"}, 4, {}},
        // The search opens the port as a reading would: a pty refuses the kernel's RS-485 mode.
        ScanCase{"Rs485KernelRefusedOnAPty", {}, {"--rs485", "kernel", "--baud", "9600", "--parity", "none", "--address", "1", "scan"}, 3, {}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

struct NetworkScanCase {
  const char* name;
  const char* simOption;  // capctl-sim's listening option
  const char* scheme;     // and the port name's scheme the reader gives
};

class NetworkScanTest : public ::testing::TestWithParam<NetworkScanCase> {};

TEST_P(NetworkScanTest, IsSearchedOverItsAddressesOnce) {
  const NetworkScanCase& row = GetParam();
  TempDir dir;
  ChildProcess sim(testsupport::binaryPath("capctl-sim"),
                   {row.simOption, "0", "--frozen", "--address", "3", "--log", (dir / "sim.log").string()}, dir.path());
  std::string url;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const std::string out = sim.standardOutput();
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(capctl-sim: [a-z-]+ (127\.0\.0\.1:\d+),)"))) return false;
    url = std::string(row.scheme) + m[1].str();
    return true;
  }));
  const ReadRun r = runRead(dir, {"--port", url, "--baud", "9600,19200", "--address", "1-4", "--all", "scan"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind("controller  " + url + "  line's own settings  address 3  ", 0), 0u) << lines[0];
  // Four addresses, once: the server's serial side is not ours to set.
  EXPECT_TRUE(waitForLineCount(dir / "sim.log", " RX ", 4));
}

INSTANTIATE_TEST_SUITE_P(SerialServers, NetworkScanTest,
                         ::testing::Values(NetworkScanCase{"RawTcp", "--tcp", "socket://"},
                                           NetworkScanCase{"ModbusTcp", "--modbus-tcp", "modbus-tcp://"}),
                         [](const ::testing::TestParamInfo<NetworkScanCase>& info) { return std::string(info.param.name); });

TEST(ScanCommand, ListsBelongToScan) {
  TempDir dir;
  const ReadRun r = runRead(dir, {"--port", "x", "--baud", "9600,19200", "measure"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "capctl-read: --baud takes one baud rate; a list goes with scan\n");
}

}  // namespace
