// The whole tool polling a controller: the real main window on a pty, its settings file, the
// watcher, the drain, the checks and the decoders, against a scripted controller and against
// the controller simulator.
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "link/rx_drain.h"
#include "protocol/requests.h"
#include "protocol/traffic_tally.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/wait_until.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"

namespace {

using testsupport::Frame;
using testsupport::ScriptedController;
using testsupport::ScriptedReply;

const Frame kCyclicRequest = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};

// What happened, in the order it happened, from the window's thread and the controller's.
class EventLog {
 public:
  void add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Position of the n-th (from 1) occurrence of the event, or -1.
  int position(const std::string& event, int occurrence = 1) const {
    const std::vector<std::string> all = events();
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
      if (all[i] == event && --occurrence == 0) return i;
    return -1;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Commstat's changes as they happen, also inside nested event loops that a poll would miss.
class CommstatWatch : public QObject {
 public:
  CommstatWatch(QWidget* commstat, EventLog& log) : commstat_(commstat), log_(log) {
    commstat->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == commstat_ && event->type() == QEvent::EnabledChange)
      log_.add(commstat_->isEnabled() ? "green" : "red");
    return false;
  }

 private:
  QWidget* commstat_;
  EventLog& log_;
};

// The 53 registers from 0x0100 with the nine quantities and the step bits set; every other
// register holds a value of its own so that a shifted decode would show.
std::vector<std::uint16_t> block(std::uint16_t cosA, std::uint16_t cosB, std::uint16_t cosC, std::uint16_t ua,
                                 std::uint16_t ub, std::uint16_t uc, std::uint16_t ia, std::uint16_t ib,
                                 std::uint16_t ic, std::uint16_t steps1to16, std::uint16_t steps17to21) {
  std::vector<std::uint16_t> registers(53);
  for (std::size_t k = 0; k < registers.size(); ++k) registers[k] = static_cast<std::uint16_t>(0x1000 + k);
  const std::uint16_t shown[9] = {cosA, cosB, cosC, ua, ub, uc, ia, ib, ic};
  std::copy(std::begin(shown), std::end(shown), registers.begin());
  registers[51] = steps1to16;
  registers[52] = steps17to21;
  return registers;
}

const char* const kDisplays[9] = {"labCOSA", "labCOSB", "labCOSC", "labUA", "labUB",
                                  "labUC",   "labIA",   "labIB",   "labIC"};

class EndToEndTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    storePort(line.slavePath());
    storeBlank();
  }

  // After a button's read of the digital outputs made during a cyclic reply: it left last,
  // after nothing but cyclic reads, and no box came.
  void expectOutputsReadAfterTheCycle(ScriptedController& controller) {
    const Frame outputsRequest = {0x01, 0x01, 0x00, 0x00, 0x00, 0x04};
    ASSERT_TRUE(uitest::waitUntil([&] { return commlink::CommLink->FLastRequest == "01 01 00 00 00 04"; }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const std::vector<Frame> requests = controller.requests();
      return !requests.empty() && requests.back() == testsupport::withCrc(outputsRequest);
    }));
    EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
    const std::vector<Frame> requests = controller.requests();
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], testsupport::withCrc(kCyclicRequest));
  }

  void storeBlank() { settings::IniFile(settingsPath()).WriteString("Auto", "blank", "1"); }

  std::map<std::string, std::string> displayTexts(const TFrmMain& window) const {
    std::map<std::string, std::string> texts;
    for (const char* name : kDisplays) texts[name] = window.display(name)->Text();
    return texts;
  }

  std::set<int> redLamps(const TFrmMain& window) const {
    std::set<int> red;
    for (int n = 1; n <= 21; ++n) {
      const std::uint32_t colour = window.Shape[n - 1]->brushColor();
      EXPECT_TRUE(colour == clRed || colour == clLime) << n;
      if (colour == clRed) red.insert(n);
    }
    return red;
  }

  long boxesWith(const std::string& text) const {
    const auto texts = recorder.texts();
    return std::count(texts.begin(), texts.end(), text);
  }

  testsupport::PtyPair line;
};

