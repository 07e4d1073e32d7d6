// What the operator sees: the real window program on an X server of the test's own, polling the
// simulator or an independent libmodbus controller, and the server's own pixels of each display
// and lamp compared with that display's rendering of what the replies said.
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/frame_text.h"
#include "protocol/decoders.h"
#include "protocol/page_decoders.h"
#include "tests/faults/tool_copy.h"
#include "tests/screen/modbus_peer.h"
#include "tests/screen/x_screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pty_pair.h"
#include "tests/support/ser2net.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/engineering_window.h"
#include "ui/myLEDFont.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Frame;

constexpr std::chrono::seconds kScreenDeadline{30};
const char* const kFaceDisplays[] = {"labUA", "labUB", "labUC", "labIA", "labIB", "labIC", "labCOSA", "labCOSB", "labCOSC"};
const char* const kProgram = "capctl-commtest";

QColor colourOf(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The measurement block of one value set: every display and step differs from set to set.
std::vector<std::uint16_t> measurementBlock(int set) {
  std::vector<std::uint16_t> registers(53, 0);
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<std::uint16_t>(900 + 37 * i + 211 * set);
  registers[51] = static_cast<std::uint16_t>(0x0581 ^ (0x1234 * set));
  registers[52] = static_cast<std::uint16_t>(0x1100 | (set * 0x05));
  return registers;
}

// The basic page's registers 0x130 .. 0x153.
std::vector<std::uint16_t> basicPage(int set) {
  std::vector<std::uint16_t> registers(0x24, 0);
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<std::uint16_t>(1200 + 53 * i + 97 * set);
  return registers;
}

class ScreenTest : public uitest::WindowTest {
 public:
  void SetUp() override {
    uitest::WindowTest::SetUp();
    ASSERT_TRUE(tool_folder.isValid());
    x = std::make_unique<screentest::XScreen>(folderPath());
    ASSERT_TRUE(x->started()) << x->failure();
    expected = std::make_unique<TFrmMain>();
    expected->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(expected.get(), 5000));
  }
  void TearDown() override {
    tool = nullptr;
    sim = nullptr;
    peer = nullptr;
    expected = nullptr;
    x = nullptr;
    uitest::WindowTest::TearDown();
  }

  fs::path folderPath() const { return fs::path(tool_folder.path().toStdString()); }

  // The tool polling `port` once a second, on the test's X server.
  void startTool(const std::string& port) {
    std::ostringstream ini;
    ini << "[COMMSET]\r\nCOMMPORT=" << port << "\r\nCOMMBAUD=9600\r\nCOMMPARITY=0\r\n[Auto]\r\nblank=1\r\n";
    copy = std::make_unique<faulttest::ToolCopy>(folderPath(), ini.str());
    setenv("DISPLAY", x->name().c_str(), 1);
    tool = copy->start("xcb");
    ASSERT_TRUE(tool->started());
    ASSERT_TRUE(testsupport::waitUntil([&] { return (mainWindow = x->findWindow(kProgram, expected->size())).has_value(); },
                                       std::chrono::seconds(60)))
        << tool->output();
  }
  void startLibmodbusPeer() {
    line = std::make_unique<testsupport::PtyPair>();
    peer = std::make_unique<screentest::ModbusPeer>(line->masterFd(), 1);
    ASSERT_TRUE(peer->started());
  }

  // A click on the centre of `widget` of the expected window, on the real window `at`.
  void clickOn(const QWidget* widget, const QRect& at) {
    x->click(at.topLeft() + widget->mapTo(widget->window(), widget->rect().center()));
  }
  void pressRead() { clickOn(expected->BitBtn1, *mainWindow); }

  // The face expected after a reply of the measurement block with these registers.
  void expectBlock(const Frame& reply) {
    protocol::applyDecodedView(*expected, protocol::DecodeBasicBlock(reply));
  }
  void expectStale(bool stale) {
    for (const char* name : kFaceDisplays)
      expected->display(name)->setLightColor(stale ? ui::kStaleGrey : 0x0000FFF7);
    for (ui::LampShape* lamp : expected->Shape) lamp->setStale(stale);
  }

  // What differs between the server's pixels of the real window at `at` and the expected
  // window's displays and lamps of the same names: one line each, empty when none does.
  std::vector<std::string> differences(const QRect& at, const std::vector<std::string>& displays, bool stepLamps) {
    const QImage shot = x->grab(at);
    std::vector<std::string> found;
    if (shot.isNull()) return {"no image of the screen"};
    for (const std::string& name : displays) {
      TLEDFontNum* display = expected->display(QString::fromStdString(name));
      const QRect rect(display->mapTo(display->window(), QPoint(0, 0)), display->size());
      const QImage want = display->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
      const QImage have = shot.copy(rect);
      int wrong = 0;
      for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
          if (have.pixel(x, y) != want.pixel(x, y)) ++wrong;
      if (wrong > 0)
        found.push_back(name + " (\"" + display->Text() + "\"): " + std::to_string(wrong) + " of " +
                        std::to_string(want.width() * want.height()) + " pixels differ");
    }
    if (stepLamps) {
      for (std::size_t i = 0; i < expected->Shape.size(); ++i) {
        const ui::LampShape* lamp = expected->Shape[i];
        const QColor have = shot.pixelColor(lamp->mapTo(lamp->window(), lamp->rect().center()));
        const QColor want = colourOf(lamp->shownColor());
        if (have != want)
          found.push_back("Shape" + std::to_string(i + 1) + ": " + have.name().toStdString() + " instead of " +
                          want.name().toStdString());
      }
    }
    return found;
  }
  std::vector<std::string> faceDifferences() {
    return differences(*mainWindow, {std::begin(kFaceDisplays), std::end(kFaceDisplays)}, true);
  }

  // True once the screen shows what is expected; `last` keeps what still differed.
  bool shownWithin(const std::function<std::vector<std::string>()>& differ, std::chrono::milliseconds deadline,
                   std::vector<std::string>& last) {
    return testsupport::waitUntil([&] { return (last = differ()).empty(); }, deadline,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  }
  // Waits until the screen shows what is expected; fails with what still differs, and keeps a
  // picture of the screen beside the test program.
  void expectOnScreen(const std::function<std::vector<std::string>()>& differ, const std::string& what) {
    std::vector<std::string> last;
    if (shownWithin(differ, kScreenDeadline, last)) return;
    std::string row = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(row.begin(), row.end(), '/', '_');
    const std::string picture = testsupport::binaryPath("screen-" + row + ".png");
    x->grab(QRect(0, 0, 1280, 1024)).save(QString::fromStdString(picture));
    ADD_FAILURE() << what << " is not on the screen (" << picture << "):\n" << ::testing::PrintToString(last)
                  << "\n" << tool->output();
  }

  QTemporaryDir tool_folder;
  std::unique_ptr<screentest::XScreen> x;
  std::unique_ptr<TFrmMain> expected;
  std::unique_ptr<testsupport::PtyPair> line;
  std::unique_ptr<screentest::ModbusPeer> peer;
  std::unique_ptr<testsupport::ChildProcess> sim;
  std::unique_ptr<testsupport::Ser2net> bridge;
  std::unique_ptr<faulttest::ToolCopy> copy;
  std::unique_ptr<testsupport::ChildProcess> tool;
  std::optional<QRect> mainWindow;
};

struct ScreenRow {
  const char* name;
  void (*run)(ScreenTest&);
};
void PrintTo(const ScreenRow& row, std::ostream* out) { *out << row.name; }

class WhatTheOperatorSees : public ScreenTest, public ::testing::WithParamInterface<ScreenRow> {};

TEST_P(WhatTheOperatorSees, OnTheScreen) { GetParam().run(*this); }

// The replies of the measurement block in the simulator's log, oldest first.
std::vector<Frame> loggedReplies(const fs::path& log) {
  std::vector<Frame> replies;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const auto tx = line.find(" TX ");
    if (tx == std::string::npos) continue;
    const Frame frame = commlink::ParseFrameText(line.substr(tx + 4));
    if (frame.size() == 5 + 2 * 53 && frame[1] == 0x03) replies.push_back(frame);
  }
  return replies;
}

