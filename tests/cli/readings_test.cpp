// Every reading against the frozen simulator, in the three output formats.
#include <gtest/gtest.h>

#include <functional>

#include "sim/controller_model.h"
#include "sim/register_map.h"
#include "tests/cli/cli_harness.h"

namespace {

using namespace clitest;

// One quantity as the three formats show it: the text tests use label, value and unit, the CSV
// tests key and value, the JSON tests key with value or jsonText.
struct Expected {
  // How JSON writes the value: bare, in quotes, or as a list made from space-separated numbers.
  enum class Json { Number, String, Array };
  std::string key, label, value, unit;
  Json json = Json::Number;
  // Goes into the JSON as it stands, whatever json says, so a string must bring its own quotes.
  std::string jsonText = {};  // when set, JSON holds this instead: a parameter's number or key
};

// The expectations are a function, so they are built inside the running test, where a failed
// EXPECT in spectrum() counts against that test.
struct ReadingCase {
  const char* name;
  std::vector<std::string> words;
  // Also pasted unescaped into the text test's regular expression, so keep it free of characters
  // that are special there.
  std::string title;  // in the text header and the JSON "reading"
  std::function<std::vector<Expected>()> expected;
};

using J = Expected::Json;

// The frozen values as the simulator's README lists them.
std::vector<Expected> measure() {
  return {{"UA", "voltage UA", "230.4", "V"},     {"UB", "voltage UB", "229.8", "V"},
          {"UC", "voltage UC", "231.1", "V"},     {"IA", "current IA", "107.3", "A"},
          {"IB", "current IB", "116.9", "A"},     {"IC", "current IC", "101.9", "A"},
          {"PFA", "power factor A", "0.971", ""}, {"PFB", "power factor B", "0.949", ""},
          {"PFC", "power factor C", "0.985", ""}, {"steps_in", "steps switched in", "8", ""},
          {"steps", "switched steps", "1 2 3 8 9 16 17 21", "", J::Array}};
}

std::vector<Expected> energy() {
  // Totals add the two directions and nets subtract them: for Eq, 4567.8 + 321.0 = 4888.8 and
  // 4567.8 - 321.0 = 4246.8.
  return {{"Ep_imp", "Ep_imp active, import", "12345.6", "kWh"},
          {"Ep_exp", "Ep_exp active, export", "0.0", "kWh"},
          {"Eq_imp", "Eq_imp reactive, inductive", "4567.8", "kvarh"},
          {"Eq_exp", "Eq_exp reactive, capacitive", "321.0", "kvarh"},
          {"Ep_total", "Ep_total active, total", "12345.6", "kWh"},
          {"Ep_net", "Ep_net active, net", "12345.6", "kWh"},
          {"Eq_total", "Eq_total reactive, total", "4888.8", "kvarh"},
          {"Eq_net", "Eq_net reactive, net", "4246.8", "kvarh"}};
}

// Tenths, written out independently of the tool's formatting.
std::string tenths(unsigned value) { return std::to_string(value / 10) + "." + std::to_string(value % 10); }

// A spectrum from the frozen model, which the simulator serves.
std::vector<Expected> spectrum(const std::string& channel, std::uint16_t start) {
  std::vector<std::uint16_t> regs;
  // EXPECT because ASSERT does not compile in a function that returns a value. After a failed
  // read, at() throws on a missing register instead of reading past the end.
  EXPECT_EQ(sim::readRegisters(sim::ControllerModel(1, true).state(), start, 30, regs), sim::ModbusException::None);
  std::vector<Expected> lines{{channel + "_total", channel + " total", tenths(regs.at(0)), "%"}};
  // Register 0 is the total and register k holds order k + 1, so the 30 registers give the total
  // and orders 2 to 30; UA's order 2 is at 0x0201.
  for (int k = 1; k < 30; ++k) {
    const std::string order = std::to_string(k + 1);
    lines.push_back({channel + "_" + order, channel + " order " + order, tenths(regs.at(k)), "%"});
  }
  return lines;
}

// Six channels of 30 entries make 180. Their order matters, since the tests compare by position.
std::vector<Expected> allSpectra() {
  std::vector<Expected> all;
  // The starts are listed because their spacing is uneven: 0x40 from UA to UB, but 0xA0 from UC to
  // IA.
  const std::pair<const char*, std::uint16_t> channels[] = {{"UA", 0x0200}, {"UB", 0x0240}, {"UC", 0x0280},
                                                            {"IA", 0x0320}, {"IB", 0x0360}, {"IC", 0x0400}};
  for (const auto& [name, start] : channels) {
    auto one = spectrum(name, start);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// The configuration the simulator starts with: the window's entry defaults; JSON has the
// parameter file's numbers and keys.
std::vector<Expected> params() {
  // Where a row ends in jsonText, text and CSV show the value and JSON the other: the mode is
  // 继电器方式 in text and "relay" in JSON, and the interval is a bare 5 despite J::String.
  return {{"PT1", "PT1", "220", "V"},
          {"PT2", "PT2", "220", "V"},
          {"CT1", "CT1", "5", "A"},
          {"CT2", "CT2", "5", "A"},
          {"CT3", "CT3", "5", "A"},
          {"interval", "display interval", "5", "s", J::String, "5"},
          {"mode", "working mode", "继电器方式", "", J::String, "\"relay\""},
          {"DO1_energy", "DO1 pulses", "Ep_imp", "", J::String},
          {"DO2_energy", "DO2 pulses", "Ep_imp", "", J::String},
          {"pulse_width", "pulse width", "2", "x 20 ms"},
          {"pulse_constant", "pulse constant", "10", "x 10 pulses/kWh"},
          {"relay1_mode", "relay 1 mode", "电平", "", J::String, "\"level\""},
          {"relay1_width", "relay 1 pulse width", "5", "x 50 ms"},
          {"relay2_mode", "relay 2 mode", "电平", "", J::String, "\"level\""},
          {"relay2_width", "relay 2 pulse width", "5", "x 50 ms"}};
}

// The number counts from 1 and the key ends the label too: "DO" with "digital output " gives key
// DO1 and label "digital output DO1".
std::vector<Expected> bits(const char* prefix, const char* label, std::vector<bool> on) {
  std::vector<Expected> states;
  for (std::size_t i = 0; i < on.size(); ++i) {
    const std::string key = prefix + std::to_string(i + 1);
    states.push_back({key, std::string(label) + key, on[i] ? "on" : "off", "", J::String});
  }
  return states;
}

// 25 characters. Only the length is used, to cut the varying time off before the rest is compared
// exactly.
const std::size_t kTimeLength = std::string("2026-01-31T14:05:09+08:00").size();

class ReadingTest : public ::testing::TestWithParam<ReadingCase> {
 protected:
  // Declared before sim, which is constructed with it and must be destroyed first.
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};

  // The checks here do not stop the test, so a failed run still returns its output; callers assert
  // the line count before they index lines.
  std::string run(std::vector<std::string> args) {
    ReadRun r = runReadOn(sim, dir, args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  // A fatal failure here skips the test body, which a constructor could not do with ASSERT.
  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }
};

TEST_P(ReadingTest, TextNamesEachQuantityWithItsUnitAligned) {
  const auto expected = GetParam().expected();
  const auto lines = splitLines(run(GetParam().words));
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTimePattern + "  address 1  " + GetParam().title))) << lines[0];
  std::size_t valueColumn = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const std::string& line = lines[i + 1];
    // rfind at position 0 is a prefix test: two spaces of indent, the label, then at least two
    // spaces before the value.
    ASSERT_EQ(line.rfind("  " + e.label + "  ", 0), 0u) << line;
    // The search starts right after the indent and label, so it skips only padding, and spaces
    // inside a label do not count.
    const std::size_t column = line.find_first_not_of(' ', 2 + e.label.size());
    EXPECT_EQ(line.substr(column), e.value + (e.unit.empty() ? "" : " " + e.unit));
    if (i == 0) valueColumn = column;
    EXPECT_EQ(column, valueColumn) << "values aligned: " << line;
  }
}

