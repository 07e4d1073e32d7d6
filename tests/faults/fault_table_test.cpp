// The end-to-end fault table: the real main window, with real message boxes, polls the
// simulator through each of its faults. Each row says what the operator sees (the boxes'
// exact texts, the indicator, the status pane), that polling goes on, that at most one box is
// open, that no thread spins, and that the displays recover once the line is good again.
//
// A phase runs for a fixed time on the window's own loop. A box that comes up runs a loop of
// its own inside it, as for the operator; a timer closes it when the phase ends, as the
// operator would press 确定.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "link/port_recovery.h"
#include "protocol/requests.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/wait_until.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// ---- threads' CPU time --------------------------------------------------------------------

// Each thread of this process and the CPU time it has used, in clock ticks.
std::map<int, long> threadTicks() {
  std::map<int, long> ticks;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return ticks;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 0; fields >> field; ++i) {
      if (i == 11) utime = std::stol(field);
      if (i == 12) {
        stime = std::stol(field);
        break;
      }
    }
    ticks[std::atoi(entry->d_name)] = utime + stime;
  }
  ::closedir(tasks);
  return ticks;
}

// The busiest thread's share of one core between two snapshots.
double busiestShare(const std::map<int, long>& before, const std::map<int, long>& after, std::chrono::milliseconds wall) {
  double busiest = 0;
  for (const auto& [thread, ticks] : after) {
    const auto was = before.find(thread);
    const long used = ticks - (was == before.end() ? 0 : was->second);
    busiest = std::max(busiest, static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                                    (static_cast<double>(wall.count()) / 1000.0));
  }
  return busiest;
}

// ---- what the operator sees ---------------------------------------------------------------

// Watches the screen while a phase runs: the message boxes and their texts, the indicator.
class Operator : public QObject {
 public:
  explicit Operator(TFrmMain& window) : window_(window) {
    window.Commstat->installEventFilter(this);
    connect(&look_, &QTimer::timeout, this, [this] { look(); });
    look_.start(10);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_.Commstat && event->type() == QEvent::EnabledChange)
      (window_.Commstat->isEnabled() ? greens : reds)++;
    return false;
  }

  // Every box on the screen, with the texts it has shown.
  void look() {
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (!box || !box->isVisible()) continue;
      ++open;
      boxes.insert(box);
      texts.insert(box->text().toStdString());
      if (closing) box->button(QMessageBox::Ok)->click();
    }
    mostOpen = std::max(mostOpen, open);
  }

  // Runs the window's loop for `length`, then presses 确定 on every box until none is left.
  void runPhase(std::chrono::milliseconds length) {
    closing = false;
    bool ended = false;
    QTimer::singleShot(length, this, [&] {
      ended = true;
      closing = true;
      look();
    });
    QEventLoop loop;
    QTimer end;
    connect(&end, &QTimer::timeout, &loop, [&] {
      if (ended) loop.quit();
    });
    end.start(5);
    loop.exec();
    look();
  }

  void forget() {
    boxes.clear();
    texts.clear();
    mostOpen = 0;
    greens = reds = 0;
  }

  std::set<QMessageBox*> boxes;
  std::set<std::string> texts;
  int mostOpen = 0;
  int greens = 0;
  int reds = 0;
  bool closing = false;

 private:
  TFrmMain& window_;
  QTimer look_;
};

// ---- the rows -------------------------------------------------------------------------------

enum class Line {
  Simulator,        // the simulator with the row's flags
  KilledMidReply,   // the same, killed as its first reply is on its way
  GarbageBetween,   // a scripted controller that writes garbage between its good replies
};

struct FaultRow {
  const char* name;
  Line line;
  std::vector<std::string> flags;
  // Every box text the operator may see, as patterns; none for no box at all.
  std::vector<std::string> texts;
  bool answered;       // replies come in: the indicator turns green again
  bool valuesShown;    // the displays show the controller's values during the fault
  bool textsChange = false;  // the one box's text is replaced as further errors come
  bool boxMayStayAway = false;  // the texts may come, depending on when replies meet ticks
};
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

