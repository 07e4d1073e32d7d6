// Every save onto a full disk, a small tmpfs of the test's own: the failure said in Chinese
// with the path, nothing half written left, and a recording that the disk stops says so.
#include <sys/mount.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/support/files.h"
#include "tests/ui/ui_test_support.h"
#include "ui/traffic_model.h"
#include "ui/traffic_monitor.h"
#include "ui/trend_page.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A tmpfs of 256 KiB mounted on a fresh folder for the test's life; not there when this user
// may not mount.
class SmallDisk {
 public:
  // If the folder or the mount fails, mounted_ stays false. A test must ask mounted() before
  // filling, or fill() would write to the ordinary file system.
  SmallDisk() {
    if (!folder_.isValid()) return;
    mounted_ = ::mount("tmpfs", folder_.path().toLocal8Bit().constData(), "tmpfs", 0, "size=256k,mode=0777") == 0;
  }
  ~SmallDisk() {
    // This body runs before folder_ is destroyed, so the tmpfs is gone before QTemporaryDir
    // removes the folder. MNT_DETACH lets the unmount succeed even while a file on it is still
    // open.
    if (mounted_) ::umount2(folder_.path().toLocal8Bit().constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  QString path(const QString& name = QString()) const { return name.isEmpty() ? folder_.path() : folder_.filePath(name); }

  // Writes a filler file until the disk refuses a byte more.
  void fill() {
    std::ofstream filler(path(QStringLiteral("filler")).toStdString(), std::ios::binary);
    const std::string block(4096, 'x');
    // The flush after each block matters: without it the stream could hold the bytes in its buffer
    // and report success on a disk that has already refused them.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    // The refused block left the stream in a failed state, in which each put would fail at once
    // without trying the disk.
    filler.clear();
    // A last page partly free takes single bytes.
    while (filler.put('x') && filler.flush()) {
    }
  }

  // The names in the folder, the filler left out.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(path().toStdString()))
      if (entry.path().filename() != "filler") all.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to compare equal with a
    // case's list.
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  QTemporaryDir folder_;
  bool mounted_ = false;
};

// Reads two registers from 0x0100 of unit 1. The reply below carries 4 data bytes, the values 10
// and 20, and withCrc completes both frames.
const std::vector<std::uint8_t> kRequest = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x02});
const std::vector<std::uint8_t> kReply = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x14});

// One request and its answer into the model, `at` after the start.
void exchange(ui::TrafficModel& model, std::chrono::milliseconds at) {
  // Set once, at the first call, and shared by later ones, so offsets from separate calls lie on
  // one time line: 0ms and 1000ms are exactly a second apart.
  static const auto start = std::chrono::steady_clock::now();
  commlink::TrafficRecord tx, rx;
  tx.direction = commlink::TrafficRecord::Direction::Tx;
  tx.at = start + at;
  tx.wallClock = std::chrono::system_clock::now();
  tx.bytes = kRequest;
  tx.baud = 9600;
  // The copy carries over the baud rate and wall clock; the direction, time and bytes are then
  // replaced. The reply comes 40 ms after its request.
  rx = tx;
  rx.direction = commlink::TrafficRecord::Direction::Rx;
  rx.at = tx.at + 40ms;
  rx.bytes = kReply;
  model.ingest({tx, rx}, rx.at);
}

struct FullDiskCase {
  const char* name;
  // Saves onto the full disk; returns the message the operator is given.
  std::function<std::string(SmallDisk&)> save;
  // What the message says, the disk's folder as "DIR".
  std::string message;
  // The files the disk holds afterwards (the filler aside).
  std::vector<std::string> left;
};