TEST_F(EndToEndTest, PollingShowsTheBlockAndABadCrcLeavesTheDisplaysAsTheyWere) {
  // Register 51 high byte 05 (steps 1, 3), low byte 81 (steps 9, 16); register 52 high byte
  // 13 (steps 17, 18, 21), its low byte ignored.
  const Frame good = testsupport::registerReply(1, block(980, 1000, 65535, 2295, 2301, 2288, 50, 123, 7, 0x0581, 0x13FF));
  const Frame other = testsupport::registerReply(1, block(500, 500, 500, 1000, 1000, 1000, 10, 10, 10, 0xFFFF, 0x1F00));
  ScriptedController controller(line);
  EventLog log;
  controller.observe([&](ScriptedController::Event event, const Frame&) {
    log.add(event == ScriptedController::Event::Request ? "request" : "reply");
  });
  controller.answer(kCyclicRequest, {{good}, {other, ScriptedReply::Fault::BadCrc}});

  TFrmMain window;
  window.show();
  ASSERT_TRUE(recorder.boxes.empty());
  ASSERT_TRUE(window.Commstat->isEnabled());
  CommstatWatch commstat(window.Commstat, log);
  QObject::connect(window.Timer1, &QTimer::timeout, [&] { log.add("tick"); });

  log.add("press");
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_EQ(window.BitBtn1->text(), "停止");
  ASSERT_EQ(window.Timer1->interval(), 1000);

  // First cycle: one interval, the request, red; the reply, green, the block on the face.
  ASSERT_TRUE(uitest::waitUntil([&] { return window.labUA->Text() == "229.5"; }, std::chrono::seconds(15)))
      << ::testing::PrintToString(log.events());
  EXPECT_LT(log.position("press"), log.position("tick"));
  EXPECT_LT(log.position("tick"), log.position("request"));
  EXPECT_LT(log.position("tick"), log.position("red"));
  EXPECT_LT(log.position("request"), log.position("reply"));
  EXPECT_LT(log.position("red"), log.position("green"));
  EXPECT_LT(log.position("reply"), log.position("green"));
  EXPECT_EQ(controller.requests().front(), testsupport::withCrc(kCyclicRequest));
  EXPECT_EQ(window.Commstat->shownGlyph(), 0);
  const std::map<std::string, std::string> shown{
      {"labCOSA", "0.980"}, {"labCOSB", "1.000"}, {"labCOSC", "65.535"}, {"labUA", "229.5"}, {"labUB", "230.1"},
      {"labUC", "228.8"},   {"labIA", "5.0"},     {"labIB", "12.3"},     {"labIC", "0.7"}};
  EXPECT_EQ(displayTexts(window), shown);
  EXPECT_EQ(redLamps(window), (std::set<int>{1, 3, 9, 16, 17, 18, 21}));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());

  // Second cycle: the reply carries other values and a wrong CRC.
  ASSERT_TRUE(uitest::waitUntil([&] { return boxesWith("01 03 校验码错误！") > 0; }, std::chrono::seconds(15)))
      << ::testing::PrintToString(log.events());
  EXPECT_EQ(recorder.texts().front(), "01 03 校验码错误！");
  EXPECT_EQ(recorder.boxes.front().owner, &window);
  EXPECT_LT(log.position("tick", 2), log.position("request", 2));
  EXPECT_LT(log.position("red", 2), log.position("green", 2));
  EXPECT_LT(log.position("reply", 2), log.position("green", 2));
  EXPECT_EQ(window.Commstat->shownGlyph(), 0);
  EXPECT_EQ(displayTexts(window), shown);
  EXPECT_EQ(redLamps(window), (std::set<int>{1, 3, 9, 16, 17, 18, 21}));

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(window.BitBtn1->text(), "读取");
  EXPECT_FALSE(window.Timer1->isActive());
}