TEST_P(ReadingTest, CsvHasAHeaderThenOneLineWithTimeAndAddress) {
  const auto expected = GetParam().expected();
  std::vector<std::string> args = GetParam().words;
  // The format option goes before the reading's words, as in --format csv harmonics UA.
  args.insert(args.begin(), {"--format", "csv"});
  const auto lines = splitLines(run(args));
  ASSERT_EQ(lines.size(), 2u);
  // The values start at the address because the time is checked separately; units appear nowhere
  // in CSV.
  std::string header = "time,address", values = ",1";
  for (const Expected& e : expected) {
    header += "," + e.key;
    values += "," + e.value;
  }
  EXPECT_EQ(lines[0], header);
  ASSERT_GT(lines[1].size(), kTimeLength);
  EXPECT_TRUE(std::regex_match(lines[1].substr(0, kTimeLength), std::regex(kTimePattern))) << lines[1];
  EXPECT_EQ(lines[1].substr(kTimeLength), values);
}

TEST_P(ReadingTest, JsonIsOneObjectPerLine) {
  const auto expected = GetParam().expected();
  std::vector<std::string> args = GetParam().words;
  args.insert(args.begin(), {"--format", "json"});
  const auto lines = splitLines(run(args));
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "{\"time\":\"";
  // Starts with the quote that closes the time string. The rest is compared as exact text, so key
  // order and the lack of spaces are checked too.
  std::string rest = "\",\"address\":1,\"reading\":\"" + GetParam().title + "\"";
  for (const Expected& e : expected) {
    rest += ",\"" + e.key + "\":";
    if (!e.jsonText.empty()) {
      rest += e.jsonText;
      continue;
    }
    switch (e.json) {
      case J::Number: rest += e.value; break;
      case J::String: rest += "\"" + e.value + "\""; break;
      case J::Array: {
        std::string list = e.value;
        // "1 2 3" becomes [1,2,3].
        std::replace(list.begin(), list.end(), ' ', ',');
        rest += "[" + list + "]";
        break;
      }
    }
  }
  rest += "}";
  const std::string& line = lines[0];
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  ASSERT_GT(line.size(), head.size() + kTimeLength);
  EXPECT_TRUE(std::regex_match(line.substr(head.size(), kTimeLength), std::regex(kTimePattern))) << line;
  EXPECT_EQ(line.substr(head.size() + kTimeLength), rest);
}

// Eight readings through three tests make 24 runs, each with its own simulator. The lower-case ic
// must still give the title and keys in capitals. Case names become test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    FrozenSimulator, ReadingTest,
    ::testing::Values(ReadingCase{"Measure", {"measure"}, "measure", measure},
                      ReadingCase{"Energy", {"energy"}, "energy", energy},
                      ReadingCase{"HarmonicsUA", {"harmonics", "UA"}, "harmonics UA", [] { return spectrum("UA", 0x0200); }},
                      ReadingCase{"HarmonicsIcInLowerCase", {"harmonics", "ic"}, "harmonics IC",
                                  [] { return spectrum("IC", 0x0400); }},
                      ReadingCase{"HarmonicsAll", {"harmonics", "all"}, "harmonics all", allSpectra},
                      ReadingCase{"Params", {"params"}, "params", params},
                      ReadingCase{"DigitalOutputs", {"do"}, "do", [] { return bits("DO", "digital output ", {false, false, false, false}); }},
                      ReadingCase{"DigitalInputs", {"di"}, "di", [] { return bits("DI", "digital input ", {true, false, true, false}); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
