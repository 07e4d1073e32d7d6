// Every write against the frozen simulator: the bytes it logs and the value read back; and
// the writes that the window's checks refuse, which send nothing.
#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"

namespace {

using namespace clitest;

// These 32 bytes match the byte count 20 (hexadecimal) in the ClearEnergy request, which covers
// 0x10 registers of two bytes each.
const std::string kZeros32 = [] {
  std::string zeros;
  for (int i = 0; i < 32; ++i) zeros += " 00";
  return zeros;
}();

struct WriteCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> requests;  // frame texts without CRC, as they must leave
  std::vector<std::string> readBack;  // the reading that shows the effect
  std::vector<std::pair<std::string, std::string>> values;  // CSV column and value after it
};

class WriteTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  TempDir dir;
  // Built from dir, so it must stay below it. Each case gets its own simulator, so the log starts
  // without requests from other cases.
  Simulator sim{dir, {"--frozen"}};
  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }
};

TEST_P(WriteTest, SendsTheWindowsFramesAndTheValueReadsBack) {
  const WriteCase& row = GetParam();
  // The write runs as a separate process that has ended before its log and output are examined.
  const ReadRun write = runReadOn(sim, dir, row.words);
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(write.err, "");

  std::vector<std::string> expected;
  std::string joined;
  for (const std::string& request : row.requests) {
    // The log is compared with the CRC included, while the text the tool prints is compared
    // without it; hence two forms of the same requests.
    expected.push_back(frameWithCrc(request));
    // Two requests are joined the way the tool prints them, with a semicolon and a space between
    // the frames.
    joined += (joined.empty() ? "" : "; ") + request;
  }
  ASSERT_TRUE(waitForLineCount(sim.log(), " RX ", expected.size()));
  // This has to come before the read-back, whose own request would be added to the log. Comparing
  // the whole list also catches an extra frame or a changed order.
  EXPECT_EQ(loggedRequests(sim.log()), expected);
  // The match covers the whole output, including the final newline. The joined frames become part
  // of a pattern, so their punctuation is escaped first.
  EXPECT_TRUE(std::regex_match(write.out, std::regex(kTimePattern + "  address 1  " + row.words.front() +
                                                     " done: " + std::regex_replace(joined, std::regex(R"([.;])"), R"(\$&)") + "\n")))
      << write.out;

  std::vector<std::string> read{"--format", "csv"};
  read.insert(read.end(), row.readBack.begin(), row.readBack.end());
  const ReadRun back = runReadOn(sim, dir, read);
  ASSERT_EQ(back.status, 0) << back.err;
  const auto lines = splitLines(back.out);
  // One header line and one reading.
  ASSERT_EQ(lines.size(), 2u);
  const auto header = [&] {
    std::vector<std::string> fields;
    std::stringstream in(lines[0]);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
  }();
  std::vector<std::string> fields;
  std::stringstream in(lines[1]);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  // Equal sizes keep a position found in the header within the range of fields.
  ASSERT_EQ(fields.size(), header.size());
  for (const auto& [column, value] : row.values) {
    // Columns are looked up by name, so a new column or another order does not disturb the cases.
    const auto at = std::find(header.begin(), header.end(), column);
    ASSERT_NE(at, header.end()) << column;
    EXPECT_EQ(fields[static_cast<std::size_t>(at - header.begin())], value) << column;
  }
}

