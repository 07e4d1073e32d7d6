// Requests on the wire: SendCommand's checks, every catalogue command, the DO switch, the
// single read by page, the cyclic read toggle and its tick, a parameter write.
#include "protocol/requests.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#include <unistd.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "protocol/parameter_writes.h"
#include "protocol/protocol_testing.h"
#include "settings/settings_testing.h"
#include "tests/protocol/fake_main_face.h"
#include "tests/support/pty_pair.h"

using namespace protocol;
using testsupport::FakeMainFace;
namespace fs = std::filesystem;

namespace {

// Builds the expected frame by parsing the text and appending the CRC with the link's own
// function. A wrong CRC there would go unnoticed in these comparisons, so the "First" address row
// and the first cyclic tick spell out their CRC bytes literally.
std::vector<std::uint8_t> onWire(const std::string& frameText) {
  return commlink::rtu::withCrc(commlink::ParseFrameText(frameText));
}

// The link is created with a target to notify; these tests look only at what goes out, so the
// notification is dropped.
class NullTarget : public commlink::RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// The tool's port on a pty, the controller on its master, a settings file of its own.
class RequestTest : public ::testing::Test {
 protected:
  // Starts each test from known globals. MeterID, AutoInterval and CommLink outlive a test, so
  // whatever the previous one left must be reset before anything is sent.
  void SetUp() override {
    ResetProtocolStateForTesting();
    // Process id and test name keep parallel runs apart. The name of a parameterised test contains
    // a slash, as in SendsItsCommand/DigitalInputs, so this can be two directory levels and needs
    // create_directories.
    dir_ = fs::temp_directory_path() / ("requests_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover default.ini from an earlier run with the same process id would supply a blank
    // value to tests that rely on the key being absent.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    settings::setSettingsPathForTesting((dir_ / "default.ini").string());
    commlink::CommLink = commlink::TCommTrm::Create(&target_, controller.slavePath(), 9600, platform::Parity::None);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // port that did not open.
    ASSERT_NE(commlink::CommHandle, nullptr);
  }
  // The global link was given the address of target_ and the path of the pty, both owned by this
  // fixture and destroyed after TearDown. The link state is therefore reset here, while they still
  // exist.
  void TearDown() override {
    commlink::ResetLinkStateForTesting();
    settings::setSettingsPathForTesting("");
    fs::remove_all(dir_);
    ResetProtocolStateForTesting();
  }
  // Opening the stream truncates the file, so each call replaces the whole settings file. The
  // temporary stream closes at the end of the statement, and the next press reads the new value.
  void setBlank(const std::string& value) {
    std::ofstream(dir_ / "default.ini") << "[Auto]\nblank=" << value << "\n";
  }
  // What the controller has received by now; the tool writes before SendCommand returns.
  std::vector<std::uint8_t> received() { return controller.readAvailable(); }

  NullTarget target_;
  testsupport::PtyPair controller;
  // Tests that leave cid alone, such as the switch and page rows, expect address 01 and so rest on
  // the fake's starting value.
  FakeMainFace face;
  fs::path dir_;
};

}  // namespace

// Every fixed command of the catalogue, written out here independently of the code's table.
struct CatalogueCase {
  const char* name;
  const char* control;
  // Without the address byte in front and the CRC behind; the test adds the first as text, and
  // onWire appends the second.
  std::string commandText;
};
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

// RequestTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CatalogueTest : public RequestTest, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueTest, SendsItsCommand) {
  // 读取 never pressed: the address is the one the address list shows.
  ASSERT_EQ(MeterID, 0);
  face.cid = "001";
  sendCatalogueCommand(face, GetParam().control);
  EXPECT_EQ(received(), onWire("01 " + GetParam().commandText));
  // Compares text, not bytes, so it also fixes spelling: the harmonics commands must go through
  // with their lower-case "1e", which on the wire equals "1E".
  EXPECT_EQ(commlink::CommLink->FLastRequest, "01 " + GetParam().commandText);
  // commstat is optional: false means a request has left, while no value means that nothing
  // touched it. The tests where nothing is sent check for the latter.
  EXPECT_EQ(face.commstat, false);
}

