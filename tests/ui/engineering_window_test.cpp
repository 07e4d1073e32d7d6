// The engineering window against the frozen controller simulator: the link opens it with the main
// window's own pages; every read button fills what it reads and nothing else; every write goes
// out as the bytes it should, is confirmed in the status line and reads back; the charts hold
// what was decoded.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QLineSeries>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/page_decoders.h"
#include "protocol/requests.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/engineering_window.h"
#include "ui/harmonic_chart.h"
#include "ui/myLEDFont.h"
#include "ui/trend_page.h"

namespace {

using Strings = std::map<std::string, std::string>;
using Lamps = std::map<std::string, TColor>;

// Texts of the controls as the window creates them.
const char* const kBasicInitial = "00000.";
// The energy displays start with ten digits where the basic page displays start with five, so the
// two groups are compared with different initial texts.
const char* const kEnergyInitial = "0000000000.";
const char* const kNotRead = "?";  // put into every entry before a read, so that a fill shows

// The names run in steps of two, 156 to 164, because each energy value takes two registers: eight
// displays cover the 16 registers that the EnergyClear write below sets to zero.
const std::vector<std::string> kEnergyDisplays = {"LED_156", "LED_158", "LED_15A", "LED_15C",
                                                  "LED_15E", "LED_160", "LED_162", "LED_164"};
// The order is voltages A, B, C and then currents A, B, C. The chart test uses a position in this
// list as the chart's quantity number, 0 to 5, so reordering the names breaks that test.
const std::vector<std::string> kLists = {"hwlist_a", "hwlist_b", "hwlist_c", "hwlist_a1", "hwlist_b1", "hwlist_c1"};

// The frozen model's harmonic registers in tenths of a percent: total, then orders 2 to 30.
const std::map<std::string, std::vector<int>> kSpectra = {
    {"hwlist_a", {34, 2, 24, 1, 14, 1, 10, 0, 8, 0, 7, 0, 6, 0, 5, 0, 4, 0, 4, 0, 3, 0, 3, 0, 3, 0, 3, 0, 2, 0}},
    {"hwlist_b", {36, 2, 26, 1, 16, 1, 11, 1, 9, 0, 7, 0, 6, 0, 5, 0, 5, 0, 4, 0, 4, 0, 3, 0, 3, 0, 3, 0, 3, 0}},
    {"hwlist_c", {32, 2, 23, 1, 14, 1, 10, 0, 8, 0, 6, 0, 5, 0, 5, 0, 4, 0, 4, 0, 3, 0, 3, 0, 3, 0, 3, 0, 2, 0}},
    {"hwlist_a1", {196, 11, 140, 6, 84, 4, 60, 3, 47, 2, 38, 2, 32, 2, 28, 1, 25, 1, 22, 1, 20, 1, 18, 1, 17, 1, 16, 1, 14, 1}},
    {"hwlist_b1", {212, 12, 151, 6, 91, 4, 65, 3, 50, 2, 41, 2, 35, 2, 30, 2, 27, 1, 24, 1, 22, 1, 20, 1, 18, 1, 17, 1, 16, 1}},
    {"hwlist_c1", {184, 11, 132, 5, 79, 4, 56, 3, 44, 2, 36, 2, 30, 2, 26, 1, 23, 1, 21, 1, 19, 1, 17, 1, 16, 1, 15, 1, 14, 1}},
};

// A spectrum's lines as the list shows them: "总：3.4", "2：0.2" ... "30：0.0".
std::vector<std::string> linesOf(const std::vector<int>& tenths) {
  // Position k holds order k + 1, except that position 0 is the total. For 34, 2, 24 the result is
  // "总：3.4", "2：0.2", "3：2.4".
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < tenths.size(); ++k) {
    // Integer division and remainder give exactly one decimal without any rounding: 196 becomes 19
    // and 6, "19.6", and 2 becomes "0.2". This holds for values that are not negative.
    const std::string value = std::to_string(tenths[k] / 10) + "." + std::to_string(tenths[k] % 10);
    lines.push_back((k == 0 ? std::string("总") : std::to_string(k + 1)) + "：" + value);
  }
  return lines;
}

// The simulator on a pty of the test's folder, frozen, logging every frame.
class Simulator {
 public:
  // The member order matters here: link_ and log_ are declared before process_ and so are already
  // set when withBase() reads them to build the command line.
  Simulator(const QTemporaryDir& folder, std::vector<std::string> extra)
      : link_(folder.filePath(QStringLiteral("controller")).toStdString()),
        log_(folder.filePath(QStringLiteral("sim.log")).toStdString()),
        process_(testsupport::binaryPath("capctl-sim"), withBase(std::move(extra)), folder.path().toStdString()) {}
  // Waiting also ends when the process dies, so a simulator that refuses its arguments fails at
  // once instead of running into the timeout. The final running() check then tells that case from
  // a link that really appeared.
  bool ready() {
    return process_.started() &&
           testsupport::waitUntil([&] { return std::filesystem::exists(link_) || !process_.running(); }) &&
           process_.running();
  }
  const std::string& link() const { return link_; }
  std::string output() const { return process_.output(); }
  // Whether the simulator received this frame (given without its CRC) whole.
  bool received(const std::string& frameText) const {
    // The search text starts with " RX " and ends with the CRC, which is computed here so that the
    // test tables can leave it out.
    const std::string line = " RX " + commlink::FormatFrameText(commlink::rtu::withCrc(commlink::ParseFrameText(frameText)));
    std::ifstream in(log_);
    std::string text;
    // Comparing the end of the line ignores whatever the log writes before " RX ". Because the
    // marker is part of the comparison, a longer frame that merely ends in the same bytes does not
    // match.
    while (std::getline(in, text))
      if (text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0) return true;
    return false;
  }
  // The whole log as text, put into failure messages to show what was exchanged.
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  // The fixed arguments come first and a test's own follow, for example "--address 7" after the
  // link and log paths.
  std::vector<std::string> withBase(std::vector<std::string> extra) const {
    std::vector<std::string> args{"--frozen", "--pty", link_, "--log", log_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string link_, log_;
  // Mutable so that output() can stay const while it asks the process for its text.
  mutable testsupport::ChildProcess process_;
};

// Fixture that joins a simulator process to a real main window. A test calls start() first, then
// drives buttons with pressAndWait() and looks at displays, entries and status(). start() uses
// fatal assertions, which leave only the function they stand in, so tests wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class EngineeringWindowTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // MeterID is a global that outlives a test, so it is put back to 0 here; otherwise an address
    // set by one test would leak into the next one in the same process.
    protocol::MeterID = 0;
  }