// The first PT value travels as a quotient and remainder by 10000: 35000 is 00 03 and 13 88 (3 and
// 5000), and 2209999 is 00 DC and 27 0F (220 and 9999). The second follows as it is, 380 being 01
// 7C. CT1 has a request of its own, while CT2 and CT3 share a second one at another register;
// 0x320 shows that hexadecimal input is taken, as 800. Digital outputs count from 0 in the frame,
// so output 3 is sent as 00 02.
INSTANTIATE_TEST_SUITE_P(
    FrozenSimulator, WriteTest,
    ::testing::Values(
        WriteCase{"SetPt", {"set-pt", "35000", "380"}, {"01 10 01 05 00 03 06 00 03 13 88 01 7C"}, {"params"},
                  {{"PT1", "35000"}, {"PT2", "380"}}},
        WriteCase{"SetPtLargest", {"set-pt", "2209999", "100"}, {"01 10 01 05 00 03 06 00 DC 27 0F 00 64"}, {"params"},
                  {{"PT1", "2209999"}, {"PT2", "100"}}},
        WriteCase{"SetCt1", {"set-ct", "600"}, {"01 10 01 08 00 01 02 02 58"}, {"params"}, {{"CT1", "600"}, {"CT2", "5"}}},
        WriteCase{"SetCtAllThree",
                  {"set-ct", "600", "700", "0x320"},
                  {"01 10 01 08 00 01 02 02 58", "01 10 01 15 00 02 04 02 BC 03 20"},
                  {"params"},
                  {{"CT1", "600"}, {"CT2", "700"}, {"CT3", "800"}}},
        WriteCase{"SetIntervalManual", {"set-interval", "0"}, {"01 10 01 12 00 01 02 00 00"}, {"params"}, {{"interval", "手动"}}},
        WriteCase{"SetIntervalSeven", {"set-interval", "7"}, {"01 10 01 12 00 01 02 00 07"}, {"params"}, {{"interval", "7"}}},
        WriteCase{"SetModeEnergy", {"set-mode", "energy"}, {"01 10 01 09 00 01 02 00 00"}, {"params"}, {{"mode", "电度脉冲方式"}}},
        WriteCase{"SetModeRelay", {"set-mode", "relay"}, {"01 10 01 09 00 01 02 00 01"}, {"params"}, {{"mode", "继电器方式"}}},
        WriteCase{"SwitchDo3On", {"do", "3", "on"}, {"01 05 00 02 FF 00"}, {"do"}, {{"DO3", "on"}, {"DO1", "off"}}},
        WriteCase{"SwitchDo1Off", {"do", "1", "off"}, {"01 05 00 00 00 00"}, {"do"}, {{"DO1", "off"}}},
        WriteCase{"ClearEnergy", {"clear-energy", "--yes"}, {"01 10 01 56 00 10 20" + kZeros32}, {"energy"},
                  {{"Ep_imp", "0.0"}, {"Eq_imp", "0.0"}, {"Eq_net", "0.0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> words;
  // Held without the program's name and the newline, which the test adds.
  std::string message;
};

class RefusedWriteTest : public ::testing::TestWithParam<RefusedCase> {
 protected:
  TempDir dir;
  // A simulator runs even though nothing should reach it: its log is the evidence that no frame
  // was sent.
  Simulator sim{dir, {"--frozen"}};
  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }
};

TEST_P(RefusedWriteTest, GivesTheMessageExitsTwoAndSendsNothing) {
  const ReadRun write = runReadOn(sim, dir, GetParam().words);
  EXPECT_EQ(write.status, 2);
  EXPECT_EQ(write.out, "");
  // Equality over all of stderr rules out a second message after the refusal.
  EXPECT_EQ(write.err, "capctl-read: " + GetParam().message + "\n");
  // A reading after it is the first request the simulator sees.
  ASSERT_EQ(runReadOn(sim, dir, {"do"}).status, 0);
  // Waiting for a request that must come replaces a pause of guessed length for one that must not;
  // a frame from the refused write would stand before it in the log.
  ASSERT_TRUE(waitForLineCount(sim.log(), " RX ", 1));
  // The do reading asks with function 01 for four outputs starting at 0.
  EXPECT_EQ(loggedRequests(sim.log()), std::vector<std::string>{frameWithCrc("01 01 00 00 00 04")});
}

// The PT limit applies to the quotient: 2210000 / 10000 is 221 and is refused, while 2209999 gives
// 220 and passes in the cases above. With 600, 700 and 6001 only the third value is out of range,
// yet no CT1 frame may leave, so all values have to be checked before the first request. The last
// three cases expect English messages of the command line, the others the window's own texts.
INSTANTIATE_TEST_SUITE_P(
    WindowChecks, RefusedWriteTest,
    ::testing::Values(
        RefusedCase{"Pt1QuotientAbove220", {"set-pt", "2210000", "380"}, "set-pt: PT参数输入有误！"},
        RefusedCase{"Pt1Negative", {"set-pt", "-1", "380"}, "set-pt: PT参数输入有误！"},
        RefusedCase{"Pt2Not100220Or380", {"set-pt", "35000", "230"}, "set-pt: PT参数输入有误！"},
        RefusedCase{"Pt1NotANumber", {"set-pt", "600A", "380"}, "set-pt: PT参数输入有误！"},
        RefusedCase{"Ct1Below5", {"set-ct", "4"}, "set-ct: CT参数输入有误！"},
        RefusedCase{"Ct3Above6000SendsNotEvenCt1", {"set-ct", "600", "700", "6001"}, "set-ct: CT参数输入有误！"},
        RefusedCase{"IntervalAbove10", {"set-interval", "11"}, "set-interval: 自动显示参数输入有误！"},
        RefusedCase{"ModeUnknown", {"set-mode", "pulse"}, "set-mode: DO工作方式参数输入有误！"},
        RefusedCase{"DoOutputFive", {"do", "5", "on"}, "do: do takes a digital output 1 to 4, not '5'"},
        RefusedCase{"DoStateUnknown", {"do", "1", "toggle"}, "do: do takes on or off, not 'toggle'"},
        RefusedCase{"ClearEnergyWithoutYes", {"clear-energy"},
                    "clear-energy sets every energy counter to zero; add --yes to do it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
