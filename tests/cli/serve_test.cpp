// --serve: scrapes of the frozen simulator on an ephemeral loopback port, checked by a small
// parser of the exposition format; a stopped simulator turns capctl_up to 0.
#include <httplib.h>
#include <signal.h>

#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct Scrape {
  std::vector<Sample> samples;
  std::map<std::string, std::string> types;
  std::string error;  // the first violation of the format, or empty

  std::optional<double> value(const std::string& name, const std::map<std::string, std::string>& labels) const {
    for (const Sample& s : samples)
      if (s.name == name && s.labels == labels) return s.value;
    return std::nullopt;
  }
  std::size_t count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.name == name; }));
  }
};

// The text exposition format, strictly: HELP and TYPE before a family's samples, a family's
// samples together, valid names, quoted label values, float values, no series twice.
Scrape parseExposition(const std::string& text) {
  Scrape scrape;
  static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*)");
  static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  static const std::regex sample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+))");
  static const std::regex label(R"re(^([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(,|$))re");
  std::set<std::string> finished, series;
  std::string current;
  auto fail = [&](const std::string& why, const std::string& line) {
    if (scrape.error.empty()) scrape.error = why + ": " + line;
  };
  if (!text.empty() && text.back() != '\n') fail("no newline at the end", "");
  for (const std::string& line : splitLines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, help) || std::regex_match(line, m, type)) {
      const std::string name = m[1];
      if (name != current) {
        if (finished.count(name)) fail("family split", line);
        if (!current.empty()) finished.insert(current);
        current = name;
      }
      if (line.rfind("# TYPE", 0) == 0) {
        if (scrape.types.count(name)) fail("second TYPE", line);
        scrape.types[name] = m[2];
      }
      continue;
    }
    if (!std::regex_match(line, m, sample)) {
      fail("not a sample", line);
      continue;
    }
    Sample s;
    s.name = m[1];
    if (s.name != current) fail("sample outside its family", line);
    if (!scrape.types.count(s.name)) fail("sample before its TYPE", line);
    std::string labels = m[3];
    while (!labels.empty()) {
      std::smatch l;
      if (!std::regex_search(labels, l, label)) {
        fail("bad label", line);
        break;
      }
      if (!s.labels.emplace(l[1], l[2]).second) fail("label twice", line);
      labels = l.suffix();
    }
    const std::string value = m[4];
    char* end = nullptr;
    s.value = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') fail("bad value", line);
    if (!series.insert(s.name + m[2].str()).second) fail("series twice", line);
    if (scrape.types[s.name] == "counter" && s.name.size() > 6 && s.name.substr(s.name.size() - 6) != "_total")
      fail("counter without _total", line);
    scrape.samples.push_back(std::move(s));
  }
  return scrape;
}

TEST(ExpositionParser, RefusesWhatPrometheusWouldRefuse) {
  EXPECT_EQ(parseExposition("# TYPE a gauge\na{x=\"1\"} 2\n").error, "");
  EXPECT_NE(parseExposition("a 2\n").error, "") << "no TYPE";
  EXPECT_NE(parseExposition("# TYPE a gauge\na{x=1} 2\n").error, "") << "unquoted label";
  EXPECT_NE(parseExposition("# TYPE a gauge\na two\n").error, "") << "not a number";
  EXPECT_NE(parseExposition("# TYPE a gauge\na 1\n# TYPE b gauge\nb 1\na 2\n").error, "") << "family split";
  EXPECT_NE(parseExposition("# TYPE a gauge\na 1\na 2\n").error, "") << "series twice";
}

class Serve : public ::testing::Test {
 protected:
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
  std::unique_ptr<ChildProcess> reader;
  int port = 0;

  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }

  void startServing(std::vector<std::string> more) {
    std::vector<std::string> args{"--port", sim.link().string(), "--serve", "127.0.0.1:0"};
    args.insert(args.end(), more.begin(), more.end());
    reader = std::make_unique<ChildProcess>(testsupport::binaryPath("capctl-read"), args, dir.path());
    const std::regex serving(R"(capctl-read: serving http://127\.0\.0\.1:(\d+)/metrics, reading every .* s)");
    ASSERT_TRUE(testsupport::waitUntil([&] {
      for (const std::string& line : splitLines(reader->standardError())) {
        std::smatch m;
        if (std::regex_match(line, m, serving)) port = std::stoi(m[1]);
      }
      return port > 0 || !reader->running();
    }, kDeadline));
    ASSERT_GT(port, 0) << reader->standardError();
  }

  Scrape scrape() {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    auto response = client.Get("/metrics");
    EXPECT_TRUE(response);
    if (!response) return {};
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    Scrape s = parseExposition(response->body);
    EXPECT_EQ(s.error, "") << response->body;
    return s;
  }

  bool waitForUp(double up, const std::string& address = "1") {
    return testsupport::waitUntil([&] { return scrape().value("capctl_up", {{"address", address}}) == up; }, kDeadline);
  }
};