std::string withDir(std::string text, const SmallDisk& disk) {
  // Replaces each "DIR" until none is left, so "DIR/saved.csv：磁盘已满" becomes the mounted folder's
  // path followed by the rest unchanged.
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, disk.path().toStdString());
  return text;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, TheSaveSaysSoAndLeavesNothingHalfWritten) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "this user cannot mount a tmpfs";
  const std::string message = GetParam().save(disk);
  std::string expected = withDir(GetParam().message, disk);
  // A trailing '*' asks for a match of the beginning only, for messages holding a file name the
  // case cannot know beforehand. rfind from position 0 returns 0 just when the message starts with
  // the expected text.
  if (!expected.empty() && expected.back() == '*') {
    expected.pop_back();
    EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  EXPECT_EQ(disk.names(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FullDisk,
    ::testing::Values(
        FullDiskCase{"MonitorCsv",
                     [](SmallDisk& disk) {
                       ui::TrafficModel model;
                       // Gives the model a request and a reply to save; they go in before the disk
                       // is filled.
                       exchange(model, 0ms);
                       disk.fill();
                       QString error;
                       EXPECT_FALSE(model.saveCsv(disk.path(QStringLiteral("saved.csv")), &error));
                       return error.toStdString();
                     },
                     "DIR/saved.csv：磁盘已满", {}},
        FullDiskCase{"MonitorCsvOverAnEarlierFileKeepsIt",
                     [](SmallDisk& disk) {
                       // Has to be written before fill(), since afterwards the disk has no room
                       // for it. The read further down shows that the failed save left the old
                       // bytes alone.
                       testsupport::writeBytes(disk.path(QStringLiteral("saved.csv")).toStdString(), "earlier\n");
                       ui::TrafficModel model;
                       exchange(model, 0ms);
                       disk.fill();
                       QString error;
                       EXPECT_FALSE(model.saveCsv(disk.path(QStringLiteral("saved.csv")), &error));
                       EXPECT_EQ(testsupport::readBytes(disk.path(QStringLiteral("saved.csv")).toStdString()), "earlier\n");
                       return error.toStdString();
                     },
                     "DIR/saved.csv：磁盘已满", {"saved.csv"}},
        FullDiskCase{"RecordingThatCannotBegin",
                     [](SmallDisk& disk) {
                       ui::TrafficModel model;
                       disk.fill();
                       QString error;
                       // Takes the folder and not a file name. The model picks a name beginning
                       // with "monitor-", hence the '*' in the expected message.
                       EXPECT_FALSE(model.startRecording(disk.path(), &error));
                       EXPECT_FALSE(model.recording());
                       return error.toStdString();
                     },
                     "DIR/monitor-*", {}},
        FullDiskCase{"TrendCsv",
                     [](SmallDisk& disk) {
                       ui::TrendPage page(nullptr);
                       disk.fill();
                       QString error;
                       EXPECT_FALSE(page.saveCsv(disk.path(QStringLiteral("trend.csv")), &error));
                       return error.toStdString();
                     },
                     "DIR/trend.csv：磁盘已满", {}},
        FullDiskCase{"TrendPng",
                     [](SmallDisk& disk) {
                       ui::TrendPage page(nullptr);
                       // The page is never shown or laid out here, so it is given a definite size
                       // for the picture.
                       page.resize(800, 600);
                       disk.fill();
                       QString error;
                       EXPECT_FALSE(page.savePng(disk.path(QStringLiteral("trend.png")), &error));
                       return error.toStdString();
                     },
                     "DIR/trend.png：磁盘已满", {}},
        FullDiskCase{"SettingsFile",
                     [](SmallDisk& disk) {
                       const std::string ini = disk.path(QStringLiteral("default.ini")).toStdString();
                       testsupport::writeBytes(ini, "[COMMSET]\r\nCOMMPORT=COM3\r\n");
                       disk.fill();
                       // This save reports by exception and not through an error string. If
                       // nothing is thrown the message stays empty and the comparison in the test
                       // body fails.
                       std::string message;
                       try {
                         // The new value is longer than COM3, so the file would have to grow. The
                         // old bytes, CRLF line ends included, must survive the failure.
                         settings::IniFile(ini).WriteString("COMMSET", "COMMPORT", "/dev/serial/by-id/usb-FTDI");
                       } catch (const settings::IniWriteError& e) {
                         message = e.what();
                       }
                       EXPECT_EQ(testsupport::readBytes(ini), "[COMMSET]\r\nCOMMPORT=COM3\r\n");
                       return message;
                     },
                     "无法写入 DIR/default.ini：磁盘已满", {"default.ini"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk fills while the monitor records: the file ends with its last whole line, the box
// says the recording stopped, and 记录到文件 is unticked.
TEST(FullDiskRecording, ADiskThatFillsStopsTheRecordingAndSaysSo) {
  // Declared first and so destroyed last: the monitors and the recorder are gone before the disk
  // is unmounted.
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "this user cannot mount a tmpfs";
  uitest::MessageRecorder boxes;
  // Puts the settings file on the small disk. The messages below show that the recordings are made
  // in that same folder.
  settings::setSettingsPathForTesting(disk.path(QStringLiteral("default.ini")).toStdString());
  {
    ui::TrafficMonitor monitor;
    monitor.recordBox()->setChecked(true);
    ASSERT_TRUE(monitor.model()->recording()) << ::testing::PrintToString(boxes.texts());
    // Taken while the recording runs, because the message checked after it has stopped must name
    // this file.
    const QString path = monitor.model()->recordingPath();
    exchange(*monitor.model(), 0ms);
    disk.fill();
    // One exchange may not be enough: the file's last page can still have room after fill(). The
    // loop goes on until the model stops recording, and the limit of 200 ends it if that never
    // happens. Requests are a second apart, so each 40 ms reply precedes the next request.
    for (int i = 1; i < 200 && monitor.model()->recording(); ++i) exchange(*monitor.model(), i * 1000ms);
    EXPECT_FALSE(monitor.model()->recording());
    EXPECT_FALSE(monitor.recordBox()->isChecked());
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], "记录文件写入失败：" + path.toStdString() + "：磁盘已满，记录已停止");
    const std::string recorded = testsupport::readBytes(path.toStdString());
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), '\n') << "no line cut in the middle";
    // The header is still at the start, so the failed write cost nothing already saved.
    EXPECT_EQ(recorded.rfind("time,direction,hex,length,response_ms,verdict\n", 0), 0u);
  }
  {
    // Ticked on the full disk: said at once, unticked, no empty file left.
    ui::TrafficMonitor monitor;
    // The recorder outlives both monitors and still holds the first one's box.
    boxes.boxes.clear();
    // The first recording is still on the disk, so the listing is compared with this one and not
    // with an empty list.
    const auto before = disk.names();
    monitor.recordBox()->setChecked(true);
    EXPECT_FALSE(monitor.recordBox()->isChecked());
    ASSERT_EQ(boxes.texts().size(), 1u);
    // The file name after "monitor-" is not known here, so the beginning and the reason are
    // checked separately.
    EXPECT_EQ(boxes.texts()[0].rfind("无法建立记录文件：" + disk.path().toStdString() + "/monitor-", 0), 0u) << boxes.texts()[0];
    EXPECT_NE(boxes.texts()[0].find("：磁盘已满"), std::string::npos) << boxes.texts()[0];
    EXPECT_EQ(disk.names(), before);
  }
  settings::setSettingsPathForTesting("");
}

}  // namespace