  // The main window on the simulator, its engineering window open.
  void start(std::vector<std::string> simulatorArgs = {}) {
    // The order is fixed: the simulator must have created its link before that path can be stored
    // as the port, and port and settings must be stored before the main window is constructed.
    simulator = std::make_unique<Simulator>(folder, std::move(simulatorArgs));
    ASSERT_TRUE(simulator->ready()) << simulator->output();
    storePort(simulator->link());
    settings::IniFile(settingsPath()).WriteString("Auto", "blank", "1");
    window = std::make_unique<TFrmMain>();
    // A message box during construction would mean that the window did not start cleanly on the
    // simulator's port, so the test stops here and prints the box's text.
    ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
    window->show();
    engineering = ui::engineeringWindowOf(*window);
    ASSERT_NE(engineering, nullptr);
    // The window is opened by a mouse click on the link, as a user does it, so every test that
    // calls start() also exercises that path.
    QTest::mouseClick(engineering->link(), Qt::LeftButton);
    ASSERT_TRUE(engineering->isVisible());
  }

  // Presses the button and waits until its request has left (once the line is quiet after
  // the reply before) and its answer has been processed.
  void pressAndWait(const std::string& button) {
    auto* control = window->component<QPushButton>(QString::fromStdString(button));
    ASSERT_NE(control, nullptr) << button;
    // Taken before the click, so that a request sent from within the click handler is counted too.
    const std::uint64_t sends = commlink::CommLink->sendCount();
    control->click();
    // Waits for any change of the counter and checks the exact number afterwards. A button that
    // sends twice therefore fails with a clear message on the next line instead of hanging until
    // the timeout.
    ASSERT_TRUE(uitest::waitUntil([&] { return commlink::CommLink->sendCount() != sends; }));
    ASSERT_EQ(commlink::CommLink->sendCount(), sends + 1) << button << ::testing::PrintToString(recorder.texts());
    // Commstat being enabled again is the sign that the exchange is over. This is tested only
    // after the send was seen, because before it the control may still be enabled from the
    // previous exchange.
    ASSERT_TRUE(uitest::waitUntil([&] { return window->Commstat->isEnabled(); }))
        << button << " got no answer\n" << simulator->log();
  }

  // Puts "?" into each defined entry. No expected value is "?", so an entry that still shows it
  // was not filled by the read.
  void clearEntries() {
    for (const auto& definition : settings::parameterEntryDefinitions()) window->setEntryText(definition.name, kNotRead);
  }

  std::string status() const { return engineering->statusLine()->text().toStdString(); }

  // Declared before the window on purpose: members are destroyed in reverse order, so the main
  // window goes first and the simulator is still there while it shuts down.
  std::unique_ptr<Simulator> simulator;
  std::unique_ptr<TFrmMain> window;
  // Not owned by the fixture; it is set by start() and is null until then.
  ui::EngineeringWindow* engineering = nullptr;
};

