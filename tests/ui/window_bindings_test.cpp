// The main window's buttons bound to the requests, the writes, the cyclic toggle and the meter
// settings file: what each press puts on a real pty, shows, or stores.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <variant>

#include "link/frame_text.h"
#include "protocol/parameter_writes.h"
#include "protocol/requests.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"

namespace {

using testsupport::Frame;
using testsupport::withCrc;

// A fixture shared by the tests that press buttons of a real main window. Each test stores its
// port first and only then creates the window, because the constructor opens the port from the
// stored settings. A press is then judged from outside: by how far the link's send counter moved,
// by the bytes that reach the controller's end of the pty, and by the boxes the recorder caught.
// The tables drive one shared test body per row, so a new case is usually a new row.
class WindowBindingsTest : public uitest::WindowTest {
 protected:
  // Null writes nothing, so the key stays absent from the file; that is a different case from a
  // stored "0".
  void storeBlank(const char* blank) {
    if (!blank) return;
    settings::IniFile(settingsPath()).WriteString("Auto", "blank", blank);
  }

  // The request frame text as it leaves the port: its bytes and their CRC.
  static Frame onTheWire(const std::string& requestFrameText) {
    // The tables leave the CRC out: "01 02 00 00 00 04" is six bytes here and eight on the line,
    // with 79 C9 at the end.
    return withCrc(commlink::ParseFrameText(requestFrameText));
  }