// Sixteen registers from 0x0156, 0x20 = 32 data bytes, all zero. It must stay above
// kCatalogueCases, which copies it during initialisation in declaration order.
const std::string EnergyClear = [] {
  std::string text = "10 01 56 00 10 20";
  for (int i = 0; i < 32; ++i) text += " 00";
  return text;
}();

const CatalogueCase kCatalogueCases[] = {
    {"DigitalInputs", "RzBitBtn6", "02 00 00 00 04"},
    {"DigitalOutputs", "RzBitBtn7", "01 00 00 00 04"},
    {"PT", "RzBitBtn21", "03 01 05 00 03"},
    {"CT1", "RzBitBtn27", "03 01 08 00 01"},
    {"CT2CT3", "RzBitBtn22", "03 01 15 00 02"},
    {"DisplayInterval", "RzBitBtn28", "03 01 12 00 01"},
    {"WorkingMode", "RzBitBtn11", "03 01 09 00 01"},
    {"EnergyPulses", "RzBitBtn24", "03 01 0A 00 04"},
    {"Relays", "RzBitBtn25", "03 01 0E 00 04"},
    {"HarmonicsUA", "RzBitBtn32", "03 02 00 00 1e"},
    {"HarmonicsUB", "RzBitBtn33", "03 02 40 00 1e"},
    {"HarmonicsUC", "RzBitBtn34", "03 02 80 00 1e"},
    {"HarmonicsIA", "RzBitBtn35", "03 03 20 00 1e"},
    {"HarmonicsIB", "RzBitBtn36", "03 03 60 00 1e"},
    {"HarmonicsIC", "RzBitBtn37", "03 04 00 00 1e"},
    {"EnergyClear", "RzBitBtn30", EnergyClear},
};