TEST_F(Serve, AScrapeHoldsTheFrozenValues) {
  startServing({"--watch", "0.1"});
  ASSERT_TRUE(waitForUp(1));
  const Scrape s = scrape();
  const std::map<std::string, double> voltages{{"A", 230.4}, {"B", 229.8}, {"C", 231.1}};
  const std::map<std::string, double> currents{{"A", 107.3}, {"B", 116.9}, {"C", 101.9}};
  const std::map<std::string, double> factors{{"A", 0.971}, {"B", 0.949}, {"C", 0.985}};
  for (const auto& [phase, v] : voltages) EXPECT_EQ(s.value("capctl_voltage_volts", {{"address", "1"}, {"phase", phase}}), v);
  for (const auto& [phase, v] : currents) EXPECT_EQ(s.value("capctl_current_amperes", {{"address", "1"}, {"phase", phase}}), v);
  for (const auto& [phase, v] : factors) EXPECT_EQ(s.value("capctl_power_factor", {{"address", "1"}, {"phase", phase}}), v);
  EXPECT_EQ(s.value("capctl_steps_switched_in", {{"address", "1"}}), 8);
  const std::set<int> in{1, 2, 3, 8, 9, 16, 17, 21};
  for (int n = 1; n <= 21; ++n)
    EXPECT_EQ(s.value("capctl_step_switched_in", {{"address", "1"}, {"step", std::to_string(n)}}), in.count(n) ? 1 : 0) << n;
  EXPECT_EQ(s.value("capctl_active_energy_kilowatt_hours", {{"address", "1"}, {"counter", "Ep_imp"}}), 12345.6);
  EXPECT_EQ(s.value("capctl_active_energy_kilowatt_hours", {{"address", "1"}, {"counter", "Ep_net"}}), 12345.6);
  EXPECT_EQ(s.value("capctl_reactive_energy_kilovar_hours", {{"address", "1"}, {"counter", "Eq_exp"}}), 321.0);
  EXPECT_EQ(s.value("capctl_reactive_energy_kilovar_hours", {{"address", "1"}, {"counter", "Eq_net"}}), 4246.8);
  EXPECT_GE(s.value("capctl_requests_total", {{"address", "1"}}).value_or(0), 2);
  EXPECT_EQ(s.value("capctl_errors_total", {{"address", "1"}, {"kind", "no_reply"}}), 0);
  EXPECT_EQ(s.types.at("capctl_requests_total"), "counter");
  EXPECT_EQ(s.types.at("capctl_up"), "gauge");
}

TEST_F(Serve, AStoppedSimulatorTurnsUpToZeroAndDropsTheValues) {
  startServing({"--watch", "0.05", "--timeout", "100"});
  ASSERT_TRUE(waitForUp(1));
  sim.process().signal(SIGTERM);
  ASSERT_TRUE(sim.process().waitExit(kDeadline));
  ASSERT_TRUE(waitForUp(0));
  const Scrape s = scrape();
  EXPECT_EQ(s.count("capctl_voltage_volts"), 0u) << "nothing stale shown as current";
  EXPECT_EQ(s.count("capctl_active_energy_kilowatt_hours"), 0u);
  EXPECT_GE(s.value("capctl_errors_total", {{"address", "1"}, {"kind", "port_failed"}}).value_or(0), 1);
  EXPECT_TRUE(s.value("capctl_last_reading_timestamp_seconds", {{"address", "1"}}).has_value());
}

TEST_F(Serve, ThePortIsReadAtTheIntervalNeverPerScrape) {
  startServing({"--watch", "3600"});
  ASSERT_TRUE(waitForUp(1));
  for (int i = 0; i < 10; ++i) scrape();
  // One round: the measurement block and the energy counters.
  EXPECT_EQ(loggedRequests(sim.log()),
            (std::vector<std::string>{frameWithCrc("01 03 01 00 00 35"), frameWithCrc("01 03 01 56 00 10")}));
}

TEST_F(Serve, ASilentAddressIsDownWithItsErrorsCounted) {
  startServing({"--watch", "0.05", "--timeout", "50", "--address", "1,2"});
  ASSERT_TRUE(waitForUp(1, "1"));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return scrape().value("capctl_errors_total", {{"address", "2"}, {"kind", "no_reply"}}).value_or(0) >= 2;
  }, kDeadline));
  const Scrape s = scrape();
  EXPECT_EQ(s.value("capctl_up", {{"address", "2"}}), 0);
  EXPECT_EQ(s.value("capctl_voltage_volts", {{"address", "1"}, {"phase", "A"}}), 230.4);
  EXPECT_FALSE(s.value("capctl_voltage_volts", {{"address", "2"}, {"phase", "A"}}));
}

TEST_F(Serve, CtrlCEndsItCleanly) {
  startServing({"--watch", "0.05"});
  ASSERT_TRUE(waitForUp(1));
  reader->signal(SIGINT);
  const auto status = reader->waitExit(kDeadline);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
