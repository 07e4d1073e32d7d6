// --serve: scrapes of the frozen simulator on an ephemeral loopback port, checked by a small
// parser of the exposition format; a stopped simulator turns capctl_up to 0.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;

// One line of the exposition after parsing. Label values stay as they were written between the
// quotes, with escapes not undone.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// What parseExposition makes of one response. Parsing goes on after a violation, so samples and
// types can be filled while error is set. An empty text gives no samples and no error, so a test
// has to look for the values it expects as well as check error.
struct Scrape {
  std::vector<Sample> samples;
  std::map<std::string, std::string> types;
  std::string error;  // the first violation of the format, or empty

  // The label set has to match whole: asking for address 1 alone does not find a sample that also
  // carries a phase. A missing series is nullopt, which compares unequal to every number, so a
  // test can tell absent from 0.
  std::optional<double> value(const std::string& name, const std::map<std::string, std::string>& labels) const {
    for (const Sample& s : samples)
      if (s.name == name && s.labels == labels) return s.value;
    return std::nullopt;
  }
  // Counts over all label sets, so 0 means the whole family is gone, whatever the address or
  // phase.
  std::size_t count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.name == name; }));
  }
};

// The names promtool's linter refuses: a unit not in its base form, an abbreviated unit, the
// type in the name, camelCase, a colon, a counter without _total or another type with it.
std::string lintFamily(const std::string& name, const std::string& type) {
  // A unit is looked for in each part between underscores, plain or behind one of the prefixes
  // below. Only these units count: in a_kilowatt_hours the part kilowatt passes, since watt is not
  // listed, and it is hours that gets the name refused.
  static const std::set<std::string> baseUnits{"amperes", "bytes",  "celsius", "grams", "joules",
                                               "kelvin",  "meters", "metres",  "seconds", "volts"};
  static const std::set<std::string> timeUnits{"minutes", "hours", "days", "weeks"};
  static const char* prefixes[] = {"pico", "nano", "micro", "milli", "centi", "deci", "deca", "hecto", "kilo",
                                   "kibi", "mega", "mibi",  "giga",  "gibi",  "tera", "tebi", "peta",  "pebi"};
  static const std::set<std::string> abbreviations{"s", "ms", "us", "ns", "sec", "b", "kb", "mb", "gb", "tb", "pb", "m", "h", "d"};
  std::vector<std::string> parts;
  // Splits at every underscore. On the last part next is npos, and substr cuts the oversized
  // length at the end of the name, so the part is stored before the loop breaks.
  for (std::size_t at = 0;;) {
    const std::size_t next = name.find('_', at);
    parts.push_back(name.substr(at, next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  for (const std::string& part : parts) {
    if (timeUnits.count(part)) return "use base unit seconds";
    for (const char* prefix : prefixes) {
      const std::string p = prefix;
      // The part must be longer than the prefix, start with it and leave a base unit: millivolts
      // is milli plus volts and is refused, while a part that merely starts with the same letters
      // passes.
      if (part.size() > p.size() && part.rfind(p, 0) == 0 && baseUnits.count(part.substr(p.size())))
        return "use base unit " + part.substr(p.size());
    }
    // Whole parts are compared, so a_sec is refused for its part sec, while seconds is untouched.
    if (abbreviations.count(part)) return "abbreviated unit";
  }
  for (const char* t : {"counter", "gauge", "histogram", "summary", "untyped"}) {
    const std::string infix = std::string("_") + t;
    // The type counts as a word of its own, either between underscores or at the end: a_gauge ends
    // in _gauge and is refused. The size test keeps substr from starting before the name does.
    if (name.find(infix + "_") != std::string::npos || (name.size() > infix.size() && name.substr(name.size() - infix.size()) == infix))
      return "type in the name";
  }
  if (std::regex_search(name, std::regex("[a-z][A-Z]"))) return "camelCase";
  if (name.find(':') != std::string::npos) return "colon in the name";
  // A name that is nothing but _total does not count as having the suffix, since something must
  // stand before it.
  const bool total = name.size() > 6 && name.substr(name.size() - 6) == "_total";
  if (type == "counter" && !total) return "counter without _total";
  if (type != "counter" && total) return "_total on a non-counter";
  return "";
}

// The text exposition format, strictly: HELP and TYPE before a family's samples, a family's
// samples together, valid names, quoted label values, float values, no series twice; and the
// family names that promtool's linter accepts.
Scrape parseExposition(const std::string& text) {
  Scrape scrape;
  static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*)");
  static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  // The groups are the name, the braces with their content, the content alone and the value. The
  // whole line has to match, so a timestamp after the value, which the format itself allows, is
  // refused here as not a sample.
  static const std::regex sample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+))");
  // Matches one label at the start of what is left, up to its comma or the end of the text. Inside
  // the quotes a backslash may only come before a backslash, a quote or an n.
  static const std::regex label(R"re(^([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(,|$))re");
  // finished holds the families already left behind, series the name and labels of each sample
  // seen, helped the families whose HELP has come.
  std::set<std::string> finished, series, helped;
  std::string current;
  // Keeps the first violation, since later ones are often only its consequences.
  auto fail = [&](const std::string& why, const std::string& line) {
    if (scrape.error.empty()) scrape.error = why + ": " + line;
  };
  if (!text.empty() && text.back() != '\n') fail("no newline at the end", "");
  for (const std::string& line : splitLines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, help) || std::regex_match(line, m, type)) {
      const std::string name = m[1];
      // A HELP or TYPE for another name closes the current family. Coming back to a closed one is
      // a split, even if its lines are well formed.
      if (name != current) {
        if (finished.count(name)) fail("family split", line);
        if (!current.empty()) finished.insert(current);
        current = name;
      }
      if (line.rfind("# TYPE", 0) == 0) {
        if (scrape.types.count(name)) fail("second TYPE", line);
        scrape.types[name] = m[2];
        // HELP has to come first, because helped is filled only as the lines go by; a HELP after
        // its TYPE does not make up for it.
        if (!helped.count(name)) fail("no HELP", line);
        // The linter runs here and not at HELP, because whether _total is right depends on the
        // type.
        if (const std::string why = lintFamily(name, m[2]); !why.empty()) fail(why, line);
      } else {
        helped.insert(name);
      }
      continue;
    }
    if (!std::regex_match(line, m, sample)) {
      fail("not a sample", line);
      continue;
    }
    Sample s;
    s.name = m[1];
    // This is what catches the FamilySplit case: after the lines of b the current family is b, so
    // the second sample of a is outside its family although its TYPE is known.
    if (s.name != current) fail("sample outside its family", line);
    if (!scrape.types.count(s.name)) fail("sample before its TYPE", line);
    std::string labels = m[3];
    // Takes one label off the front each round. Empty braces give no labels, and a bad label ends
    // the loop, since nothing would be removed and it would never finish.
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
    // The sample pattern takes any text without blanks as a value, so the number is checked here:
    // for "two" strtod stops at the t, and end does not reach the terminator. NaN and +Inf are
    // numbers to strtod and pass.
    if (value.empty() || *end != '\0') fail("bad value", line);
    // The key is the name and the braces as written. Without labels the second group is empty, so
    // "a 1" and "a 2" share the key "a" and the second is refused.
    if (!series.insert(s.name + m[2].str()).second) fail("series twice", line);
    scrape.samples.push_back(std::move(s));
  }
  return scrape;
}