// A reply that takes longer than the cycle's interval: each tick falls while the reply before
// it is still arriving. The tick is held until the reply is in, then sent, so every reply is
// shown whole and no box comes up.
TEST_F(EndToEndTest, TickDuringAReplyIsHeldAndSentAfterIt) {
  const Frame good = testsupport::registerReply(1, block(980, 1000, 999, 2295, 2301, 2288, 50, 123, 7, 0x0581, 0x13FF));
  ScriptedController controller(line);
  controller.answer(kCyclicRequest, {{good}});
  controller.pace(std::chrono::milliseconds(3));  // 111 bytes: a third of a second

  TFrmMain window;
  window.show();
  EventLog log;
  CommstatWatch commstat(window.Commstat, log);
  int ticksDuringAReply = 0;
  QObject::connect(window.Timer1, &QTimer::timeout, [&] { ticksDuringAReply += commlink::replyInProgress(); });

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  // An interval shorter than the reply's third of a second, through the window's own timer.
  window.Timer1->start(150);
  const auto shown = [&] {
    const std::vector<std::string> all = log.events();
    return std::count(all.begin(), all.end(), "green");
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return shown() >= 4 || !recorder.boxes.empty(); }, std::chrono::seconds(20)))
      << ::testing::PrintToString(log.events());
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);

  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_GE(ticksDuringAReply, 3);
  EXPECT_FALSE(window.COMMSTATE->text().contains(QStringLiteral("无应答"))) << "a held tick misses no answer";
  EXPECT_EQ(window.labUA->Text(), "229.5");
  EXPECT_EQ(window.labCOSC->Text(), "0.999");
  const std::vector<Frame> requests = controller.requests();
  EXPECT_GE(requests.size(), 4u);
  for (const Frame& request : requests) EXPECT_EQ(request, testsupport::withCrc(kCyclicRequest));
  // Each request but the first came after a green: after the reply before it was shown.
  const std::vector<std::string> events = log.events();
  for (std::size_t i = 1; i < events.size(); ++i)
    if (events[i] == "red") {
      EXPECT_EQ(events[i - 1], "green") << ::testing::PrintToString(events);
    }
}

// A request from a button while a reply arrives is not sent into it: the reply is shown whole,
// and the button's request leaves after it, once the line is quiet.
TEST_F(EndToEndTest, ButtonRequestDuringAReplyWaitsForIt) {
  const Frame good = testsupport::registerReply(1, block(980, 1000, 999, 2295, 2301, 2288, 50, 123, 7, 0x0581, 0x13FF));
  ScriptedController controller(line);
  controller.answer(kCyclicRequest, {{good}});
  controller.pace(std::chrono::milliseconds(3));

  TFrmMain window;
  window.show();
  // Looks in every millisecond, also from the events the drain runs, and clicks on the
  // twentieth look that finds a reply in progress: some bytes into it.
  QTimer operatorHand;
  bool clicked = false;
  int looksDuringAReply = 0;
  QObject::connect(&operatorHand, &QTimer::timeout, [&] {
    if (clicked || !commlink::replyInProgress() || ++looksDuringAReply < 20) return;
    clicked = true;
    window.RzBitBtn7->click();  // "读" of the digital outputs, on a hidden page
    QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  });
  operatorHand.start(1);

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  window.Timer1->start(100);
  ASSERT_TRUE(uitest::waitUntil([&] { return clicked && window.labUA->Text() == "229.5"; }, std::chrono::seconds(20)));
  EXPECT_FALSE(window.Timer1->isActive());
  expectOutputsReadAfterTheCycle(controller);
}