INSTANTIATE_TEST_SUITE_P(Buttons, CatalogueTest, ::testing::ValuesIn(kCatalogueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The code's table holds the commands written out above and nothing else, so a row added
// there without a case here fails.
TEST(Catalogue, HoldsExactlyTheWrittenOutCommandsOncePerControl) {
  std::map<std::string, std::string> expected;
  for (const CatalogueCase& c : kCatalogueCases) expected[c.control] = c.commandText;
  std::map<std::string, std::string> actual;
  for (const CatalogueEntry& entry : commandCatalogue()) {
    // emplace keeps the first entry and reports false for a second one with the same control, so a
    // duplicate in the table is named here.
    EXPECT_TRUE(actual.emplace(entry.control, entry.commandText).second) << entry.control << " twice";
    EXPECT_EQ(catalogueCommand(entry.control), entry.commandText) << entry.control;
  }
  EXPECT_EQ(actual, expected);
  // RzBitBtn8 is the DO switch. Its command depends on the chosen output and state, so it has no
  // fixed text and the lookup must throw.
  EXPECT_THROW(catalogueCommand("RzBitBtn8"), std::invalid_argument);
}

// The address byte in front, as two upper-case digits: the address list's at the moment the
// request leaves, whatever the latest press of 读取 set.
struct AddressCase {
  const char* name;
  const char* cid;
  std::vector<std::uint8_t> wire;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressTest : public RequestTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, GoesOutInFront) {
  // Differs from every cid in the rows, so a frame built from MeterID would show 03 in front. The
  // last check makes sure that sending does not write cid's address back either.
  MeterID = 3;
  face.cid = GetParam().cid;
  sendCatalogueCommand(face, "RzBitBtn6");
  EXPECT_EQ(received(), GetParam().wire);
  EXPECT_EQ(MeterID, 3);
}

// cid is read as decimal despite its leading zero: "010" is ten and goes out as 0A, not as octal
// eight. 254 is the highest address accepted; 255 is refused in a test further down.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(AddressCase{"First", "001", {0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x79, 0xC9}},
                      AddressCase{"Ten", "010", onWire("0A 02 00 00 00 04")},
                      AddressCase{"Highest", "254", onWire("FE 02 00 00 00 04")}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the first press MeterID is 0, the broadcast address: a write or a switch sent with it
// would reach every controller on the bus. Every request of the pages goes to cid's address
// instead; the cyclic read keeps the address of the latest press.
TEST_F(RequestTest, BeforeAnyPressThePagesUseTheAddressListNotTheBroadcast) {
  // Seven is neither MeterID's 0 nor the fake's usual 1, so the 07 in front of each request can
  // only come from this assignment.
  face.cid = "007";
  face.entries.setEntryText("Cbox_108", "600");
  writeParameters(face, "RzBitBtn17");
  EXPECT_EQ(commlink::CommLink->FLastRequest, "07 10 01 08 00 01 02 02 58");
  face.doId = 2;
  RzBitBtn8Click(face);
  EXPECT_EQ(commlink::CommLink->FLastRequest, "07 05 00 02 FF 00");
  RzBitBtn38Click(face);
  EXPECT_EQ(commlink::CommLink->FLastRequest, "07 03 01 30 00 24");
  sendCatalogueCommand(face, "RzBitBtn6");
  EXPECT_EQ(commlink::CommLink->FLastRequest, "07 02 00 00 00 04");
  EXPECT_EQ(MeterID, 0);
  // The tick takes its address from MeterID, which no page request has changed, hence the 00 in
  // front.
  Timer1Timer(face);
  EXPECT_EQ(commlink::CommLink->FLastRequest, "00 03 01 00 00 35");
}

TEST_F(RequestTest, EnergyClearIs41Bytes) {
  MeterID = 1;
  sendCatalogueCommand(face, "RzBitBtn30");
  // One address byte, the six bytes of the command's head, 32 zeros and two CRC bytes.
  EXPECT_EQ(received().size(), 41u);
}

struct SwitchCase {
  const char* name;
  // doId counts from 0, so 2 is DO3, and -1 means none chosen. doState runs opposite to what one
  // might expect: 0 sends FF 00, which is on, and 1 sends 00 00, which is off.
  int doId, doState;
  const char* frameText;  // nullptr: nothing sent
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DOSwitchTest : public RequestTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DOSwitchTest, WritesTheCoil) {
  face.doId = GetParam().doId;
  face.doState = GetParam().doState;
  RzBitBtn8Click(face);
  EXPECT_EQ(received(), GetParam().frameText ? onWire(GetParam().frameText) : std::vector<std::uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(Coils, DOSwitchTest,
                         ::testing::Values(SwitchCase{"DO3Off", 2, 1, "01 05 00 02 00 00"},
                                           SwitchCase{"DO1On", 0, 0, "01 05 00 00 FF 00"},
                                           SwitchCase{"DO4On", 3, 0, "01 05 00 03 FF 00"},
                                           SwitchCase{"DO2Off", 1, 1, "01 05 00 01 00 00"},
                                           SwitchCase{"NoDOChosen", -1, 0, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PageCase {
  const char* name;
  int page;
  const char* frameText;  // nullptr: nothing sent
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class SingleReadTest : public RequestTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(SingleReadTest, ReadsThePageShown) {
  face.rzPageControl4Page = GetParam().page;
  RzBitBtn38Click(face);
  EXPECT_EQ(received(), GetParam().frameText ? onWire(GetParam().frameText) : std::vector<std::uint8_t>{});
  // A page without a read must leave commstat without a value; setting it to false would claim a
  // request that was never sent.
  EXPECT_EQ(face.commstat, GetParam().frameText ? std::optional<bool>(false) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Pages, SingleReadTest,
                         ::testing::Values(PageCase{"BasicQuantities", 0, "01 03 01 30 00 24"},
                                           PageCase{"Energy", 1, "01 03 01 56 00 10"},
                                           PageCase{"Harmonics", 2, nullptr}, PageCase{"NoPage", -1, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestTest, NoPortOpenIsReportedAndNothingSent) {
  // Only the port is closed; the CommLink object stays, so FLastRequest can still be checked and
  // must remain empty.
  commlink::CommLink->ClosePort();
  sendCatalogueCommand(face, "RzBitBtn7");
  EXPECT_EQ(face.box.texts, std::vector<std::string>{"请先打开串口！"});
  EXPECT_FALSE(face.commstat.has_value());
  EXPECT_EQ(commlink::CommLink->FLastRequest, "");
}

TEST_F(RequestTest, Address255IsRefused) {
  // Address 255 is tried by both routes, through MeterID with a tick and through cid with a page
  // command, which is why the message is expected twice.
  MeterID = 255;
  Timer1Timer(face);
  face.cid = "255";
  sendCatalogueCommand(face, "RzBitBtn7");
  EXPECT_EQ(face.box.texts, (std::vector<std::string>{"仪表ID输入有误！", "仪表ID输入有误！"}));
  EXPECT_FALSE(face.commstat.has_value());
  EXPECT_TRUE(received().empty());
}

TEST(TimerInterval, SecondsToMillisecondsIn64BitsCappedAndASecondWithoutAPositiveInterval) {
  constexpr int intMax = std::numeric_limits<int>::max();
  EXPECT_EQ(timerIntervalFor(0), 1000);
  EXPECT_EQ(timerIntervalFor(-1), 1000);
  EXPECT_EQ(timerIntervalFor(std::numeric_limits<std::int32_t>::min()), 1000);
  EXPECT_EQ(timerIntervalFor(1), 1000);
  // The last value that fits: 2147483 s is 2147483000 ms, just under the int maximum of
  // 2147483647.
  EXPECT_EQ(timerIntervalFor(2147483), 2147483000);
  EXPECT_EQ(timerIntervalFor(2147484), intMax);  // would wrap to a negative 32-bit product
  // 4294968000 less 2^32 is 704, so a 32-bit product would pass a check for negative values and
  // set the timer to 704 ms.
  EXPECT_EQ(timerIntervalFor(4294968), intMax);  // would wrap to a short positive one
  EXPECT_EQ(timerIntervalFor(std::numeric_limits<std::int32_t>::max()), intMax);
}

// The window's side of the toggle: it keeps RzBitBtn16's caption and applies each result.
struct Window {
  CyclicToggle press(const std::string& cid) {
    // The caption handed in is the toggle's state as the window knows it. It must be replaced by
    // the returned one, or the next press would start again instead of stopping.
    const CyclicToggle t = RzBitBtn16Click(caption, cid);
    caption = t.RzBitBtn16Caption;
    return t;
  }
  std::string caption = CyclicStoppedCaption;
};

TEST_F(RequestTest, PressSendsNothingAndEachTickSendsTheCyclicRead) {
  setBlank("2");
  Window window;
  const CyclicToggle started = window.press("001");
  EXPECT_EQ(started.BitBtn1Caption, "停止");
  EXPECT_EQ(started.RzBitBtn16Caption, "停止");
  EXPECT_FALSE(started.RzBitBtn31Visible);
  EXPECT_TRUE(started.Timer1Enabled);
  EXPECT_EQ(started.Timer1Interval, 2000);
  EXPECT_TRUE(received().empty());

  std::vector<std::string> order;
  // The hook notes what FLastRequest holds when the tick lets pending events run, which proves
  // that the request has left by then and not afterwards.
  face.onPendingEvents = [&] { order.push_back("events after " + commlink::CommLink->FLastRequest); };
  Timer1Timer(face);
  EXPECT_EQ(order, std::vector<std::string>{"events after 01 03 01 00 00 35"});
  // Written out with its CRC, independently of onWire.
  EXPECT_EQ(received(), (std::vector<std::uint8_t>{0x01, 0x03, 0x01, 0x00, 0x00, 0x35, 0x84, 0x21}));

  const CyclicToggle stopped = window.press("001");
  EXPECT_EQ(stopped.BitBtn1Caption, "读取");
  EXPECT_EQ(stopped.RzBitBtn16Caption, "循环读");
  EXPECT_TRUE(stopped.RzBitBtn31Visible);
  EXPECT_FALSE(stopped.Timer1Enabled);
}

struct BlankCase {
  const char* name;
  const char* blank;  // nullptr: key absent
  bool timerEnabled;
  int interval;
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlankTest : public RequestTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankTest, CaptionsSwitchAndTheTimerRunsAtTheIntervalOrEverySecond) {
  // With nullptr no file is written at all, so the row covers a missing settings file as well as a
  // missing key.
  if (GetParam().blank) setBlank(GetParam().blank);
  Window window;
  const CyclicToggle started = window.press("001");
  EXPECT_EQ(started.BitBtn1Caption, "停止");
  EXPECT_EQ(started.RzBitBtn16Caption, "停止");
  EXPECT_FALSE(started.RzBitBtn31Visible);
  EXPECT_EQ(started.Timer1Enabled, GetParam().timerEnabled);
  if (started.Timer1Enabled) {
    EXPECT_EQ(started.Timer1Interval, GetParam().interval);
  }
  EXPECT_TRUE(received().empty());
}

// Zero, negative, missing and non-numeric values all fall back to one second. "0x0A" is read as
// hexadecimal, so ten seconds, and the largest value is capped instead of overflowing.
INSTANTIATE_TEST_SUITE_P(Blanks, BlankTest,
                         ::testing::Values(BlankCase{"Absent", nullptr, true, 1000}, BlankCase{"Zero", "0", true, 1000},
                                           BlankCase{"NotANumber", "often", true, 1000},
                                           BlankCase{"Negative", "-3", true, 1000}, BlankCase{"Hex", "0x0A", true, 10000},
                                           BlankCase{"Huge", "2147483647", true, std::numeric_limits<int>::max()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestTest, ChangedBlankTakesEffectAtTheNextStart) {
  Window window;
  setBlank("2");
  EXPECT_EQ(window.press("001").Timer1Interval, 2000);
  setBlank("5");
  // This press stops the cycle. The new value is already read into AutoInterval, but it reaches
  // the timer only with the starting press below.
  window.press("001");
  EXPECT_EQ(AutoInterval, 5);  // read on the stopping press too
  EXPECT_EQ(window.press("001").Timer1Interval, 5000);
}

TEST_F(RequestTest, OtherAddressCountsFromTheNextPress) {
  setBlank("1");
  Window window;
  window.press("001");
  Timer1Timer(face);
  EXPECT_EQ(received(), onWire("01 03 01 00 00 35"));
  // The operator picks 010 in cid; the window calls nothing until the next press.
  Timer1Timer(face);
  // received() yields only what came since the previous call, so one frame here means that this
  // tick sent exactly one, still to address 1.
  EXPECT_EQ(received(), onWire("01 03 01 00 00 35"));
  // A stopping press takes over the address too: the cycle ends, yet MeterID is already 10. The
  // following press starts reading there.
  EXPECT_EQ(window.press("010").RzBitBtn16Caption, "循环读");
  EXPECT_EQ(MeterID, 10);
  window.press("010");
  Timer1Timer(face);
  EXPECT_EQ(received(), onWire("0A 03 01 00 00 35"));
}

TEST_F(RequestTest, EachTickTellsTheFaceItsRequestLeftBeforeItsEventsRun) {
  setBlank("1");
  Window window;
  window.press("017");
  std::vector<std::string> order;
  face.onPendingEvents = [&] { order.push_back("events after " + std::to_string(face.cyclicRequests.size())); };
  Timer1Timer(face);
  Timer1Timer(face);
  // The face is given a running number with each cyclic request, starting at 1.
  EXPECT_EQ(face.cyclicRequests, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(order, (std::vector<std::string>{"events after 1", "events after 2"}));
  // A tick whose request does not leave tells nothing.
  commlink::CommLink->ClosePort();
  Timer1Timer(face);
  EXPECT_EQ(face.cyclicRequests.size(), 2u);
}

TEST_F(RequestTest, TicksWithNoPortReportEachTimeAndKeepTicking) {
  setBlank("1");
  Window window;
  EXPECT_TRUE(window.press("001").Timer1Enabled);
  commlink::CommLink->ClosePort();
  Timer1Timer(face);
  Timer1Timer(face);
  EXPECT_EQ(face.box.texts, (std::vector<std::string>{"请先打开串口！", "请先打开串口！"}));
  // Not about a reply: each is a box of its own (the same text is not nested twice).
  EXPECT_TRUE(face.box.lineErrors.empty());
  // Pending events run on failing ticks as well, so the window stays responsive while the port is
  // closed.
  EXPECT_EQ(face.pendingEventRuns, 2);
  EXPECT_EQ(window.caption, "停止");
}

TEST_F(RequestTest, AddressTextThatIsNotANumberKeepsMeterID) {
  MeterID = 7;
  // The conversion must throw before MeterID is assigned. Starting from 7 instead of 0 shows that
  // the old address is kept and not reset.
  EXPECT_THROW(RzBitBtn16Click(CyclicStoppedCaption, "abc"), std::invalid_argument);
  EXPECT_EQ(MeterID, 7);
}

TEST_F(RequestTest, WriteSendsTheComposedTextOrOnlyTheMessage) {
  face.entries.setEntryText("Cbox_108", "600");
  writeParameters(face, "RzBitBtn17");
  EXPECT_EQ(received(), onWire("01 10 01 08 00 01 02 02 58"));
  // Until the answer comes, the status line says that it is awaited, not what came before.
  EXPECT_EQ(face.statuses(), std::vector<std::string>{"写入中，等待应答…"});

  // One above the upper limit of 6000. The refusal must come before anything is sent and must add
  // no second status, so the count below stays at one.
  face.entries.setEntryText("Cbox_108", "6001");
  writeParameters(face, "RzBitBtn17");
  EXPECT_EQ(face.box.texts, std::vector<std::string>{"CT参数输入有误！"});
  // The operator's own entry was refused: a box of its own, never folded into a line error.
  EXPECT_TRUE(face.box.lineErrors.empty());
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(face.statuses().size(), 1u);
}

TEST_F(RequestTest, ReadsLeaveTheStatusLineAlone) {
  sendCatalogueCommand(face, "RzBitBtn21");
  RzBitBtn38Click(face);
  EXPECT_TRUE(face.notes.empty());
  // This button goes through the same catalogue call as the read above, but its command is a write
  // (function 10), so the status line does announce the awaited answer.
  sendCatalogueCommand(face, "RzBitBtn30");
  EXPECT_EQ(face.statuses(), std::vector<std::string>{"写入中，等待应答…"});
}

TEST_F(RequestTest, APageRequestLeavesTheCycleOnItsAddress) {
  setBlank("1");
  Window window;
  window.press("001");
  // The page request goes to cid's 10 while the cycle keeps the 1 from the press. The tick
  // afterwards shows that the two addresses do not mix.
  face.cid = "010";
  sendCatalogueCommand(face, "RzBitBtn7");
  EXPECT_EQ(received(), onWire("0A 01 00 00 00 04"));
  Timer1Timer(face);
  EXPECT_EQ(received(), onWire("01 03 01 00 00 35"));
  EXPECT_EQ(MeterID, 1);
}