// promtool check metrics on the text: its verdict and what it said, or nothing without promtool.
std::optional<std::pair<bool, std::string>> promtool(const std::string& text) {
  // The shell looks promtool up on the PATH, and its exit status alone decides whether there is a
  // verdict. Callers must take nothing as no check made, not as acceptance.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) return std::nullopt;
  TempDir dir;
  const std::filesystem::path file = dir / "exposition.txt";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // promtool opens the file.
  std::ofstream(file, std::ios::binary) << text;
  // The argument after the -c script becomes $0, which hands the path over without pasting it into
  // the script; the quotes keep a path with blanks whole. exec makes the status promtool's own.
  const RunResult r = runProgram("/bin/sh", {"-c", "exec promtool check metrics < \"$0\"", file.string()}, dir.path());
  // Only a normal exit with code 0 is acceptance; a missing status or an end by signal counts as
  // refusal, with the output kept for the message.
  return std::make_pair(r.status && r.status->exited && r.status->code == 0, r.output);
}

// The name becomes part of the test's name, for which GoogleTest takes only letters, digits and
// underscores.
struct ExpositionCase {
  const char* name;
  const char* text;
  // False where the parser is stricter than the linter (the server refuses it at the scrape).
  bool linterRefuses = true;
};

class ExpositionParser : public ::testing::TestWithParam<ExpositionCase> {};