const char* const kDisplays[9] = {"labCOSA", "labCOSB", "labCOSC", "labUA", "labUB",
                                  "labUC",   "labIA",   "labIB",   "labIC"};
// The frozen model, as the simulator's README gives it.
const std::map<std::string, std::string> kModel{
    {"labCOSA", "0.971"}, {"labCOSB", "0.949"}, {"labCOSC", "0.985"}, {"labUA", "230.4"}, {"labUB", "229.8"},
    {"labUC", "231.1"},   {"labIA", "107.3"},   {"labIB", "116.9"},   {"labIC", "101.9"}};

std::size_t linesWith(const fs::path& log, const std::string& text) {
  std::ifstream in(log);
  std::string line;
  std::size_t count = 0;
  while (std::getline(in, line))
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

// A good measurement block from address 1 for the scripted controller.
testsupport::Frame goodBlock() {
  std::vector<std::uint16_t> registers(53, 0);
  const std::uint16_t shown[9] = {971, 949, 985, 2304, 2298, 2311, 1073, 1169, 1019};
  std::copy(std::begin(shown), std::end(shown), registers.begin());
  return testsupport::registerReply(1, registers);
}

class FaultTable : public uitest::WindowTest, public ::testing::WithParamInterface<FaultRow> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    protocol::MeterID = 0;
    // Real boxes: their loops, their text changes, their count on the screen.
    recorderPresenter_ = ui::setMessageBoxPresenter(nullptr);
  }
  void TearDown() override {
    ui::setMessageBoxPresenter(recorderPresenter_);
    WindowTest::TearDown();
  }

  std::unique_ptr<testsupport::ChildProcess> startSimulator(const std::string& name, std::vector<std::string> flags,
                                                            fs::path& link, fs::path& log) {
    link = folder.filePath(QString::fromStdString(name)).toStdString();
    log = folder.filePath(QString::fromStdString(name + ".log")).toStdString();
    std::vector<std::string> args{"--pty", link.string(), "--log", log.string(), "--baud", "9600"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto sim = std::make_unique<testsupport::ChildProcess>(testsupport::binaryPath("capctl-sim"), args,
                                                           folder.path().toStdString());
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(link) || !sim->running(); })) << sim->output();
    return sim;
  }

  std::map<std::string, std::string> displayTexts(const TFrmMain& window) const {
    std::map<std::string, std::string> texts;
    for (const char* name : kDisplays) texts[name] = window.display(name)->Text();
    return texts;
  }

  ui::MessageBoxPresenter* recorderPresenter_ = nullptr;
};