// Checks the link's place and look on the main window, then that the four page containers have
// moved into the engineering window without losing their names, sizes or visibility, and last that
// closing and reopening works.
TEST_F(EngineeringWindowTest, LinkOpensTheMainWindowsOwnPagesAndLeavesTheFace) {
  ASSERT_NO_FATAL_FAILURE(start());
  ui::LinkLabel* link = engineering->link();
  EXPECT_EQ(link->parentWidget(), window.get());
  EXPECT_EQ(link->geometry(), QRect(512, 172, 52, 12));
  EXPECT_EQ(link->text(), "工程页面");
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(engineering->windowTitle(), "工程页面");
  EXPECT_FALSE(engineering->isModal());
  EXPECT_FALSE(window->isHidden());
  // The pages themselves, not copies: reached by name as before, inside this window.
  for (const char* name : {"RzPanel1", "RzPageControl1", "RzGroupBox2", "RzGroupBox1"}) {
    // The lookup still goes through the main window although the parent is now the engineering
    // window: moving a page must not make it unreachable by name.
    auto* page = window->component<QWidget>(name);
    ASSERT_NE(page, nullptr) << name;
    EXPECT_EQ(page->parentWidget(), engineering) << name;
    EXPECT_TRUE(page->isVisible()) << name;
  }
  EXPECT_EQ(window->RzPageControl1->size(), QSize(760, 520));
  EXPECT_EQ(window->RzGroupBox2->size(), QSize(200, 110));
  EXPECT_EQ(window->RzGroupBox1->size(), QSize(280, 220));
  // Side by side, none over another, all inside the window.
  const QRect panel = window->RzPanel1->geometry(), pages = window->RzPageControl1->geometry(),
              inputs = window->RzGroupBox2->geometry(), outputs = window->RzGroupBox1->geometry();
  // Each rectangle is tested against the others in both directions; the comparison a != b leaves
  // out the pairing of a rectangle with itself.
  for (const QRect& a : {panel, pages, inputs, outputs}) {
    EXPECT_TRUE(engineering->rect().contains(a));
    for (const QRect& b : {panel, pages, inputs, outputs})
      if (a != b) {
        EXPECT_FALSE(a.intersects(b));
      }
  }
  // The display sits deeper inside the pages, so its top-level window is compared rather than its
  // direct parent.
  EXPECT_EQ(window->display("LED_130")->window(), engineering);
  // Two steps up: the list's parent is a tab sheet, and the sheet's parent is the page control.
  EXPECT_EQ(window->FindComponent("hwlist_c1")->parent()->parent(), window->RzPageControl4);

  // "退 出" closes this window only; the main window and its cycle go on.
  window->RzBitBtn4->click();
  EXPECT_FALSE(engineering->isVisible());
  EXPECT_TRUE(window->isVisible());
  QTest::mouseClick(engineering->link(), Qt::LeftButton);
  EXPECT_TRUE(engineering->isVisible());
  // Reopening shows the first page.
  EXPECT_EQ(window->RzPageControl1->activePageIndex(), 0);
}

// What a read fills: every other display, entry, list and lamp keeps what it showed.
struct ReadRow {
  // One read button and what it must change. Names missing from a map are checked as well: a
  // display must still show its initial text, an entry "?", a list must be empty and a lamp must
  // keep the colour given to it before the read.
  const char* name;
  void (*navigate)(TFrmMain&);  // the page the button lies on, when that matters
  const char* button;
  Strings displays;
  Strings entries;
  std::map<std::string, std::vector<std::string>> lists = {};
  Lamps lamps = {};
  // Expected active page of RzPageControl3 after the read. No row below overrides it, so each read
  // must leave or bring that control to page 1.
  int rzPageControl3Page = 1;
};
// GoogleTest finds this overload by name and prints the row's name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

// Joins the window fixture with GoogleTest's parameter interface, so that the test body runs once
// for each ReadRow.
class EveryReadButton : public EngineeringWindowTest, public ::testing::WithParamInterface<ReadRow> {};

// The order is to give entries and lamps known wrong values, go to the button's page, press it,
// and then compare the whole window with the row, including what the row does not mention.
TEST_P(EveryReadButton, FillsWhatItReadsAndNothingElse) {
  const ReadRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  clearEntries();
  // Lamps turned the other way, so that a fill shows whatever the model's bits.
  for (const char* lamp : {"Shape_DI1", "Shape_DI2", "Shape_DI3", "Shape_DI4"}) window->setLampColor(lamp, clLime);
  // The outputs read as green in this model, so red is enough to show a fill. The inputs can read
  // as red or green, which is why they are preset to lime, a third colour.
  for (const char* lamp : {"Shape_DO1", "Shape_DO2", "Shape_DO3", "Shape_DO4"}) window->setLampColor(lamp, clRed);
  // Navigation matters for more than looks: RzBitBtn38 is used by both the BasicPage and the
  // EnergyPage row, and the page opened here decides which group of displays it fills.
  if (row.navigate) row.navigate(*window);
  pressAndWait(row.button);
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());

  for (std::uint16_t address : protocol::basicPageDisplayRegisters()) {
    const std::string name = protocol::basicPageDisplayName(address);
    const auto expected = row.displays.find(name);
    EXPECT_EQ(window->display(QString::fromStdString(name))->Text(),
              expected == row.displays.end() ? kBasicInitial : expected->second)
        << name;
  }
  for (const std::string& name : kEnergyDisplays) {
    const auto expected = row.displays.find(name);
    EXPECT_EQ(window->display(QString::fromStdString(name))->Text(),
              expected == row.displays.end() ? kEnergyInitial : expected->second)
        << name;
  }
  for (const auto& definition : settings::parameterEntryDefinitions()) {
    const auto expected = row.entries.find(definition.name);
    EXPECT_EQ(window->entryText(definition.name), expected == row.entries.end() ? kNotRead : expected->second)
        << definition.name;
    if (expected != row.entries.end()) {
      // Text and selected item are checked separately, since an entry could show the right text
      // while its index still points to another item.
      EXPECT_EQ(window->entryItemIndex(definition.name), settings::itemIndexForText(definition.items, expected->second))
          << definition.name;
    }
  }
  for (const std::string& name : kLists) {
    std::vector<std::string> lines;
    auto* list = window->component<QListWidget>(QString::fromStdString(name));
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    const auto expected = row.lists.find(name);
    EXPECT_EQ(lines, expected == row.lists.end() ? std::vector<std::string>{} : expected->second) << name;
  }
  // Starts from the colours set before the read; the row's own lamps then overwrite their entries,
  // so a lamp the row leaves out is expected unchanged.
  Lamps lamps = {{"Shape_DI1", clLime}, {"Shape_DI2", clLime}, {"Shape_DI3", clLime}, {"Shape_DI4", clLime},
                 {"Shape_DO1", clRed},  {"Shape_DO2", clRed},  {"Shape_DO3", clRed},  {"Shape_DO4", clRed}};
  for (const auto& [lamp, colour] : row.lamps) lamps[lamp] = colour;
  for (const auto& [lamp, colour] : lamps)
    EXPECT_EQ(window->component<ui::LampShape>(QString::fromStdString(lamp))->brushColor(), colour) << lamp;
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), row.rzPageControl3Page);
  // Nothing of the main face moved: it shows what it showed at creation.
  EXPECT_EQ(window->labUA->Text(), "000.0");
}