// The simulator's replies on the screen, read over the port the tool is given.
void everyReplyShown(ScreenTest& t, const std::string& port, const fs::path& log) {
  t.startTool(port);
  if (::testing::Test::HasFatalFailure()) return;
  t.pressRead();
  // The live model changes its values from reply to reply: the screen must show each of several
  // replies whole, every display and lamp from the same one (the newest, or the one before it
  // when the next came in between the look and the log).
  std::set<std::string> shown;
  std::vector<std::string> last;
  const bool enough = testsupport::waitUntil(
      [&] {
        const std::vector<Frame> replies = loggedReplies(log);
        for (std::size_t back = 1; back <= 2 && back <= replies.size(); ++back) {
          const Frame& reply = replies[replies.size() - back];
          t.expectBlock(reply);
          last = t.faceDifferences();
          if (last.empty()) {
            shown.insert(commlink::FormatFrameText(reply));
            break;
          }
        }
        return shown.size() >= 4;
      },
      std::chrono::seconds(60), [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  EXPECT_TRUE(enough) << shown.size() << " replies seen on the screen; last differences: "
                      << ::testing::PrintToString(last);
}

// The simulator on a pty behind LINK, logging its exchanges to LOG, once the link is there.
void startPtySimulator(ScreenTest& t, const fs::path& link, const fs::path& log) {
  t.sim = std::make_unique<testsupport::ChildProcess>(
      testsupport::binaryPath("capctl-sim"), std::vector<std::string>{"--pty", link.string(), "--log", log.string()},
      t.folderPath());
  ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(link); })) << t.sim->output();
}