TEST_P(FaultTable, TheOperatorSeesTheFaultPollingGoesOnAndTheDisplaysRecover) {
  const FaultRow& row = GetParam();
  fs::path faultyLink, faultyLog, goodLink, goodLog;
  std::unique_ptr<testsupport::ChildProcess> faulty;
  std::unique_ptr<testsupport::PtyPair> scriptedLine;
  std::unique_ptr<testsupport::ScriptedController> scripted;
  std::string port;
  if (row.line == Line::GarbageBetween) {
    scriptedLine = std::make_unique<testsupport::PtyPair>();
    scripted = std::make_unique<testsupport::ScriptedController>(*scriptedLine);
    scripted->answer({0x01, 0x03, 0x01, 0x00, 0x00, 0x35}, {{goodBlock()}});
    port = scriptedLine->slavePath();
  } else {
    faulty = startSimulator("faulty", row.flags, faultyLink, faultyLog);
    ASSERT_TRUE(faulty->running()) << faulty->output();
    port = faultyLink.string();
  }
  auto good = startSimulator("good", {"--frozen"}, goodLink, goodLog);
  ASSERT_TRUE(good->running()) << good->output();
  storePort(port);
  settings::IniFile(settingsPath()).WriteString("Auto", "blank", "1");

  TFrmMain window;
  window.show();
  ASSERT_EQ(window.COMMSTATE->text().toStdString(), "串口打开," + port + ",9600,NOPARITY ");
  Operator watcher(window);
  int ticks = 0;
  QObject::connect(window.Timer1, &QTimer::timeout, [&] { ++ticks; });
  // Garbage between two ticks: after the reply has been drained (a byte per 5 ms, over half a
  // second for the block), well before the next request.
  bool garbageOn = true;
  if (scriptedLine) {
    QObject::connect(window.Timer1, &QTimer::timeout, [&] {
      QTimer::singleShot(800, Qt::PreciseTimer, &window, [&] {
        if (garbageOn) scriptedLine->write({0x55, 0xAA, 0x00, 0xFF, 0x13});
      });
    });
  }
  // The simulator killed as the first reply is on its way: its first piece is out.
  QTimer killer;
  if (row.line == Line::KilledMidReply) {
    QObject::connect(&killer, &QTimer::timeout, [&] {
      if (linesWith(faultyLog, " TX ") > 0) {
        killer.stop();
        QTimer::singleShot(150, [&] {
          faulty->signal(SIGKILL);
          // A killed simulator cannot remove its link. Left behind, it would point at a pty
          // number that the kernel hands to the next pty of any test running beside this one,
          // and the tool's recovery would open that line.
          fs::remove(faultyLink);
        });
      }
    });
    killer.start(5);
  }

  window.BitBtn1->click();
  ASSERT_EQ(window.BitBtn1->text(), "停止");
  const auto cpuBefore = threadTicks();
  const auto wallBefore = std::chrono::steady_clock::now();
  watcher.runPhase(4500ms);
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallBefore);
  const double busiest = busiestShare(cpuBefore, threadTicks(), wall);
  garbageOn = false;

  // What the operator saw during the fault.
  for (const std::string& text : watcher.texts) {
    bool expected = false;
    for (const std::string& pattern : row.texts) expected = expected || std::regex_match(text, std::regex(pattern));
    EXPECT_TRUE(expected) << "a box read " << text;
  }
  if (!row.boxMayStayAway) {
    EXPECT_EQ(watcher.texts.empty(), row.texts.empty()) << ::testing::PrintToString(watcher.texts);
  }
  EXPECT_LE(watcher.mostOpen, 1) << "boxes open at once";
  EXPECT_LE(watcher.boxes.size(), 1u) << "a box was opened while one was up: it should only change its text";
  if (row.textsChange) {
    EXPECT_GE(watcher.texts.size(), 2u) << "the box's text followed the errors";
  }
  EXPECT_GT(watcher.reds, 0) << "a request turns the indicator red";
  EXPECT_EQ(watcher.greens > 0, row.answered) << "the indicator turns green when a reply is processed";
  if (row.valuesShown) {
    EXPECT_EQ(displayTexts(window), kModel);
  } else {
    EXPECT_EQ(window.labUA->Text(), "000.0");
  }
  // The port state, and beside it the count of cycles that got no reply at all: a reply that
  // fails its checks is an answer, which its box tells about.
  const std::string pane = window.COMMSTATE->text().toStdString();
  // A killed simulator takes its pty with it: the port has gone, and the pane says so.
  const std::string open =
      row.line == Line::KilledMidReply ? commlink::lostPortText(port) : "串口打开," + port + ",9600,NOPARITY ";
  ASSERT_EQ(pane.rfind(open, 0), 0u) << pane;
  const std::string missed = pane.substr(open.size());
  EXPECT_TRUE(missed.empty() || std::regex_match(missed, std::regex(" 无应答 [0-9]+"))) << pane;
  if (!row.answered) {
    EXPECT_FALSE(missed.empty()) << "cycles without a reply are counted";
  }
  // Polling went on: a request every second.
  EXPECT_GE(ticks, 3);
  if (faulty && row.line == Line::Simulator) {
    EXPECT_GE(linesWith(faultyLog, " RX "), 3u);
  }
  if (scripted) {
    EXPECT_GE(scripted->requestCount(), 3u);
  }
  EXPECT_LT(busiest, 0.3) << "a thread spins";
  EXPECT_EQ(window.BitBtn1->text(), "停止");

  // The line is good again: the operator chooses the good port; the displays recover.
  watcher.forget();
  if (row.line != Line::GarbageBetween) {
    storePort(goodLink.string());
    window.OpenCommPort();
    EXPECT_EQ(window.COMMSTATE->text().toStdString(), "串口打开," + goodLink.string() + ",9600,NOPARITY ");
  }
  watcher.runPhase(3000ms);
  EXPECT_EQ(displayTexts(window), kModel);
  EXPECT_GT(watcher.greens, 0);
  EXPECT_TRUE(watcher.texts.empty()) << ::testing::PrintToString(watcher.texts);
  // Red from each request until its reply has been drained, half a second for the block.
  EXPECT_TRUE(uitest::waitUntil([&] { return window.Commstat->shownGlyph() == 0; }));

  window.BitBtn1->click();
  EXPECT_EQ(window.BitBtn1->text(), "读取");
  EXPECT_TRUE(good->running()) << good->output();
}

