// Controllers at bus addresses other than 001: the cyclic read's answer reaches the displays and
// the step lamps, from the scripted controller and from the simulator.
#include <QTest>

#include <filesystem>
#include <map>
#include <set>

#include "protocol/requests.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"

namespace {

using testsupport::Frame;

// Checks that the cyclic read fills the nine displays and the step lamps when the controller sits
// at address 2, 17 or 254. One test answers from a script with registers it chose itself, the
// other runs the simulator as a child process. Both store the port before the window is made,
// start the polling, wait until labUA leaves its starting text, and then compare the displays and
// the lamps as a whole.
const char* const kFaceDisplays[9] = {"labUA", "labUB", "labUC",   "labIA",  "labIB",
                                      "labIC", "labCOSA", "labCOSB", "labCOSC"};

// Keyed by the component's name, so that one comparison covers the nine displays and a failure
// prints them together.
std::map<std::string, std::string> faceTexts(const TFrmMain& window) {
  std::map<std::string, std::string> texts;
  for (const char* name : kFaceDisplays) texts[name] = window.display(name)->Text();
  return texts;
}

std::set<int> redLamps(const TFrmMain& window) {
  std::set<int> red;
  // Counts steps and not indexes: step n is drawn by Shape[n - 1].
  for (int n = 1; n <= 21; ++n)
    if (window.Shape[n - 1]->brushColor() == clRed) red.insert(n);
  return red;
}

struct AddressRow {
  const char* name;
  int address;
};
void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.name; }

class BusAddress : public uitest::WindowTest, public ::testing::WithParamInterface<AddressRow> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // This variable outlives a window, so it is set back lest a case start with the address of the
    // one before.
    protocol::MeterID = 0;
    settings::IniFile(settingsPath()).WriteString("Auto", "blank", "1");
  }

  // Chooses the address in 通讯地址 and starts the cyclic read.
  static void pollAt(TFrmMain& window, int address) {
    // The list counts from 0 and the addresses from 1: address 17 is entry 16.
    window.cid->setCurrentIndex(address - 1);
    QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(window.Timer1->isActive());
  }
};

TEST_P(BusAddress, ScriptedControllerFillsTheFace) {
  const int address = GetParam().address;
  testsupport::PtyPair line;
  testsupport::ScriptedController controller(line);
  // 53 is the 0x35 of the scripted request; the registers not filled below stay 0.
  std::vector<std::uint16_t> registers(53);
  // Power factors, voltages, currents, then the step bits in registers 51 and 52.
  const std::uint16_t shown[9] = {950, 960, 970, 2301, 2302, 2303, 101, 102, 103};
  std::copy(std::begin(shown), std::end(shown), registers.begin());
  // The lowest bit of a byte is its lowest step: 0x01 is step 1, 0x80 the eighth of steps 9 to 16,
  // and 0x08 in the next register the fourth from step 17, which is 20.
  registers[51] = 0x0180;  // high byte: step 1; low byte: step 16
  registers[52] = 0x0800;  // high byte: step 20
  const auto at = static_cast<std::uint8_t>(address);
  // The address is part of the key, so a request to another address goes unanswered. The single
  // reply repeats for the later polls.
  controller.answer({at, 0x03, 0x01, 0x00, 0x00, 0x35}, {{testsupport::registerReply(at, registers)}});
  storePort(line.slavePath());

  TFrmMain window;
  window.show();
  pollAt(window, address);
  ASSERT_TRUE(uitest::waitUntil([&] { return window.labUA->Text() != "000.0"; }, std::chrono::seconds(15)))
      << ::testing::PrintToString(recorder.texts());
  const std::map<std::string, std::string> expected{
      {"labUA", "230.1"}, {"labUB", "230.2"}, {"labUC", "230.3"},   {"labIA", "10.1"},    {"labIB", "10.2"},
      {"labIC", "10.3"},  {"labCOSA", "0.950"}, {"labCOSB", "0.960"}, {"labCOSC", "0.970"}};
  EXPECT_EQ(faceTexts(window), expected);
  EXPECT_EQ(redLamps(window), (std::set<int>{1, 16, 20}));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  // The first request must already carry the chosen address; a stray one sent before it would go
  // unanswered and show up only here.
  EXPECT_EQ(controller.requests().front().front(), at);
}

// The simulator's frozen model, as sim/README.md gives it.
TEST_P(BusAddress, SimulatorFillsTheFace) {
  const int address = GetParam().address;
  const std::string link = folder.filePath(QStringLiteral("controller")).toStdString();
  testsupport::ChildProcess simulator(testsupport::binaryPath("capctl-sim"),
                                      {"--frozen", "--pty", link, "--address", std::to_string(address)},
                                      folder.path().toStdString());
  ASSERT_TRUE(simulator.started());
  // The wait also ends when the simulator has exited, so that a failed start is reported at once,
  // with its output, instead of after the deadline.
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(link) || !simulator.running(); }))
      << simulator.output();
  ASSERT_TRUE(simulator.running()) << simulator.output();
  storePort(link);

  TFrmMain window;
  window.show();
  pollAt(window, address);
  // A message box ends the wait too: the comparisons below then fail without the full 15 seconds
  // going by.
  ASSERT_TRUE(uitest::waitUntil([&] { return window.labUA->Text() != "000.0" || !recorder.boxes.empty(); },
                                std::chrono::seconds(15)))
      << simulator.output();
  const std::map<std::string, std::string> model{
      {"labCOSA", "0.971"}, {"labCOSB", "0.949"}, {"labCOSC", "0.985"}, {"labUA", "230.4"}, {"labUB", "229.8"},
      {"labUC", "231.1"},   {"labIA", "107.3"},   {"labIB", "116.9"},   {"labIC", "101.9"}};
  EXPECT_EQ(faceTexts(window), model);
  EXPECT_EQ(redLamps(window), (std::set<int>{1, 2, 3, 8, 9, 16, 17, 21}));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

INSTANTIATE_TEST_SUITE_P(Addresses, BusAddress,
                         ::testing::Values(AddressRow{"Address002", 2}, AddressRow{"Address017", 17},
                                           AddressRow{"Address254", 254}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