void liveFromTheSimulator(ScreenTest& t) {
  const fs::path link = t.folderPath() / "controller";
  const fs::path log = t.folderPath() / "sim.log";
  ASSERT_NO_FATAL_FAILURE(startPtySimulator(t, link, log));
  everyReplyShown(t, link.string(), log);
}

// The simulator on TCP as `form` (tcp, modbus-tcp), the tool given the port's URL in `scheme`.
void liveFromTheSimulatorOn(ScreenTest& t, const std::string& form, const std::string& scheme) {
  const fs::path log = t.folderPath() / "sim.log";
  t.sim = std::make_unique<testsupport::ChildProcess>(
      testsupport::binaryPath("capctl-sim"), std::vector<std::string>{"--" + form, "0", "--log", log.string()},
      t.folderPath());
  std::smatch port;
  const std::regex started("capctl-sim: " + form + R"( (127\.0\.0\.1:\d+),)");
  std::string out;
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::regex_search(out = t.sim->standardOutput(), port, started); }))
      << t.sim->output();
  everyReplyShown(t, scheme + port[1].str(), log);
}

void liveFromTheSimulatorOverTcp(ScreenTest& t) { liveFromTheSimulatorOn(t, "tcp", "socket://"); }
void liveFromTheSimulatorOverModbusTcp(ScreenTest& t) { liveFromTheSimulatorOn(t, "modbus-tcp", "modbus-tcp://"); }

// The simulator as a DTU that dials in to the tool's listen:// port.
void liveFromADtuDiallingIn(ScreenTest& t) {
  const fs::path log = t.folderPath() / "sim.log";
  const std::uint16_t port = testsupport::refusedPort();
  t.sim = std::make_unique<testsupport::ChildProcess>(
      testsupport::binaryPath("capctl-sim"),
      std::vector<std::string>{"--dial", "127.0.0.1:" + std::to_string(port), "--log", log.string()}, t.folderPath());
  everyReplyShown(t, "listen://:" + std::to_string(port), log);
}

// The simulator on a pty behind ser2net in Telnet mode, reached as rfc2217://.
void liveThroughSer2netRfc2217(ScreenTest& t) {
  const fs::path link = t.folderPath() / "controller";
  const fs::path log = t.folderPath() / "sim.log";
  ASSERT_NO_FATAL_FAILURE(startPtySimulator(t, link, log));
  t.bridge = std::make_unique<testsupport::Ser2net>(t.folderPath(), link, true);
  ASSERT_TRUE(t.bridge->ready()) << t.bridge->output();
  everyReplyShown(t, t.bridge->url(), log);
}

void liveFromLibmodbus(ScreenTest& t) {
  t.startLibmodbusPeer();
  if (::testing::Test::HasFatalFailure()) return;
  t.peer->setRegisters(0x100, measurementBlock(0));
  t.startTool(t.line->slavePath());
  if (::testing::Test::HasFatalFailure()) return;
  t.pressRead();
  for (int set = 0; set < 4; ++set) {
    t.peer->setRegisters(0x100, measurementBlock(set));
    t.expectBlock(testsupport::withCrc(testsupport::registerReply(1, measurementBlock(set))));
    t.expectOnScreen([&] { return t.faceDifferences(); }, "value set " + std::to_string(set));
  }
}