const std::string kCrc = "01 03 校验码错误！";
const std::string kException = "03 83 通讯错误！";
// A piece of a reply cut by the silence: it starts with a data byte where the address stands,
// or is a single byte.
const std::string kPiece = "01 [0-9A-F]{2} 通讯错误！";
const std::string kByte = "[0-9A-F]{2}通讯错误！";

std::vector<FaultRow> rows() {
  std::vector<FaultRow> all{
      {"ReplyDropped", Line::Simulator, {"--frozen", "--drop", "1"}, {}, false, false},
      {"CrcFlipped", Line::Simulator, {"--frozen", "--flip-crc", "1"}, {kCrc}, true, false},
      {"OtherAddress", Line::Simulator, {"--frozen", "--wrong-address", "1"}, {"01 02 通讯错误！"}, true, false},
      // Each reply comes after the next request has left and is taken as its answer. The drain
      // takes over half a second for the block, so a late reply that meets a tick is cut by
      // the request: then the operator sees its pieces.
      {"DelayedPastTheNextTick", Line::Simulator, {"--frozen", "--delay", "1200"}, {kCrc, kPiece, kByte}, true, true, false,
       true},
      // Live values: each reply cut differently, as on the line that flooded the screen.
      {"SplitInBursts", Line::Simulator, {"--seed", "5", "--burst", "80"}, {kCrc, kPiece, kByte}, true, false, true},
      {"KilledMidReply", Line::KilledMidReply, {"--frozen", "--burst", "100"}, {kCrc, kPiece, kByte}, true, false},
      {"GarbageBetweenReplies", Line::GarbageBetween, {}, {"01 55 通讯错误！"}, true, true},
  };
  const std::pair<const char*, const char*> codes[] = {
      {"01", "IllegalFunction"}, {"02", "IllegalDataAddress"}, {"03", "IllegalDataValue"},
      {"04", "ServerDeviceFailure"}, {"05", "Acknowledge"}, {"06", "ServerDeviceBusy"},
      {"08", "MemoryParityError"}, {"10", "GatewayPathUnavailable"}, {"11", "GatewayTargetFailedToRespond"}};
  static std::vector<std::string> names;
  names.reserve(std::size(codes));
  for (const auto& [code, name] : codes) {
    names.push_back(std::string("Exception") + name);
    all.push_back({names.back().c_str(), Line::Simulator, {"--frozen", "--exception", "1", "--exception-code", code},
                   {kException}, true, false});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