// A reply paced at the baud rate, which the drain sleeps through rather than takes byte by
// byte: the window's events still run as they come while it arrives (a 1 ms timer keeps
// firing), a button's request made meanwhile waits for the reply, and the reply is shown.
TEST_F(EndToEndTest, PacedReplyKeepsTheWindowResponsiveAndAButtonWaitsForIt) {
  const Frame good = testsupport::registerReply(1, block(980, 1000, 999, 2295, 2301, 2288, 50, 123, 7, 0x0581, 0x13FF));
  ScriptedController controller(line);
  controller.answer(kCyclicRequest, {{good}});
  controller.pace(std::chrono::microseconds(1042));  // one character at 9600 baud: 115 ms

  TFrmMain window;
  window.show();
  // Looks in every millisecond, also from the events the drain runs; counts its looks
  // during each reply, and clicks on the thirtieth of one.
  QTimer operatorHand;
  bool clicked = false;
  int looksDuringThisReply = 0;
  int mostLooksDuringAReply = 0;
  QObject::connect(&operatorHand, &QTimer::timeout, [&] {
    if (!commlink::replyInProgress()) {
      looksDuringThisReply = 0;
      return;
    }
    mostLooksDuringAReply = std::max(mostLooksDuringAReply, ++looksDuringThisReply);
    if (looksDuringThisReply < 30 || clicked) return;
    clicked = true;
    window.RzBitBtn7->click();  // "读" of the digital outputs, on a hidden page
    QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  });
  operatorHand.start(1);

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(uitest::waitUntil([&] { return clicked && window.labUA->Text() == "229.5"; }, std::chrono::seconds(20)));
  expectOutputsReadAfterTheCycle(controller);
  // A 115 ms reply: the timer ran more often than a look every DrainPause (5 ms, 23 looks)
  // would run it, with room for a busy machine that wakes the window late.
  EXPECT_GE(mostLooksDuringAReply, 30);
}

// How the simulator's line behaves, and the tool's settings for it.
struct LineCase {
  const char* name;
  std::vector<std::string> simulatorArgs;
  int baud;
  const char* blank;
  bool intervalNote = false;  // the interval is shorter than one exchange at this baud rate
  int delayMs = 0;            // the simulator's --delay: no good reply may come sooner
};
void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class ToolAgainstSimulator : public EndToEndTest, public ::testing::WithParamInterface<LineCase> {};

