// Bad settings files: the tool starts whatever default.ini holds, says what is wrong in the
// texts the operator knows, never hangs, and a save from the port dialog keeps every other
// line of the file byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "tests/support/files.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/uFrmSet.h"

namespace fs = std::filesystem;
using testsupport::readBytes;

namespace {

// Aborts the whole run if the test has not finished in time: a hang must not pass as a wait.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "the tool hung on a bad settings file\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// What a row's file holds, made in the test's folder with a pty at hand for the port.
struct Place {
  fs::path folder;
  std::string pty;
};

struct BadSettingsCase {
  const char* name;
  // The bytes of default.ini; none for no file at all.
  std::function<std::optional<std::string>(const Place&)> content;
  // The box the tool opens with, if any.
  std::optional<std::string> box;
  // COMMSTATE afterwards, with PTY for the pty's path.
  std::string commState;
  // The window opens the port it reads. Not where that is COM1: /dev/ttyS0 may be a test
  // machine's console, and opening it would change the console's line settings.
  bool startWindow = true;
};
void PrintTo(const BadSettingsCase& c, std::ostream* out) { *out << c.name; }

std::string commset(const std::string& port, const std::string& rest = "") {
  return "; settings\r\n[COMMSET]\r\nCOMMPORT=" + port + "\r\n" + rest + "[Auto]\r\nblank=1\r\n";
}

std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

const std::string kClosed = " 通讯口尚未打开！ ";
const std::string kFailed = "串口打开失败！";

std::string opened(const std::string& baud, const std::string& parity) {
  return "串口打开,PTY," + baud + "," + parity + " ";
}

// The lines of the file that are not COMMSET's three keys (nor its header), as bytes.
std::vector<std::string> otherLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(begin, end - begin);
    std::string head = line.substr(0, line.find('='));
    if (head != "COMMPORT" && head != "COMMBAUD" && head != "COMMPARITY" && line.rfind("[COMMSET]", 0) != 0)
      lines.push_back(line);
    begin = end;
  }
  return lines;
}

// The boxes' first lines: "串口打开失败！" comes with a second line that says why.
std::vector<std::string> firstLines(const std::vector<std::string>& texts) {
  std::vector<std::string> first;
  for (const std::string& text : texts) first.push_back(text.substr(0, text.find('\n')));
  return first;
}

class BadSettingsTest : public uitest::WindowTest, public ::testing::WithParamInterface<BadSettingsCase> {};