void firstStart(ScreenTest& t) {
  t.startLibmodbusPeer();
  if (::testing::Test::HasFatalFailure()) return;
  t.startTool(t.line->slavePath());
  if (::testing::Test::HasFatalFailure()) return;
  // Nothing read yet: the expected face is the window as it is created, 000.0 and lime.
  t.expectOnScreen([&] { return t.faceDifferences(); }, "the face of a new start");
  EXPECT_EQ(t.peer->replies(), 0);
}

void staleGrey(ScreenTest& t) {
  t.startLibmodbusPeer();
  if (::testing::Test::HasFatalFailure()) return;
  t.peer->setRegisters(0x100, measurementBlock(1));
  t.startTool(t.line->slavePath());
  if (::testing::Test::HasFatalFailure()) return;
  t.pressRead();
  t.expectBlock(testsupport::withCrc(testsupport::registerReply(1, measurementBlock(1))));
  t.expectOnScreen([&] { return t.faceDifferences(); }, "the values read");
  // Three requests without an answer: the last values and lamps stay, in grey.
  t.peer->setAnswering(false);
  t.expectStale(true);
  t.expectOnScreen([&] { return t.faceDifferences(); }, "the grey of stale values");
  // The next answer clears it, with its new values.
  t.peer->setRegisters(0x100, measurementBlock(2));
  t.peer->setAnswering(true);
  t.expectStale(false);
  t.expectBlock(testsupport::withCrc(testsupport::registerReply(1, measurementBlock(2))));
  t.expectOnScreen([&] { return t.faceDifferences(); }, "the values after the grey");
}

void engineeringBasicPage(ScreenTest& t) {
  t.startLibmodbusPeer();
  if (::testing::Test::HasFatalFailure()) return;
  t.startTool(t.line->slavePath());
  if (::testing::Test::HasFatalFailure()) return;
  ui::EngineeringWindow* engineering = ui::engineeringWindowOf(*t.expected);
  ASSERT_NE(engineering, nullptr);
  engineering->open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(engineering, 5000));
  t.clickOn(engineering->link(), *t.mainWindow);
  std::optional<QRect> window;
  ASSERT_TRUE(testsupport::waitUntil([&] { return (window = t.x->findWindow(kProgram, engineering->size())).has_value(); },
                                     std::chrono::seconds(30)));
  std::vector<std::string> names;
  for (std::uint16_t address : protocol::basicPageDisplayRegisters()) names.push_back(protocol::basicPageDisplayName(address));

  t.expected->RzBitBtn14Click();
  const auto page = [&] { return t.differences(*window, names, false); };
  // A click that came before the new window took input is given again until the page shows.
  std::vector<std::string> last;
  bool shown = false;
  for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
    t.clickOn(t.expected->RzBitBtn14, *window);
    shown = t.shownWithin(page, std::chrono::seconds(5), last);
  }
  ASSERT_TRUE(shown) << "the basic page before a read: " << ::testing::PrintToString(last);
  for (int set = 0; set < 3; ++set) {
    t.peer->setRegisters(0x130, basicPage(set));
    const int before = t.peer->replies();
    t.clickOn(t.expected->RzBitBtn38, *window);
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.peer->replies() > before; }, std::chrono::seconds(30)))
        << "the single read of the basic page never reached the controller";
    const Frame reply = testsupport::withCrc(testsupport::registerReply(1, basicPage(set)));
    protocol::applyDecodedView(*t.expected, protocol::DecodeBasicPage(reply, 0x130));
    t.expectOnScreen(page, "basic page set " + std::to_string(set));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WhatTheOperatorSees,
                         ::testing::Values(ScreenRow{"FirstStartShowsZeros", firstStart},
                                           ScreenRow{"EveryReplyOfTheSimulator", liveFromTheSimulator},
                                           ScreenRow{"EveryReplyOfTheSimulatorOverTcp", liveFromTheSimulatorOverTcp},
                                           ScreenRow{"EveryReplyOfTheSimulatorOverModbusTcp",
                                                     liveFromTheSimulatorOverModbusTcp},
                                           ScreenRow{"EveryReplyOfADtuDiallingIn", liveFromADtuDiallingIn},
                                           ScreenRow{"EveryReplyThroughSer2netRfc2217", liveThroughSer2netRfc2217},
                                           ScreenRow{"EveryReplyOfALibmodbusController", liveFromLibmodbus},
                                           ScreenRow{"StaleValuesGoGreyAndBack", staleGrey},
                                           ScreenRow{"EngineeringBasicPage", engineeringBasicPage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