// The frozen model, as the simulator's register map and its README give it: configuration at
// the tool's defaults, 230.4 / 229.8 / 231.1 V, 107.3 / 116.9 / 101.9 A, 72.7 kW and
// 18.5 kvar, 8 steps in, energy 12345.6 kWh imported, inputs DI1 and DI3 on, outputs off.
INSTANTIATE_TEST_SUITE_P(
    Pages, EveryReadButton,
    ::testing::Values(
        ReadRow{"DigitalInputs", nullptr, "RzBitBtn6", {}, {}, {},
                {{"Shape_DI1", clRed}, {"Shape_DI2", clGreen}, {"Shape_DI3", clRed}, {"Shape_DI4", clGreen}}},
        ReadRow{"DigitalOutputs", nullptr, "RzBitBtn7", {}, {}, {},
                {{"Shape_DO1", clGreen}, {"Shape_DO2", clGreen}, {"Shape_DO3", clGreen}, {"Shape_DO4", clGreen}}},
        ReadRow{"PT", nullptr, "RzBitBtn21", {}, {{"Cbox_105", "220"}, {"Cbox_107", "220"}}},
        ReadRow{"CT1", nullptr, "RzBitBtn27", {}, {{"Cbox_108", "5"}}},
        ReadRow{"CT2CT3", nullptr, "RzBitBtn22", {}, {{"Cbox_115", "5"}, {"Cbox_116", "5"}}},
        ReadRow{"DisplayInterval", nullptr, "RzBitBtn28", {}, {{"Cbox_112", "5"}}},
        ReadRow{"WorkingMode", [](TFrmMain& w) { w.RzBitBtn10Click(); }, "RzBitBtn11", {},
                {{"Cbox_109", "继电器方式"}}},
        ReadRow{"EnergyPulses", [](TFrmMain& w) { w.RzBitBtn10Click(); }, "RzBitBtn24", {},
                {{"Cbox_10A", "Ep_imp"}, {"Cbox_10B", "Ep_imp"}, {"Cbox_10C", "2"}, {"Cbox_10D", "10"}}},
        ReadRow{"Relays", [](TFrmMain& w) { w.RzBitBtn10Click(); }, "RzBitBtn25", {},
                {{"Cbox_10E", "电平"}, {"Cbox_10F", "5"}, {"Cbox_110", "电平"}, {"Cbox_111", "5"}}},
        ReadRow{"BasicPage", [](TFrmMain& w) { w.RzBitBtn14Click(); }, "RzBitBtn38",
                {{"LED_130", "230.4"}, {"LED_132", "229.8"}, {"LED_136", "107.3"}, {"LED_13A", "101.9"},
                 {"LED_13E", "18.5"},  {"LED_140", "75.0"},  {"LED_142", "24.0"},  {"LED_144", "25.5"},
                 {"LED_146", "23.2"},  {"LED_148", "5.9"},   {"LED_14A", "8.5"},   {"LED_14C", "4.1"},
                 {"LED_14E", "50.00"}, {"LED_150", "0.969"}, {"LED_152", "8"}},
                {}},
        ReadRow{"EnergyPage", [](TFrmMain& w) { w.RzBitBtn15Click(); }, "RzBitBtn38",
                {{"LED_156", "12345.6"}, {"LED_158", "0.0"}, {"LED_15A", "4567.8"}, {"LED_15C", "321.0"},
                 {"LED_15E", "12345.6"}, {"LED_160", "12345.6"}, {"LED_162", "4888.8"}, {"LED_164", "4246.8"}},
                {}},
        ReadRow{"HarmonicsUA", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn32", {}, {},
                {{"hwlist_a", linesOf(kSpectra.at("hwlist_a"))}}},
        ReadRow{"HarmonicsUB", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn33", {}, {},
                {{"hwlist_b", linesOf(kSpectra.at("hwlist_b"))}}},
        ReadRow{"HarmonicsUC", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn34", {}, {},
                {{"hwlist_c", linesOf(kSpectra.at("hwlist_c"))}}},
        ReadRow{"HarmonicsIA", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn35", {}, {},
                {{"hwlist_a1", linesOf(kSpectra.at("hwlist_a1"))}}},
        ReadRow{"HarmonicsIB", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn36", {}, {},
                {{"hwlist_b1", linesOf(kSpectra.at("hwlist_b1"))}}},
        ReadRow{"HarmonicsIC", [](TFrmMain& w) { w.RzBitBtn31Click(); }, "RzBitBtn37", {}, {},
                {{"hwlist_c1", linesOf(kSpectra.at("hwlist_c1"))}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A write: the bytes the simulator received, "写入成功" once it answered, and the value read back
// into entries that were emptied in between.
struct WriteRow {
  // One write button with the frame it must send and the read that proves the value arrived. The
  // prepare function sets the inputs before the press and may be null, as for clearing the energy.
  const char* name;
  void (*prepare)(TFrmMain&);
  const char* button;
  // For CT1 at 600 this is "01 10 01 08 00 01 02 02 58": address 1, function 10 (write multiple
  // registers), first register 0108, one register, two data bytes, and 0258 hex, which is 600.
  const char* wire;  // as the simulator's log shows it, without the CRC
  const char* readButton;
  void (*navigate)(TFrmMain&);  // before the read back
  Strings entries;
  Strings displays = {};
  Lamps lamps = {};
};
void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.name; }

// The same pairing as EveryReadButton, with one run for each WriteRow.
class EveryWriteButton : public EngineeringWindowTest, public ::testing::WithParamInterface<WriteRow> {};

// A write is checked on three levels: the bytes in the simulator's log, the confirmation in the
// status line, and the value that comes back through a separate read.
TEST_P(EveryWriteButton, PutsItsBytesOnTheWireIsConfirmedAndReadsBack) {
  const WriteRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  if (row.prepare) row.prepare(*window);
  pressAndWait(row.button);
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_TRUE(simulator->received(row.wire)) << simulator->log();
  // Must be checked before the read back, which replaces this text with its own result.
  EXPECT_NE(status().find("写入成功"), std::string::npos) << status();

  // Without emptying the entries the read back would prove nothing, because they would still show
  // the values typed in for the write.
  clearEntries();
  // Lime is neither of the colours a read sets here, so both lamps that come back red and those
  // that come back green show that they were filled.
  for (const char* lamp : {"Shape_DO1", "Shape_DO2", "Shape_DO3", "Shape_DO4"}) window->setLampColor(lamp, clLime);
  if (row.navigate) row.navigate(*window);
  pressAndWait(row.readButton);
  for (const auto& [entry, text] : row.entries) EXPECT_EQ(window->entryText(entry), text) << entry;
  for (const auto& [display, text] : row.displays)
    EXPECT_EQ(window->display(QString::fromStdString(display))->Text(), text) << display;
  for (const auto& [lamp, colour] : row.lamps)
    EXPECT_EQ(window->component<ui::LampShape>(QString::fromStdString(lamp))->brushColor(), colour) << lamp;
  // The read after it is the last thing done.
  EXPECT_NE(status().find("读取成功"), std::string::npos) << status();
}

// Eight zero data bytes as a string literal. The compiler joins neighbouring literals, so four of
// them give the 32 bytes (20 hex) that belong to 16 registers (10 hex).
#define ZEROS8 " 00 00 00 00 00 00 00 00"

INSTANTIATE_TEST_SUITE_P(
    Pages, EveryWriteButton,
    ::testing::Values(
        WriteRow{"PT",
                 [](TFrmMain& w) {
                   // 35000 goes out in two registers, 3 and 5000 (00 03 13 88), since 3 * 10000 +
                   // 5000 = 35000. The 380 below fits in one, 01 7C.
                   w.setEntryText("Cbox_105", "35000");
                   w.setEntryText("Cbox_107", "380");
                 },
                 "RzBitBtn12", "01 10 01 05 00 03 06 00 03 13 88 01 7C", "RzBitBtn21", nullptr,
                 {{"Cbox_105", "35000"}, {"Cbox_107", "380"}}},
        WriteRow{"CT1", [](TFrmMain& w) { w.setEntryText("Cbox_108", "600"); }, "RzBitBtn17",
                 "01 10 01 08 00 01 02 02 58", "RzBitBtn27", nullptr, {{"Cbox_108", "600"}}},
        WriteRow{"CT2CT3",
                 [](TFrmMain& w) {
                   // Two neighbouring registers in one frame: 100 is 00 64 and 200 is 00 C8, hence
                   // a register count of 2 and a byte count of 4.
                   w.setEntryText("Cbox_115", "100");
                   w.setEntryText("Cbox_116", "200");
                 },
                 "RzBitBtn18", "01 10 01 15 00 02 04 00 64 00 C8", "RzBitBtn22", nullptr,
                 {{"Cbox_115", "100"}, {"Cbox_116", "200"}}},
        WriteRow{"DisplayInterval", [](TFrmMain& w) { w.setEntryText("Cbox_112", "手动"); }, "RzBitBtn19",
                 "01 10 01 12 00 01 02 00 00", "RzBitBtn28", nullptr, {{"Cbox_112", "手动"}}},
        WriteRow{"WorkingMode", [](TFrmMain& w) { w.setEntryText("Cbox_109", "电度脉冲方式"); }, "RzBitBtn20",
                 "01 10 01 09 00 01 02 00 00", "RzBitBtn11", nullptr, {{"Cbox_109", "电度脉冲方式"}}},
        WriteRow{"EnergyPulses",
                 [](TFrmMain& w) {
                   // Choices are sent as numbers: "Ep_exp" as 1 and "无输出" as 8. The two plain
                   // numbers go out by value, 3 as 00 03 and 20 as 00 14.
                   w.setEntryText("Cbox_10A", "Ep_exp");
                   w.setEntryText("Cbox_10B", "无输出");
                   w.setEntryText("Cbox_10C", "3");
                   w.setEntryText("Cbox_10D", "20");
                 },
                 "RzBitBtn23", "01 10 01 0A 00 04 08 00 01 00 08 00 03 00 14", "RzBitBtn24", nullptr,
                 {{"Cbox_10A", "Ep_exp"}, {"Cbox_10B", "无输出"}, {"Cbox_10C", "3"}, {"Cbox_10D", "20"}}},
        WriteRow{"Relays",
                 [](TFrmMain& w) {
                   // "脉冲" is sent as 1 and each number follows its relay's mode: 50 as 00 32 and
                   // 40 as 00 28.
                   w.setEntryText("Cbox_10E", "脉冲");
                   w.setEntryText("Cbox_10F", "50");
                   w.setEntryText("Cbox_110", "脉冲");
                   w.setEntryText("Cbox_111", "40");
                 },
                 "RzBitBtn26", "01 10 01 0E 00 04 08 00 01 00 32 00 01 00 28", "RzBitBtn25", nullptr,
                 {{"Cbox_10E", "脉冲"}, {"Cbox_10F", "50"}, {"Cbox_110", "脉冲"}, {"Cbox_111", "40"}}},
        WriteRow{"DO3On", [](TFrmMain& w) { w.DO_ID->setItemIndex(2); }, "RzBitBtn8", "01 05 00 02 FF 00",
                 "RzBitBtn7", nullptr, {}, {},
                 {{"Shape_DO1", clGreen}, {"Shape_DO2", clGreen}, {"Shape_DO3", clRed}, {"Shape_DO4", clGreen}}},
        WriteRow{"EnergyClear", nullptr, "RzBitBtn30", "01 10 01 56 00 10 20" ZEROS8 ZEROS8 ZEROS8 ZEROS8, "RzBitBtn38",
                 [](TFrmMain& w) { w.RzBitBtn15Click(); }, {},
                 {{"LED_156", "0.0"}, {"LED_158", "0.0"}, {"LED_15A", "0.0"}, {"LED_15C", "0.0"},
                  {"LED_15E", "0.0"}, {"LED_160", "0.0"}, {"LED_162", "0.0"}, {"LED_164", "0.0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

#undef ZEROS8

// Before 读取 was ever pressed MeterID is 0, the broadcast address: a write would have reached
// every controller on the bus and none would have answered. It goes to the address in cid.
TEST_F(EngineeringWindowTest, AWriteBeforeAnyPressGoesToTheAddressInTheList) {
  ASSERT_NO_FATAL_FAILURE(start({"--address", "7"}));
  // The list counts from 0 and addresses from 1, so index 6 selects address 7, which the simulator
  // was started with.
  window->cid->setCurrentIndex(6);
  EXPECT_EQ(engineering->addressLine()->text(), "请求地址：007");
  window->setEntryText("Cbox_108", "750");
  pressAndWait("RzBitBtn17");
  // 750 is 02 EE in hex. The second check makes sure that the same frame did not also go out with
  // address 00.
  EXPECT_TRUE(simulator->received("07 10 01 08 00 01 02 02 EE")) << simulator->log();
  EXPECT_FALSE(simulator->received("00 10 01 08 00 01 02 02 EE"));
  EXPECT_NE(status().find("写入成功"), std::string::npos) << status();
  // The write takes its address from the list without storing it: MeterID still has the value set
  // in SetUp().
  EXPECT_EQ(protocol::MeterID, 0);
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

// An exception answer: the box as ever, and in the status line its code and name.
TEST_F(EngineeringWindowTest, AnExceptionAnswerIsNamedInTheStatusLine) {
  ASSERT_NO_FATAL_FAILURE(start({"--exception", "1", "--exception-code", "2"}));
  window->setEntryText("Cbox_108", "600");
  pressAndWait("RzBitBtn17");
  // In Modbus an exception answer repeats the function code with its high bit set, so a refused
  // write, function 10, comes back as 90.
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"10 90 通讯错误！"});
  EXPECT_NE(status().find("写入失败：控制器异常应答，异常码 02（illegal data address）"), std::string::npos) << status();
  // A failure is also set apart by colour, dark red text.
  EXPECT_EQ(engineering->statusLine()->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));
}

// Reads the six spectra one after another, then goes through them again without any further read.
// The second pass shows that a later spectrum does not overwrite an earlier one.
TEST_F(EngineeringWindowTest, HarmonicChartHoldsTheSpectrumLastReadOfEachQuantity) {
  ASSERT_NO_FATAL_FAILURE(start());
  window->RzBitBtn31Click();
  ui::HarmonicChart* chart = engineering->harmonicChart();
  EXPECT_EQ(chart->parentWidget(), window->TabSheet9);
  // Before the first read the chart has no bar set at all and its title says so.
  EXPECT_EQ(chart->bars()->count(), 0);
  EXPECT_NE(chart->title().indexOf("未读取"), -1);
  // In the same order as kLists and the chart's quantity numbers, so that one index q serves all
  // three.
  const char* const buttons[6] = {"RzBitBtn32", "RzBitBtn33", "RzBitBtn34", "RzBitBtn35", "RzBitBtn36", "RzBitBtn37"};
  for (int q = 0; q < 6; ++q) {
    pressAndWait(buttons[q]);
    // The arrival of an answer switches the chart to the quantity just read, without a press on a
    // choice button.
    EXPECT_EQ(chart->shownQuantity(), q);
  }
  // Orders 2 to 30 make 29 categories; the total is not a bar but stands in the title.
  ASSERT_EQ(chart->orders()->count(), 29);
  EXPECT_EQ(chart->orders()->at(0), "2");
  EXPECT_EQ(chart->orders()->at(28), "30");
  for (int q = 0; q < 6; ++q) {
    chart->showQuantity(q);
    const std::vector<int>& tenths = kSpectra.at(kLists[static_cast<std::size_t>(q)]);
    ASSERT_EQ(chart->bars()->count(), 29) << q;
    // Two offsets meet here: the bars start at order 2 and the table has the total in front. Order
    // 3 of UA is bar 1 and table position 2, 24 tenths, so 2.4.
    for (int order = 2; order <= 30; ++order)
      EXPECT_DOUBLE_EQ(chart->bars()->at(order - 2), tenths[static_cast<std::size_t>(order - 1)] / 10.0)
          << ui::HarmonicChart::quantityName(q) << " order " << order;
    // The last % in the pattern has no digit after it, so Qt leaves it as it is: 34 tenths give
    // "THD 3.4 %".
    const QString thd = QStringLiteral("THD %1.%2 %").arg(tenths[0] / 10).arg(tenths[0] % 10);
    EXPECT_TRUE(chart->title().startsWith(QString::fromLatin1(ui::HarmonicChart::quantityName(q))));
    EXPECT_NE(chart->title().indexOf(thd), -1) << chart->title().toStdString();
  }
  // The choice buttons switch too.
  QTest::mouseClick(chart->findChild<QPushButton*>("HarmonicChoiceIA"), Qt::LeftButton);
  // The loop above ended on quantity 5, so 3 can only come from the click.
  EXPECT_EQ(chart->shownQuantity(), 3);
  // Bar 1 is order 3, which is 140 tenths for this current.
  EXPECT_DOUBLE_EQ(chart->bars()->at(1), 14.0);
}

// Follows one run of the cyclic read through its states: drawing, paused, resumed, closed and
// reopened, and then saves the samples. History and drawing are counted separately throughout,
// because samples must go on being collected while nothing is drawn.
TEST_F(EngineeringWindowTest, TrendFollowsTheCyclicReadPausesAndSaves) {
  ASSERT_NO_FATAL_FAILURE(start());
  QTest::mouseClick(engineering->trendButton(), Qt::LeftButton);
  EXPECT_EQ(window->RzPageControl4->activePageIndex(), 3);
  // On the trend page the button for a single read gives way to the one for the cyclic read.
  EXPECT_TRUE(window->RzBitBtn38->isHidden());
  EXPECT_FALSE(window->RzBitBtn16->isHidden());
  ui::TrendPage* trend = engineering->trendPage();
  EXPECT_TRUE(trend->isVisible());
  // Series 3 is the voltage UA; it stands for the others wherever only the number of points
  // matters.
  EXPECT_EQ(trend->shownPoints(3).size(), 0);

  window->RzBitBtn16->click();  // 循环读, as 读取 on the main face
  // Drawn at most a few times a second: the charts follow the history within a moment.
  const auto drawn = [&] {
    // True when the chart shows as many points as the history holds. It is called again after
    // resuming and reopening, there without waiting, so both must redraw at once.
    return static_cast<std::size_t>(trend->shownPoints(3).size()) == trend->history().points().size();
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return trend->history().points().size() >= 2 && drawn(); },
                                std::chrono::seconds(20)))
      << simulator->log();
  // In the order of the drawn series: three power factors, three voltages, three currents, steps.
  // The saved CSV has another order, with the power factors after the currents.
  const double expected[10] = {0.971, 0.949, 0.985, 230.4, 229.8, 231.1, 107.3, 116.9, 101.9, 8};
  for (int s = 0; s < ui::TrendPage::kSeries; ++s) {
    const QList<QPointF> points = trend->shownPoints(s);
    ASSERT_EQ(static_cast<std::size_t>(points.size()), trend->history().points().size()) << s;
    // The model is frozen, so each sample of a series has the same value and one expected number
    // is enough.
    for (const QPointF& p : points) EXPECT_NEAR(p.y(), expected[s], 1e-9) << s;
  }
  EXPECT_EQ(window->labUA->Text(), "230.4");

  trend->setPaused(true);
  // Both counts are taken after pausing. The test then waits for the history to grow, since an
  // unchanged chart proves something only if new samples have arrived meanwhile.
  const qsizetype shown = trend->shownPoints(3).size();
  const std::size_t kept = trend->history().points().size();
  ASSERT_TRUE(uitest::waitUntil([&] { return trend->history().points().size() > kept; }, std::chrono::seconds(20)));
  EXPECT_EQ(trend->shownPoints(3).size(), shown);
  EXPECT_FALSE(trend->redrawTimer()->isActive());
  QTest::mouseClick(trend->pauseButton(), Qt::LeftButton);
  EXPECT_FALSE(trend->paused());
  EXPECT_TRUE(drawn());

  // Closed, the window runs no timer of its own; the samples are kept and drawn on opening.
  engineering->close();
  // The same pattern as for the pause: note both counts, let the history grow, then check that
  // nothing was drawn.
  const qsizetype shownClosed = trend->shownPoints(3).size();
  const std::size_t keptClosed = trend->history().points().size();
  ASSERT_TRUE(uitest::waitUntil([&] { return trend->history().points().size() > keptClosed; }, std::chrono::seconds(20)));
  EXPECT_FALSE(trend->redrawTimer()->isActive());
  EXPECT_EQ(trend->shownPoints(3).size(), shownClosed);
  engineering->open();
  EXPECT_TRUE(drawn());
  // Second press of the button that started the cycle; the saving below works on the samples
  // gathered so far.
  window->RzBitBtn16->click();

  const QString png = folder.filePath(QStringLiteral("trend.png")), csv = folder.filePath(QStringLiteral("trend.csv"));
  ASSERT_TRUE(trend->savePng(png));
  // Loading the picture again shows that the file holds a readable image and was not merely
  // created.
  EXPECT_FALSE(QImage(png).isNull());
  ASSERT_TRUE(trend->saveCsv(csv));
  std::ifstream in(csv.toStdString());
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header, "time,UA_V,UB_V,UC_V,IA_A,IB_A,IC_A,COSA,COSB,COSC,steps");
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // The first 19 characters are the time, which differs from run to run, so only the rest is
    // compared. A line shorter than that would make substr throw.
    EXPECT_EQ(line.substr(19), ",230.4,229.8,231.1,107.3,116.9,101.9,0.971,0.949,0.985,8") << line;
  }
  // One line for each sample, including those collected while the chart was paused or closed.
  EXPECT_EQ(lines, trend->history().points().size());
  // A path that cannot be written must be reported by the return value.
  EXPECT_FALSE(trend->saveCsv(folder.filePath(QStringLiteral("no-such-folder/trend.csv"))));

  // Through the buttons: the file dialog asks for the name, the suffix is added.
  bool noDialog = false;
  const QString named = folder.filePath(QStringLiteral("chosen"));
  // Set up before the click, because the file dialog is modal and holds the click until it is
  // closed; the handler has to be waiting already to choose the name and accept.
  uitest::whenModal<QFileDialog>(
      [&](QFileDialog* dialog) {
        dialog->selectFile(named);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, public through QDialog
      },
      &noDialog);
  QTest::mouseClick(trend->findChild<QPushButton*>("TrendSaveCsv"), Qt::LeftButton);
  EXPECT_FALSE(noDialog);
  // The dialog was given "chosen" without a suffix, so finding "chosen.csv" shows that it was
  // added.
  EXPECT_TRUE(QFileInfo::exists(named + ".csv"));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

// Pictures of every page with the frozen model's values, written under the build folder to be
// looked at; the window's size and a few pixels that must hold.
TEST_F(EngineeringWindowTest, PicturesOfEveryPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* read : {"RzBitBtn6", "RzBitBtn7", "RzBitBtn38"}) pressAndWait(read);
  // The write changes the CT1 value in the simulator, so the later picture of the basic parameters
  // shows what its read returns after this, not the default.
  window->setEntryText("Cbox_108", "600");
  pressAndWait("RzBitBtn17");
  // Grabs the engineering window, checks its size, saves the file and hands the image back for
  // pixel checks. It uses EXPECT because the fatal assertions cannot stand in a function that
  // returns a value.
  const auto picture = [&](const char* name) {
    const QImage image = engineering->grab().toImage();
    EXPECT_EQ(image.size(), QSize(1064, 604)) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(testsupport::binaryPath(std::string("engineering_") + name + ".png"))));
    return image;
  };
  picture("basic_page");
  window->RzBitBtn15Click();
  pressAndWait("RzBitBtn38");
  picture("energy_page");
  window->RzBitBtn31Click();
  // RzBitBtn35 comes last on purpose: the chart shows the spectrum read last, so the picture has
  // that of current A.
  for (const char* read : {"RzBitBtn32", "RzBitBtn33", "RzBitBtn34", "RzBitBtn36", "RzBitBtn37", "RzBitBtn35"})
    pressAndWait(read);
  const QImage harmonics = picture("harmonics_page");
  // The heading over the chart is light on the page's dark picture.
  auto* heading = engineering->harmonicChart()->findChild<QLabel*>("HarmonicHeading");
  EXPECT_GT(heading->palette().color(QPalette::WindowText).lightness(), 200);
  // The point is given in the chart's own coordinates and mapped to the window, because the image
  // covers the whole window. Lightness runs from 0 to 255, so below 80 is dark.
  EXPECT_LT(harmonics.pixelColor(engineering->harmonicChart()->mapTo(engineering, QPoint(300, 2))).lightness(), 80);
  QTest::mouseClick(engineering->trendButton(), Qt::LeftButton);
  window->RzBitBtn16->click();
  // Waits for three samples so that the picture shows lines and not an empty chart.
  ASSERT_TRUE(uitest::waitUntil([&] { return engineering->trendPage()->history().points().size() >= 3; },
                                std::chrono::seconds(20)));
  window->RzBitBtn16->click();
  picture("trend_page");
  window->RzBitBtn1Click();
  for (const char* read : {"RzBitBtn21", "RzBitBtn27", "RzBitBtn28"}) pressAndWait(read);
  picture("parameters_basic");
  window->RzBitBtn10Click();
  // Reading the working mode brings back relay mode, the simulator's default, so the relay
  // settings are pictured first.
  for (const char* read : {"RzBitBtn11", "RzBitBtn25"}) pressAndWait(read);
  picture("parameters_relays");
  // Only the entry is changed and nothing is written. The change handler is then called directly,
  // before the energy pulse settings are read and pictured.
  window->setEntryText("Cbox_109", "电度脉冲方式");
  window->Cbox_109Change();
  pressAndWait("RzBitBtn24");
  picture("parameters_energy_pulses");
  EXPECT_NE(status().find("读取成功"), std::string::npos) << status();
}

}  // namespace