TEST_P(BadSettingsTest, TheToolStartsSaysWhatIsWrongAndASaveKeepsEveryOtherLine) {
  const BadSettingsCase& c = GetParam();
  Watchdog watchdog(std::chrono::seconds(120));
  testsupport::PtyPair line;
  const Place place{folder.path().toStdString(), line.slavePath()};
  const std::optional<std::string> content = c.content(place);
  if (content) testsupport::writeBytes(settingsPath(), *content);

  std::string commState = c.commState;
  if (const std::size_t at = commState.find("PTY"); at != std::string::npos) commState.replace(at, 3, line.slavePath());

  std::unique_ptr<TFrmMain> window;
  if (c.startWindow) {
    window = std::make_unique<TFrmMain>();
    window->show();
    if (c.box) {
      EXPECT_EQ(firstLines(recorder.texts()), std::vector<std::string>{*c.box});
    } else {
      EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
    }
    EXPECT_EQ(window->COMMSTATE->text().toStdString(), commState);
    EXPECT_EQ(window->cid->count(), 254);
    recorder.boxes.clear();
  }

  // The operator opens the port dialog and presses OK without touching anything.
  const std::string before = content.value_or("");
  bool failed = false;
  uitest::whenModal<TFrmSet>([](TFrmSet* dialog) { dialog->RzBitBtn2->click(); }, &failed);
  if (window) {
    window->RzBitBtn3Click();
  } else {
    auto* dialog = new TFrmSet;
    dialog->exec();
  }
  EXPECT_FALSE(failed) << "the port dialog did not come up";
  EXPECT_TRUE(recorder.boxes.empty() || firstLines(recorder.texts()) == std::vector<std::string>{kFailed})
      << ::testing::PrintToString(recorder.texts());
  const std::string after = readBytes(settingsPath());
  EXPECT_EQ(otherLines(after), otherLines(before));
  // The port the operator did not edit keeps its line byte for byte, whatever it holds.
  if (const std::size_t at = before.find("\nCOMMPORT="); at != std::string::npos) {
    const std::string portLine = before.substr(at, before.find('\n', at + 1) - at);
    EXPECT_NE(after.find(portLine), std::string::npos) << "the port's line changed";
  }
  EXPECT_FALSE(settings::IniFile(settingsPath()).ReadString("COMMSET", "COMMPORT", "").empty());
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsTest,
    ::testing::Values(
        BadSettingsCase{"Missing", [](const Place&) { return std::nullopt; }, std::nullopt, "", false},
        BadSettingsCase{"Empty", [](const Place&) { return std::string(); }, std::nullopt, "", false},
        BadSettingsCase{"BinaryZeros", [](const Place& p) { return std::string(4096, '\0') + commset(p.pty); },
                        std::nullopt, opened("9600", "NOPARITY")},
        BadSettingsCase{"InvalidGbk",
                        [](const Place&) {
                          return "[METERSET]\r\nCbox_109=\xB5\xE7\xFF\xC6\r\n[COMMSET]\r\nCOMMPORT=COM\x80\xFF\r\n"
                                 "COMMBAUD=9600\r\nCOMMPARITY=0\r\n; \xFE\xFF\r\n";
                        },
                        kFailed, kClosed},
        BadSettingsCase{"TenMegabytesOfGarbage", [](const Place& p) { return garbage(10 << 20, 16) + "\r\n" + commset(p.pty); },
                        std::nullopt, opened("9600", "NOPARITY")},
        BadSettingsCase{"APortNameOf5000Characters", [](const Place&) { return commset(std::string(5000, 'x')); }, kFailed,
                        kClosed},
        BadSettingsCase{"APortThatIsARegularFile",
                        [](const Place& p) {
                          std::ofstream(p.folder / "plain") << "not a port";
                          return commset((p.folder / "plain").string());
                        },
                        kFailed, kClosed},
        BadSettingsCase{"APortThatIsADirectory", [](const Place& p) { return commset(p.folder.string()); }, kFailed,
                        kClosed},
        BadSettingsCase{"APortThatIsAFifo",
                        [](const Place& p) {
                          ::mkfifo((p.folder / "fifo").c_str(), 0600);
                          return commset((p.folder / "fifo").string());
                        },
                        kFailed, kClosed},
        BadSettingsCase{"APortThatIsDevNull", [](const Place&) { return commset("/dev/null"); }, kFailed, kClosed},
        BadSettingsCase{"BaudZero", [](const Place& p) { return commset(p.pty, "COMMBAUD=0\r\n"); }, kFailed, kClosed},
        BadSettingsCase{"BaudNegative", [](const Place& p) { return commset(p.pty, "COMMBAUD=-9600\r\n"); }, kFailed,
                        kClosed},
        BadSettingsCase{"BaudBeyond32Bits", [](const Place& p) { return commset(p.pty, "COMMBAUD=4294977296\r\n"); },
                        std::nullopt, opened("9600", "NOPARITY")},
        BadSettingsCase{"BaudNotANumber", [](const Place& p) { return commset(p.pty, "COMMBAUD=fast\r\n"); }, std::nullopt,
                        opened("9600", "NOPARITY")},
        BadSettingsCase{"ParityOutOfRange", [](const Place& p) { return commset(p.pty, "COMMPARITY=7\r\n"); }, std::nullopt,
                        opened("9600", "NOPARITY")},
        BadSettingsCase{"ParityNegative", [](const Place& p) { return commset(p.pty, "COMMPARITY=-1\r\n"); }, std::nullopt,
                        opened("9600", "NOPARITY")},
        BadSettingsCase{"ParityMark", [](const Place& p) { return commset(p.pty, "COMMPARITY=3\r\n"); }, std::nullopt,
                        opened("9600", "MARKPARITY")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