// Each of these is refused by the parser, and by promtool where it is installed: the parser
// holds the exposition to what the linter holds it to.
TEST_P(ExpositionParser, RefusesWhatPrometheusRefuses) {
  // Only that some violation is found is checked, not which one, so a case should break one rule
  // if it is to prove that rule.
  EXPECT_NE(parseExposition(GetParam().text).error, "");
  const auto verdict = promtool(GetParam().text);
  if (verdict && GetParam().linterRefuses) {
    EXPECT_FALSE(verdict->first) << "promtool accepts it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Serve, ExpositionParser,
    ::testing::Values(ExpositionCase{"NoType", "a 2\n"},
                      ExpositionCase{"UnquotedLabel", "# HELP a h\n# TYPE a gauge\na{x=1} 2\n"},
                      ExpositionCase{"NotANumber", "# HELP a h\n# TYPE a gauge\na two\n"},
                      ExpositionCase{"FamilySplit", "# HELP a h\n# TYPE a gauge\na 1\n# HELP b h\n# TYPE b gauge\nb 1\na 2\n", false},
                      ExpositionCase{"SeriesTwice", "# HELP a h\n# TYPE a gauge\na 1\na 2\n", false},
                      ExpositionCase{"NoHelp", "# TYPE a gauge\na 1\n"},
                      ExpositionCase{"Hours", "# HELP a_kilowatt_hours h\n# TYPE a_kilowatt_hours gauge\na_kilowatt_hours 1\n"},
                      ExpositionCase{"PrefixedUnit", "# HELP a_millivolts h\n# TYPE a_millivolts gauge\na_millivolts 1\n"},
                      ExpositionCase{"AbbreviatedUnit", "# HELP a_sec h\n# TYPE a_sec gauge\na_sec 1\n"},
                      ExpositionCase{"CounterWithoutTotal", "# HELP a h\n# TYPE a counter\na 1\n"},
                      ExpositionCase{"TotalOnAGauge", "# HELP a_total h\n# TYPE a_total gauge\na_total 1\n"},
                      ExpositionCase{"CamelCase", "# HELP aB h\n# TYPE aB gauge\naB 1\n"},
                      ExpositionCase{"TypeInTheName", "# HELP a_gauge h\n# TYPE a_gauge gauge\na_gauge 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the refusals: a parser that refused everything would pass all of those and
// fail here.
TEST(ExpositionParserAccepts, AWellFormedFamily) {
  const char* text = "# HELP a_volts h\n# TYPE a_volts gauge\na_volts{x=\"1\"} 2\n";
  EXPECT_EQ(parseExposition(text).error, "");
  if (const auto verdict = promtool(text)) {
    EXPECT_TRUE(verdict->first) << verdict->second;
  }
}

// Far beyond the second a scrape may take, and short of the time a server gives a request's
// head to arrive, so that a scrape waiting for a slow client's time-out fails.
constexpr auto kScrapeDeadline = std::chrono::seconds(4);

// Runs the simulator and the exporter as child processes: startServing starts the exporter and
// learns its port, scrape fetches and checks one exposition, and waitForUp repeats scrape until
// capctl_up has the wanted value. Members are destroyed in reverse order, so the exporter goes
// before the simulator it reads and the directory both use.
class Serve : public ::testing::Test {
 protected:
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
  std::unique_ptr<ChildProcess> reader;
  int port = 0;

  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }

  void startServing(std::vector<std::string> more, const std::string& host = "127.0.0.1",
                    std::optional<std::filesystem::path> portPath = std::nullopt) {
    // Port 0 lets the kernel pick a free port, so tests can run side by side; the number chosen is
    // known only from the line the exporter prints.
    std::vector<std::string> args{"--port", portPath.value_or(sim.link()).string(), "--serve", host + ":0"};
    args.insert(args.end(), more.begin(), more.end());
    reader = std::make_unique<ChildProcess>(testsupport::binaryPath("capctl-read"), args, dir.path());
    const std::regex serving("capctl-read: serving http://" + std::regex_replace(host, std::regex(R"(\.)"), R"(\.)") +
                             R"(:(\d+)/metrics, reading every .* s)");
    // An exporter that has ended also stops the wait, so a failed start shows its error output at
    // once instead of after the deadline. port stays 0 until the line is found, which the check
    // below relies on.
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
    // A new client, and so a new connection, for each scrape; none of them profits from one that
    // an earlier scrape had kept open.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(kScrapeDeadline);
    client.set_read_timeout(kScrapeDeadline);
    auto response = client.Get("/metrics");
    EXPECT_TRUE(response);
    // The checks here are EXPECT, as ASSERT cannot be used in a function that returns a value. The
    // failure is already recorded, and the empty result only keeps the caller from touching a
    // response that is not there.
    if (!response) return {};
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    Scrape s = parseExposition(response->body);
    EXPECT_EQ(s.error, "") << response->body;
    return s;
  }

  bool waitForUp(double up, const std::string& address = "1") {
    // Each try is a full scrape with its checks, so one unanswered or malformed response fails the
    // test even if a later try succeeds. The exporter must therefore answer properly before its
    // first reading too. A capctl_up not yet there is nullopt and just means another try.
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
  // The count agrees with the set below: steps 1, 2, 3, 8, 9, 16, 17 and 21 are eight. Steps
  // switched out must be present with 0, not left out.
  EXPECT_EQ(s.value("capctl_steps_switched_in", {{"address", "1"}}), 8);
  const std::set<int> in{1, 2, 3, 8, 9, 16, 17, 21};
  for (int n = 1; n <= 21; ++n)
    EXPECT_EQ(s.value("capctl_step_switched_in", {{"address", "1"}, {"step", std::to_string(n)}}), in.count(n) ? 1 : 0) << n;
  // kWh and kvarh in joules and var seconds, exactly.
  EXPECT_EQ(s.value("capctl_active_energy_joules", {{"address", "1"}, {"counter", "Ep_imp"}}), 44444160000.0);
  // One kWh is 3600000 J, so 44444160000 J is 12345.6 kWh.
  EXPECT_EQ(s.value("capctl_active_energy_joules", {{"address", "1"}, {"counter", "Ep_net"}}), 44444160000.0);
  // The same factor holds for reactive energy: 1155600000 var seconds is 321 kvarh, and
  // 15288480000 below is 4246.8 kvarh.
  EXPECT_EQ(s.value("capctl_reactive_energy_var_seconds", {{"address", "1"}, {"counter", "Eq_exp"}}), 1155600000.0);
  EXPECT_EQ(s.value("capctl_reactive_energy_var_seconds", {{"address", "1"}, {"counter", "Eq_net"}}), 15288480000.0);
  // One round sends two requests, and more rounds may have run by now, so only the lower bound is
  // fixed.
  EXPECT_GE(s.value("capctl_requests_total", {{"address", "1"}}).value_or(0), 2);
  EXPECT_EQ(s.value("capctl_errors_total", {{"address", "1"}, {"kind", "no_reply"}}), 0);
  EXPECT_EQ(s.types.at("capctl_requests_total"), "counter");
  EXPECT_EQ(s.types.at("capctl_up"), "gauge");
}

// The real exposition, every family present, through the linter itself.
TEST_F(Serve, PromtoolAcceptsTheExposition) {
  startServing({"--watch", "0.1"});
  ASSERT_TRUE(waitForUp(1));
  // Fetched by hand and not through scrape, which returns the parsed samples and not the text that
  // promtool needs.
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kScrapeDeadline);
  auto response = client.Get("/metrics");
  ASSERT_TRUE(response);
  // Makes sure the energy families are in the text before it is judged; an exposition still
  // without readings would prove little.
  ASSERT_NE(response->body.find("capctl_active_energy_joules"), std::string::npos) << response->body;
  const auto verdict = promtool(response->body);
  if (!verdict) GTEST_SKIP() << "promtool is not installed";
  EXPECT_TRUE(verdict->first) << verdict->second;
  // promtool can exit with 0 and still print remarks, so its output has to be empty as well.
  EXPECT_EQ(verdict->second, "");
}

TEST_F(Serve, AStoppedSimulatorTurnsUpToZeroAndDropsTheValues) {
  startServing({"--watch", "0.05", "--timeout", "100"});
  ASSERT_TRUE(waitForUp(1));
  sim.process().signal(SIGTERM);
  // Waits until the simulator has really ended, so that the capctl_up awaited next is that of a
  // port whose far end is gone.
  ASSERT_TRUE(sim.process().waitExit(kDeadline));
  ASSERT_TRUE(waitForUp(0));
  const Scrape s = scrape();
  // Absence is asked for, not 0: a voltage of 0 would look like a measurement. The error counter
  // and the time of the last reading stay, since they remain true without a device.
  EXPECT_EQ(s.count("capctl_voltage_volts"), 0u) << "nothing stale shown as current";
  EXPECT_EQ(s.count("capctl_active_energy_joules"), 0u);
  EXPECT_GE(s.value("capctl_errors_total", {{"address", "1"}, {"kind", "port_failed"}}).value_or(0), 1);
  EXPECT_TRUE(s.value("capctl_last_reading_timestamp_seconds", {{"address", "1"}}).has_value());
}

TEST_F(Serve, ThePortIsReadAtTheIntervalNeverPerScrape) {
  // With an hour between rounds, a request beyond the first round can only come from a scrape, so
  // the log compared below shows at once if scraping touches the port.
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
  // Two missed replies show that address 2 is still being asked after its first failure, while
  // address 1 goes on being read on the same port.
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
  // Ending through exit is checked apart from the code, because a process killed by SIGINT does
  // not exit at all.
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

// A connection to the server on the loopback, raw.
int connectTo(int port) { return testsupport::connectLoopback(static_cast<std::uint16_t>(port)); }

// A short write counts as failure, which is enough for these small requests. MSG_NOSIGNAL turns a
// peer already gone into an error instead of a SIGPIPE that would kill the whole test program.
bool sendAll(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads what comes until the peer closes or the deadline passes; true when it closed.
bool readUntilClosed(int fd, std::string& got, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the time left is worked out
    // again, so interruptions do not stretch the deadline.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An error counts as closed, like an orderly end: a server that closes with trickled bytes
    // still unread makes the kernel send a reset, and recv then fails instead of returning 0.
    if (n <= 0) return true;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// How a slow client holds its connection: a request head that never ends, a body that never
// ends, or a kept-alive connection left idle after one answer.
enum class Slowness { Head, Body, KeepAlive };

struct SlowCase {
  const char* name;
  int sockets;
  Slowness slowness;
};

// Serve already is a GoogleTest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SlowClients : public Serve, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowClients, LeaveANormalScrapeAnswered) {
  startServing({"--watch", "0.1"});
  ASSERT_TRUE(waitForUp(1));
  std::vector<int> fds;
  for (int i = 0; i < GetParam().sockets; ++i) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
    switch (GetParam().slowness) {
      case Slowness::Head: ASSERT_TRUE(sendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n")); break;
      case Slowness::Body:
        ASSERT_TRUE(sendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"));
        break;
      case Slowness::KeepAlive: ASSERT_TRUE(sendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")); break;
    }
  }
  // Every slow client sends a byte every half second for as long as the test runs.
  std::atomic<bool> done{false};
  // Kept-alive clients send nothing, as a byte would begin a second request and they would no
  // longer be idle. MSG_DONTWAIT keeps one full socket from holding up the rest.
  std::thread trickle([&] {
    while (!done) {
      for (const int fd : fds)
        if (GetParam().slowness != Slowness::KeepAlive) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  // From the start of the thread to its join only EXPECT will do: an ASSERT would return with the
  // thread still joinable, and its destructor would end the program.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scrape().value("capctl_up", {{"address", "1"}}), 1) << "scrape " << i;
  done = true;
  // The join comes before the sockets are closed, so the thread never sends on a descriptor that
  // is closed or already reused.
  trickle.join();
  // The server gives up on each of them in its own time; it does not wait for them.
  for (const int fd : fds) {
    std::string got;
    EXPECT_TRUE(readUntilClosed(fd, got, kDeadline));
    if (GetParam().slowness == Slowness::Head) EXPECT_EQ(got, "") << "no answer to a head never finished";
    else EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Serve, SlowClients,
                         ::testing::Values(SlowCase{"OneSlowHead", 1, Slowness::Head},
                                           SlowCase{"FourteenSlowHeads", 14, Slowness::Head},
                                           SlowCase{"AHundredSlowHeads", 100, Slowness::Head},
                                           SlowCase{"OneSlowBody", 1, Slowness::Body},
                                           SlowCase{"FourteenSlowBodies", 14, Slowness::Body},
                                           SlowCase{"AHundredSlowBodies", 100, Slowness::Body},
                                           SlowCase{"OneIdleKeepAlive", 1, Slowness::KeepAlive},
                                           SlowCase{"FourteenIdleKeepAlives", 14, Slowness::KeepAlive},
                                           SlowCase{"AHundredIdleKeepAlives", 100, Slowness::KeepAlive}),
                         [](const auto& info) { return std::string(info.param.name); });

class Methods : public Serve, public ::testing::WithParamInterface<const char*> {};

TEST_P(Methods, AnswerMethodNotAllowedAtOnce) {
  // No wait for a reading: the refusal concerns the method alone and is due whether or not the
  // controller has been read.
  startServing({"--watch", "3600"});
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  // A body announced and never sent: the answer does not wait for it.
  ASSERT_TRUE(sendAll(fd, std::string(GetParam()) + " /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"));
  std::string got;
  // The connection must also be closed within the deadline. One left open for the 100 announced
  // bytes would fail here even if the 405 had arrived.
  EXPECT_TRUE(readUntilClosed(fd, got, std::chrono::duration_cast<std::chrono::milliseconds>(kScrapeDeadline)));
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(Serve, Methods, ::testing::Values("POST", "PUT", "DELETE"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Serve, APathOtherThanMetricsIsNotFoundAndHeadHasNoBody) {
  startServing({"--watch", "3600"});
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kScrapeDeadline);
  auto missing = client.Get("/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto head = client.Head("/metrics");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  // A HEAD answer describes the body that a GET would bring, so the length must not be given as 0
  // although no body follows.
  EXPECT_NE(head->get_header_value("Content-Length"), "0");
}

TEST_F(Serve, EveryInterfaceIsWarnedOfOnce) {
  startServing({"--watch", "3600"}, "0.0.0.0");
  // The loopback belongs to every interface, so scrape still reaches the server at 127.0.0.1.
  // Waiting for a reading lets the startup messages come out before they are counted.
  ASSERT_TRUE(waitForUp(1));
  const auto lines = splitLines(reader->standardError());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("warning") != std::string::npos; }), 1)
      << reader->standardError();
}

TEST_F(Serve, TheLoopbackIsNotWarnedOf) {
  startServing({"--watch", "3600"});
  ASSERT_TRUE(waitForUp(1));
  EXPECT_EQ(reader->standardError().find("warning"), std::string::npos) << reader->standardError();
}

// The adapter plugged in after the exporter started: it is down until then, and says why once.
TEST_F(Serve, APortMissingAtTheStartIsWaitedFor) {
  TempDir later;
  // The path at which the simulator started below in this directory will appear; until then
  // nothing is there to open.
  const std::filesystem::path link = later / "controller";
  startServing({"--watch", "3600", "--timeout", "200"}, "127.0.0.1", link);
  ASSERT_TRUE(waitForUp(0));
  // At one try a second this leaves room for several failures, without which the single message
  // counted at the end would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(reader->running());
  Simulator plugged(later, {"--frozen"});
  ASSERT_TRUE(plugged.ready());
  // Tried every second, not at the hour's interval.
  ASSERT_TRUE(waitForUp(1));
  EXPECT_EQ(scrape().value("capctl_voltage_volts", {{"address", "1"}, {"phase", "A"}}), 230.4);
  const auto lines = splitLines(reader->standardError());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("串口打开失败！") != std::string::npos; }), 1)
      << reader->standardError();
}

// A DTU that dials in to a listen:// port is served; its drop is a port down, and the next
// caller is served again.
TEST_F(Serve, ADtuThatDialsInIsServedAndAfterItsDropTheNextCaller) {
  // The number has to be known beforehand, since the simulator dials it and the exporter listens
  // on it, and neither reports it to the other.
  const std::uint16_t listen = testsupport::refusedPort();
  auto dial = [&] {
    return std::make_unique<ChildProcess>(
        testsupport::binaryPath("capctl-sim"),
        std::vector<std::string>{"--dial", "127.0.0.1:" + std::to_string(listen), "--frozen"}, dir.path());
  };
  // The caller is started before the exporter and may find nobody listening yet, so the test also
  // needs it to go on dialling until somebody does.
  auto dtu = dial();
  // The listen address travels in the path parameter, which keeps the text as given, double slash
  // included.
  startServing({"--watch", "0.1", "--timeout", "2000"}, "127.0.0.1", "listen://:" + std::to_string(listen));
  ASSERT_TRUE(waitForUp(1)) << reader->standardError();
  EXPECT_EQ(scrape().value("capctl_voltage_volts", {{"address", "1"}, {"phase", "A"}}), 230.4);
  // Destroying the process object drops the connection. Waiting for 0 before the next dial makes
  // sure the drop was noticed, so that the following 1 comes from the new caller and not from the
  // old one's last reading.
  dtu.reset();
  ASSERT_TRUE(waitForUp(0)) << reader->standardError();
  dtu = dial();
  ASSERT_TRUE(waitForUp(1)) << reader->standardError();
  EXPECT_EQ(scrape().value("capctl_power_factor", {{"address", "1"}, {"phase", "C"}}), 0.985);
}

}  // namespace