  // Counts whole-text matches only, so boxes with any other wording do not add to the result.
  long boxesWith(const std::string& text) const {
    const auto texts = recorder.texts();
    return std::count(texts.begin(), texts.end(), text);
  }
};

// One press and its expected outcome. With both request and message null, the press must send
// nothing and show nothing, as on the harmonics page.
struct WireRow {
  const char* name;
  const char* button;
  // Runs on the finished window before the measured press; null for none. It is a plain function
  // pointer, so a row's lambda cannot capture anything.
  void (*prepare)(TFrmMain&);
  const char* request;  // the request frame text, or null when nothing is to leave
  const char* message;  // the box, or null for none
};
// GoogleTest finds this overload through the row's namespace and prints the name in failures
// instead of the struct's raw bytes.
void PrintTo(const WireRow& row, std::ostream* os) { *os << row.name; }

class ButtonOnTheWire : public WindowBindingsTest, public ::testing::WithParamInterface<WireRow> {};

TEST_P(ButtonOnTheWire, SendsItsRequestOrReportsItsMessage) {
  const WireRow& row = GetParam();
  testsupport::PtyPair controller;
  storePort(controller.slavePath());
  auto window = std::make_unique<TFrmMain>();
  // Opening the pty must have raised no box, or it would be counted among the messages compared at
  // the end.
  ASSERT_TRUE(recorder.boxes.empty());
  if (row.prepare) row.prepare(*window);

  auto* button = window->component<QPushButton>(row.button);
  ASSERT_NE(button, nullptr);
  // Taken after prepare, so the difference covers this one click and nothing that prepare set off.
  const std::uint64_t sendsBefore = commlink::CommLink->sendCount();
  button->click();
  EXPECT_EQ(commlink::CommLink->sendCount() - sendsBefore, row.request ? 1u : 0u);
  if (row.request) {
    const Frame expected = onTheWire(row.request);
    // Reads only as many bytes as expected; it is the send count above that rules out a second
    // frame.
    EXPECT_EQ(controller.read(expected.size()), expected);
    EXPECT_EQ(window->Commstat->shownGlyph(), 2);
  }
  // The whole list is compared, so a null message demands that no box appeared, and a given
  // message that it appeared exactly once. A question box is recorded apart from these, which is
  // why the EnergyClear row has a null message.
  EXPECT_EQ(recorder.texts(), row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{});
}

// Eight zero data bytes. The leading space keeps them apart from the literal before when the
// strings are joined; four of them make the 32 bytes (hex 20) that the energy clear announces for
// its 16 registers.
#define ZEROS8 " 00 00 00 00 00 00 00 00"

INSTANTIATE_TEST_SUITE_P(
    Presses, ButtonOnTheWire,
    ::testing::Values(
        WireRow{"DIRead", "RzBitBtn6", nullptr, "01 02 00 00 00 04", nullptr},
        WireRow{"DORead", "RzBitBtn7", nullptr, "01 01 00 00 00 04", nullptr},
        WireRow{"PTRead", "RzBitBtn21", nullptr, "01 03 01 05 00 03", nullptr},
        WireRow{"CT1Read", "RzBitBtn27", nullptr, "01 03 01 08 00 01", nullptr},
        WireRow{"CT2CT3Read", "RzBitBtn22", nullptr, "01 03 01 15 00 02", nullptr},
        WireRow{"DisplayIntervalRead", "RzBitBtn28", nullptr, "01 03 01 12 00 01", nullptr},
        WireRow{"WorkingModeRead", "RzBitBtn11", nullptr, "01 03 01 09 00 01", nullptr},
        WireRow{"EnergyPulseRead", "RzBitBtn24", nullptr, "01 03 01 0A 00 04", nullptr},
        WireRow{"RelayRead", "RzBitBtn25", nullptr, "01 03 01 0E 00 04", nullptr},
        WireRow{"HarmonicsUA", "RzBitBtn32", nullptr, "01 03 02 00 00 1E", nullptr},
        WireRow{"HarmonicsUB", "RzBitBtn33", nullptr, "01 03 02 40 00 1E", nullptr},
        WireRow{"HarmonicsUC", "RzBitBtn34", nullptr, "01 03 02 80 00 1E", nullptr},
        WireRow{"HarmonicsIA", "RzBitBtn35", nullptr, "01 03 03 20 00 1E", nullptr},
        WireRow{"HarmonicsIB", "RzBitBtn36", nullptr, "01 03 03 60 00 1E", nullptr},
        WireRow{"HarmonicsIC", "RzBitBtn37", nullptr, "01 03 04 00 00 1E", nullptr},
        WireRow{"EnergyClear", "RzBitBtn30", nullptr, "01 10 01 56 00 10 20" ZEROS8 ZEROS8 ZEROS8 ZEROS8, nullptr},
        WireRow{"SingleReadBasicPage", "RzBitBtn38", nullptr, "01 03 01 30 00 24", nullptr},
        WireRow{"SingleReadEnergyPage", "RzBitBtn38", [](TFrmMain& w) { w.RzBitBtn15Click(); },
                "01 03 01 56 00 10", nullptr},
        WireRow{"SingleReadHarmonicsPageSendsNothing", "RzBitBtn38", [](TFrmMain& w) { w.RzBitBtn31Click(); },
                nullptr, nullptr},
        WireRow{"DO1On", "RzBitBtn8", nullptr, "01 05 00 00 FF 00", nullptr},
        WireRow{"DO3Off", "RzBitBtn8",
                [](TFrmMain& w) {
                  // Both lists count from zero: index 2 is the third output and goes out as
                  // address 00 02, and index 1 is the off state, sent as 00 00 where on is FF 00.
                  w.DO_ID->setItemIndex(2);
                  w.DO_STATE->setItemIndex(1);
                },
                "01 05 00 02 00 00", nullptr},
        // The address the list shows when the request leaves, not that of the latest press.
        WireRow{"AddressTheListShowsWhenSent", "RzBitBtn6",
                [](TFrmMain& w) {
                  // Index 9 is address 010, as the list starts at 001. The two presses start and
                  // stop the cycle at that address, with no event loop between them for a tick to
                  // run in. Index 253 then shows 254, so the frame must begin with FE and not 0A.
                  w.cid->setCurrentIndex(9);
                  w.BitBtn1->click();
                  w.BitBtn1->click();
                  w.cid->setCurrentIndex(253);
                },
                "FE 02 00 00 00 04", nullptr},
        WireRow{"PTWrite", "RzBitBtn12",
                [](TFrmMain& w) {
                  // Pins how a large entry is encoded: 10000 leaves as the registers 0001 and
                  // 0000, not as hex 2710, while 100 leaves as plain 0064.
                  w.setEntryText("Cbox_105", "10000");
                  w.setEntryText("Cbox_107", "100");
                },
                "01 10 01 05 00 03 06 00 01 00 00 00 64", nullptr},
        WireRow{"PTWriteRefused", "RzBitBtn12", [](TFrmMain& w) { w.setEntryText("Cbox_107", "230"); }, nullptr,
                "PT参数输入有误！"},
        // The seven writes with the entries as the window creates them.
        WireRow{"PTWriteAtCreation", "RzBitBtn12", nullptr, "01 10 01 05 00 03 06 00 00 00 DC 00 DC", nullptr},
        WireRow{"CT1WriteAtCreation", "RzBitBtn17", nullptr, "01 10 01 08 00 01 02 00 05", nullptr},
        WireRow{"CT2CT3WriteAtCreation", "RzBitBtn18", nullptr, "01 10 01 15 00 02 04 00 05 00 05", nullptr},
        WireRow{"DisplayIntervalWriteAtCreation", "RzBitBtn19", nullptr, nullptr, "自动显示参数输入有误！"},
        WireRow{"WorkingModeWriteAtCreation", "RzBitBtn20", nullptr, nullptr, "DO工作方式参数输入有误！"},
        WireRow{"EnergyPulseWriteAtCreation", "RzBitBtn23", nullptr, nullptr, "电度脉冲参数输入有误！"},
        WireRow{"RelayWriteAtCreation", "RzBitBtn26", nullptr, nullptr, "继电器参数输入有误！"},
        WireRow{"DisplayIntervalWriteManual", "RzBitBtn19", [](TFrmMain& w) { w.setEntryText("Cbox_112", "手动"); },
                "01 10 01 12 00 01 02 00 00", nullptr}),
    [](const ::testing::TestParamInfo<WireRow>& info) { return std::string(info.param.name); });

#undef ZEROS8

// Every row of the two tables reaches the wire through the button it names, once per press,
// so a row added to either table is bound without a line in the window.
TEST_F(WindowBindingsTest, EveryTableRowIsBoundToTheButtonItNames) {
  testsupport::PtyPair controller;
  storePort(controller.slavePath());
  TFrmMain window;
  ASSERT_TRUE(recorder.boxes.empty());
  // Presses one button and checks it alone: the recorder is emptied and the counter read anew each
  // time. A failed assertion here leaves only the lambda, so the remaining rows are still tried,
  // and the trace names the control concerned.
  const auto pressOnce = [&](const char* control, const std::optional<std::string>& request,
                             const std::optional<std::string>& message) {
    SCOPED_TRACE(control);
    auto* button = window.component<QPushButton>(control);
    ASSERT_NE(button, nullptr);
    recorder.boxes.clear();
    const std::uint64_t sendsBefore = commlink::CommLink->sendCount();
    button->click();
    EXPECT_EQ(commlink::CommLink->sendCount() - sendsBefore, request ? 1u : 0u);
    if (request) {
      const Frame expected = onTheWire(*request);
      // The read also empties the pty, so the next row's comparison starts at its own first byte.
      EXPECT_EQ(controller.read(expected.size()), expected);
    }
    EXPECT_EQ(recorder.texts(), message ? std::vector<std::string>{*message} : std::vector<std::string>{});
  };
  // The rows' text starts after the address. The new window's list stands at its first entry, 001,
  // hence the "01 " put in front.
  for (const protocol::CatalogueEntry& row : protocol::commandCatalogue())
    pressOnce(row.control, "01 " + std::string(row.commandText), std::nullopt);
  for (const protocol::WriteMember& member : protocol::writeMembers()) {
    // The expectation is composed from the window's own entries, so this loop proves the binding
    // and not the encoding; the literal bytes are pinned by the rows of ButtonOnTheWire. Entries
    // that cannot be sent must give the refusal's text instead.
    const auto outcome = protocol::composeWriteCommand(window, member);
    if (const auto* command = std::get_if<protocol::WriteCommand>(&outcome))
      pressOnce(member.control, "01 " + command->commandText, std::nullopt);
    else
      pressOnce(member.control, std::nullopt, std::get<protocol::WriteRefused>(outcome).message);
  }
}

// Not the broadcast address 00, which MeterID holds until 读取 is first pressed: a write sent
// with it would reach every controller on the bus.
TEST_F(WindowBindingsTest, FirstRequestBeforeAnyPressGoesToTheAddressTheListShows) {
  testsupport::PtyPair controller;
  storePort(controller.slavePath());
  TFrmMain window;
  window.RzBitBtn6->click();
  // The CRC is written out here, so this check does not lean on the helper that computes it for
  // the other tests.
  EXPECT_EQ(controller.read(8), (Frame{0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x79, 0xC9}));
  EXPECT_EQ(window.Commstat->shownGlyph(), 2);
  // Sending took the address from the list without storing it: MeterID still holds its starting
  // value.
  EXPECT_EQ(protocol::MeterID, 0);
}

// 电度清零 cannot be undone: it asks with a 确定/取消 box naming the address the write would
// go to, and only 确定 sends it.
struct ClearRow {
  const char* name;
  bool confirmed;
};
void PrintTo(const ClearRow& row, std::ostream* os) { *os << row.name; }

class EnergyClearAsks : public WindowBindingsTest, public ::testing::WithParamInterface<ClearRow> {};

TEST_P(EnergyClearAsks, NamesTheAddressAndSendsOnlyOnConfirm) {
  testsupport::PtyPair controller;
  storePort(controller.slavePath());
  TFrmMain window;
  // Index 6 is address 007: the question must show the three digits, and the frame must start with
  // byte 07.
  window.cid->setCurrentIndex(6);
  // Set before the click, since the question is asked and answered inside it.
  recorder.answer = GetParam().confirmed;
  const std::uint64_t sendsBefore = commlink::CommLink->sendCount();
  window.RzBitBtn30->click();

  ASSERT_EQ(recorder.questions.size(), 1u);
  EXPECT_EQ(recorder.questions[0].title, "提示");
  EXPECT_NE(recorder.questions[0].text.find("通讯地址 007"), std::string::npos) << recorder.questions[0].text;
  EXPECT_EQ(recorder.questions[0].owner, &window);
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  if (GetParam().confirmed) {
    EXPECT_EQ(commlink::CommLink->sendCount() - sendsBefore, 1u);
    std::string zeros;
    for (int i = 0; i < 32; ++i) zeros += " 00";
    const Frame expected = onTheWire("07 10 01 56 00 10 20" + zeros);
    EXPECT_EQ(controller.read(expected.size()), expected);
  } else {
    EXPECT_EQ(commlink::CommLink->sendCount(), sendsBefore);
    EXPECT_TRUE(controller.readAvailable().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, EnergyClearAsks,
                         ::testing::Values(ClearRow{"Confirmed", true}, ClearRow{"Cancelled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToggleRow {
  const char* name;
  const char* blank;  // [Auto] blank, or null when absent
  bool ticks;
  // In milliseconds; compared only when ticks is true.
  int interval;
};
void PrintTo(const ToggleRow& row, std::ostream* os) { *os << row.name; }

class CyclicToggle : public WindowBindingsTest, public ::testing::WithParamInterface<ToggleRow> {};

TEST_P(CyclicToggle, CaptionsHarmonicsButtonAndTimerFollowEachPress) {
  const ToggleRow& row = GetParam();
  storePort(missingPort());
  storeBlank(row.blank);
  TFrmMain window;
  window.show();

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(window.BitBtn1->text(), "停止");
  EXPECT_EQ(window.RzBitBtn16->text(), "停止");
  // isHidden tells whether the button itself was hidden. isVisible would also be false merely
  // because the page it sits on is not showing.
  EXPECT_TRUE(window.RzBitBtn31->isHidden());
  EXPECT_EQ(window.Timer1->isActive(), row.ticks);
  if (row.ticks) {
    EXPECT_EQ(window.Timer1->interval(), row.interval);
  }

  // The hidden page's own button stops it just the same.
  window.RzBitBtn16->click();
  EXPECT_EQ(window.BitBtn1->text(), "读取");
  EXPECT_EQ(window.RzBitBtn16->text(), "循环读");
  EXPECT_FALSE(window.RzBitBtn31->isHidden());
  EXPECT_FALSE(window.Timer1->isActive());
}

// The stored value is in seconds. Absent, zero and negative values fall back to 1000 ms. 3000000 s
// would be 3000000000 ms, above the 2147483647 an int holds, so the interval stops at INT_MAX.
INSTANTIATE_TEST_SUITE_P(Blanks, CyclicToggle,
                         ::testing::Values(ToggleRow{"OneSecond", "1", true, 1000},
                                           ToggleRow{"Absent", nullptr, true, 1000},
                                           ToggleRow{"Zero", "0", true, 1000},
                                           ToggleRow{"Negative", "-3", true, 1000},
                                           ToggleRow{"HugeIsCapped", "3000000", true, INT_MAX}),
                         [](const ::testing::TestParamInfo<ToggleRow>& info) { return std::string(info.param.name); });

// While the first box is open the cycle goes on ticking, and the ticks' boxes, which have the
// same text, do not pile up on it.
TEST_F(WindowBindingsTest, PollingWithoutAPortReportsOnceAtATimeAndKeepsTicking) {
  storePort(missingPort());
  storeBlank("1");
  TFrmMain window;
  window.show();
  // Creating the window already tried to open the missing port; any box from that must not mix
  // with those of the ticks.
  recorder.boxes.clear();
  int ticks = 0;
  // A direct connection, so it counts the timer's own timeouts, while the window handles each one
  // later through a queued call.
  QObject::connect(window.Timer1, &QTimer::timeout, [&] { ++ticks; });

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window.Timer1->isActive());
  // A short interval keeps the test quick; the cycle is the same.
  window.Timer1->setInterval(20);

  // -1 means that no box has been seen yet. The hook runs for later boxes too, and this keeps them
  // from overwriting what was measured during the first.
  int ticksAtOpen = -1;
  bool tickedWhileOpen = false;
  long boxesWhileOpen = 0;
  recorder.whileOpen = [&](const QString& text) {
    if (text != "请先打开串口！" || ticksAtOpen >= 0) return;
    ticksAtOpen = ticks;
    // Runs events while the box still counts as open. Three more ticks must arrive in that time,
    // and the count taken next must still be one.
    tickedWhileOpen = uitest::waitUntil([&] { return ticks >= ticksAtOpen + 3; });
    boxesWhileOpen = boxesWith("请先打开串口！");
  };
  // A second box shows that reporting resumes once the first has closed: repeats are held back
  // only while one is open.
  ASSERT_TRUE(uitest::waitUntil([&] { return boxesWith("请先打开串口！") >= 2; }));
  EXPECT_TRUE(tickedWhileOpen);
  EXPECT_EQ(boxesWhileOpen, 1);
  EXPECT_TRUE(window.Timer1->isActive());
  EXPECT_EQ(window.BitBtn1->text(), "停止");
  EXPECT_EQ(recorder.boxes.back().owner, &window);
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  recorder.whileOpen = nullptr;
}

TEST_F(WindowBindingsTest, SaveThenLoadButtonsRestoreTheEntriesAndTheWorkingModePage) {
  storePort(missingPort());
  TFrmMain window;
  window.setEntryText("Cbox_105", "12345");
  window.setEntryText("Cbox_109", "电度脉冲方式");
  // A width that its list does not offer but the write accepts.
  window.setEntryText("Cbox_10F", "600");
  window.RzBitBtn13->click();
  // Read straight from the file, so a save that stored nothing cannot be hidden by the load that
  // follows.
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("METERSET", "Cbox_109", ""), "电度脉冲方式");

  // Every entry checked below, and the page, is moved off its saved value, so what is found after
  // the load can only have come from the file.
  window.setEntryText("Cbox_105", "1");
  window.setEntryText("Cbox_109", "继电器方式");
  window.setEntryText("Cbox_10F", "5");
  window.setRzPageControl3Page(1);
  window.RzBitBtn29->click();
  EXPECT_EQ(window.entryText("Cbox_105"), "12345");
  EXPECT_EQ(window.entryText("Cbox_109"), "电度脉冲方式");
  EXPECT_EQ(window.entryItemIndex("Cbox_109"), 0);
  EXPECT_EQ(window.entryText("Cbox_10F"), "600");
  // -1 means the text matches no item of the list: 600 came back as typed text and was not
  // replaced by an offered width.
  EXPECT_EQ(window.entryItemIndex("Cbox_10F"), -1);
  EXPECT_EQ(window.RzPageControl3->activePageIndex(), 0);
}

TEST_F(WindowBindingsTest, RefusedSaveReachesTheErrorReportAndTheWindowGoesOn) {
  storePort(missingPort());
  TFrmMain window;
  recorder.boxes.clear();
  // The folder does not exist, so the file cannot be created. The path is switched only after the
  // window is built, which leaves its creation unaffected.
  const std::string unwritable = folder.filePath(QStringLiteral("no-such-folder/default.ini")).toStdString();
  settings::setSettingsPathForTesting(unwritable);
  window.RzBitBtn13->click();
  // The save throws inside the click handler. The wrapper that bindClick puts around each handler
  // turns the exception into a box; otherwise it would escape into Qt's event handling.
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"Unable to write to " + unwritable});
  // A second, unrelated button must still work after the failure: it turns the page control to
  // page 1.
  window.RzBitBtn1->click();
  EXPECT_EQ(window.RzPageControl1->activePageIndex(), 1);
}

}  // namespace