// The tool against the simulator: the frozen model's values on the face, as sim/README.md
// gives them: 230.4, 229.8 and 231.1 V, 107.3, 116.9 and 101.9 A, power factors 0.971, 0.949
// and 0.985, steps 1, 2, 3, 8, 9, 16, 17 and 21 switched in. Every reply arrives whole and is
// shown, also from an adapter that holds bytes back, from a controller that answers late and on
// a line too slow for a reply within the interval, so the tool reports no bad reply.
TEST_P(ToolAgainstSimulator, ShowsTheModelOnTheFace) {
  const LineCase& line = GetParam();
  const std::string link = folder.filePath(QStringLiteral("controller")).toStdString();
  const std::string log = folder.filePath(QStringLiteral("sim.log")).toStdString();
  std::vector<std::string> args{"--frozen", "--pty", link, "--log", log, "--baud", std::to_string(line.baud)};
  args.insert(args.end(), line.simulatorArgs.begin(), line.simulatorArgs.end());
  testsupport::ChildProcess simulator(testsupport::binaryPath("capctl-sim"), args, folder.path().toStdString());
  ASSERT_TRUE(simulator.started());
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(link) || !simulator.running(); }))
      << simulator.output();
  ASSERT_TRUE(simulator.running()) << simulator.output();
  storePort(link, line.baud);
  settings::IniFile(settingsPath()).WriteString("Auto", "blank", line.blank);
  // A reply later than a second is no missed one here: the traffic counts judge it so too.
  settings::IniFile(settingsPath()).WriteString("COMMSET", "TIMEOUT", "3000");

  TFrmMain window;
  window.show();
  ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  ASSERT_NE(commlink::CommHandle, nullptr);
  EventLog events;
  CommstatWatch commstat(window.Commstat, events);
  QObject::connect(window.Timer1, &QTimer::timeout, [&] { events.add("tick"); });

  events.add("press");
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  const QString note = QString::fromUtf8(protocol::IntervalShorterThanReplyNote);
  EXPECT_EQ(window.COMMSTATE->text().endsWith(note), line.intervalNote) << window.COMMSTATE->text().toStdString();
  // Three replies shown, each as its own cycle.
  const auto shown = [&] {
    const std::vector<std::string> all = events.events();
    return std::count(all.begin(), all.end(), "green");
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return shown() >= 3 || !recorder.boxes.empty(); }, std::chrono::seconds(40)))
      << ::testing::PrintToString(events.events()) << simulator.output();
  EXPECT_LT(events.position("press"), events.position("tick"));
  EXPECT_LT(events.position("tick"), events.position("red"));
  // Red as each request leaves, green as its reply is shown, and no request before that.
  std::vector<std::string> lamp = events.events();
  lamp.erase(std::remove_if(lamp.begin(), lamp.end(), [](const std::string& e) { return e != "red" && e != "green"; }),
             lamp.end());
  for (std::size_t i = 0; i < lamp.size(); ++i) EXPECT_EQ(lamp[i], i % 2 ? "green" : "red") << i;
  const std::map<std::string, std::string> model{
      {"labCOSA", "0.971"}, {"labCOSB", "0.949"}, {"labCOSC", "0.985"}, {"labUA", "230.4"}, {"labUB", "229.8"},
      {"labUC", "231.1"},   {"labIA", "107.3"},   {"labIB", "116.9"},   {"labIC", "101.9"}};
  EXPECT_EQ(displayTexts(window), model);
  EXPECT_EQ(redLamps(window), (std::set<int>{1, 2, 3, 8, 9, 16, 17, 21}));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(window.Timer1->isActive());
  EXPECT_FALSE(window.COMMSTATE->text().contains(note));
  EXPECT_TRUE(simulator.running()) << simulator.output();
  // Every reply the simulator sent was shown, but for one that may still be on its way.
  std::ifstream sent(log);
  long replies = 0;
  for (std::string entry; std::getline(sent, entry);) replies += entry.find(" TX ") != std::string::npos;
  EXPECT_GE(shown(), replies - 1);
  // A late reply is taken as the answer to the request it answers, never to the next one's,
  // which would have it come sooner than the controller's delay.
  const protocol::TrafficFigures traffic = protocol::windowTraffic().figures();
  EXPECT_GE(traffic.response.count(), 3u);
  EXPECT_GE(traffic.response.percentile(0), line.delayMs);
  EXPECT_EQ(traffic.unsolicited, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ToolAgainstSimulator,
    ::testing::Values(LineCase{"Plain", {}, 9600, "1"},
                      // A USB adapter's latency timer: each byte held back 10 ms. The drain's
                      // table has the 16 ms of the slowest adapters on its own clock; a loaded
                      // machine can delay the simulator's bytes by more than the 4 ms between
                      // 16 ms and the 20 ms of silence that end a frame.
                      LineCase{"AdapterHoldsBytesBack", {"--burst", "10", "--burst-size", "1"}, 9600, "2"},
                      LineCase{"LateBy500ms", {"--delay", "500"}, 9600, "1", false, 500},
                      // The reply's last bytes come after the next tick.
                      LineCase{"LateBy900ms", {"--delay", "900"}, 9600, "1", false, 900},
                      // Paced, the reply is still on the line when the next tick falls: the
                      // tick waits for it and for the silence after it.
                      LineCase{"LateBy900msPacedMeetsTheTick", {"--delay", "900", "--pace"}, 9600, "1", false, 900},
                      // One exchange takes 1.98 s: longer than the interval.
                      LineCase{"SlowLine600Baud", {"--pace"}, 600, "1", true},
                      LineCase{"SlowLine1200Baud", {"--pace"}, 1200, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
