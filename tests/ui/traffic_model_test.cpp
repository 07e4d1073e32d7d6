// The monitor's table: the CSV file read back, the ring of the newest frames with every count
// kept, pause, the failures-only view, clear, and the running record.
#include "ui/traffic_model.h"

#include <QBrush>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

#include "link/frame_text.h"
#include "link/rtu_frame.h"

namespace {

using namespace std::chrono_literals;
using commlink::TrafficRecord;
using Frame = std::vector<std::uint8_t>;
using ui::TrafficModel;

// Feeds a TrafficModel hand-made traffic records and checks its rows, counters, CSV files and
// failure filter. Most tests bypass the tap and call ingest() with a batch and a "now", both
// offsets from one base time in Records, so timeouts pass without waiting. Requests must come
// before their replies, because the model pairs them by order and time. The test of the unwatched
// model goes through the tap itself instead and needs the event loop to run.
const Frame kRequest = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x02});
const Frame kGoodReply = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x14});

// Takes its frame by value, so the shared constants stay intact. Flipping one bit of the last
// byte, which belongs to the CRC, makes the check fail while length and content stay those of a
// good reply.
Frame badCrc(Frame frame) {
  frame.back() ^= 0x01;
  return frame;
}

// Records as the tap would hand them over, at times the test chooses.
class Records {
 public:
  TrafficRecord request(std::chrono::milliseconds at, Frame bytes = kRequest) {
    TrafficRecord record = make(TrafficRecord::Direction::Tx, at, std::move(bytes));
    record.baud = 9600;
    return record;
  }
  // Set `cut` for a reply that was broken off by the next request; the model then shows it as
  // partial.
  TrafficRecord reply(std::chrono::milliseconds at, Frame bytes = kGoodReply, bool cut = false) {
    TrafficRecord record = make(TrafficRecord::Direction::Rx, at, std::move(bytes));
    record.cutByRequest = cut;
    return record;
  }
  std::chrono::steady_clock::time_point when(std::chrono::milliseconds at) const { return steady_ + at; }

 private:
  // Adds the same offset to both clocks, so the response time, taken from the steady clock, and
  // the time of day in the CSV file describe the same moment.
  TrafficRecord make(TrafficRecord::Direction direction, std::chrono::milliseconds at, Frame bytes) {
    TrafficRecord record;
    record.direction = direction;
    record.at = steady_ + at;
    record.wallClock = wall_ + at;
    record.bytes = std::move(bytes);
    return record;
  }
  std::chrono::steady_clock::time_point steady_ = std::chrono::steady_clock::now();
  // A fixed afternoon, so that the times in the file do not depend on when the test runs.
  std::chrono::system_clock::time_point wall_ =
      std::chrono::system_clock::time_point{} + std::chrono::milliseconds(QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9, 123)).toMSecsSinceEpoch());
};

// A model of its own tap, so that nothing of the process's link reaches it.
struct ModelTest : public ::testing::Test {
  // Must be declared before the model, which is constructed on it: members are built in this order
  // and destroyed in reverse, so the tap outlives the model.
  commlink::TrafficTap tap;
  TrafficModel model{tap};
  Records records;

  // One of every kind of row: a good exchange, a CRC error, an exception, a cut reply, no
  // reply, stray bytes.
  void playEveryVerdict() {
    // This batch gives ten rows. The request at 3100 ms is recorded before the cut reply at 3101
    // ms, yet that reply belongs to the request of 3000 ms; the good one at 3140 ms answers the
    // request of 3100 ms.
    model.ingest({records.request(0ms), records.reply(40ms),                                   //
                  records.request(1000ms), records.reply(1050ms, badCrc(kGoodReply)),          //
                  records.request(2000ms), records.reply(2030ms, commlink::rtu::withCrc({0x01, 0x83, 0x02})),
                  records.request(3000ms), records.request(3100ms),
                  records.reply(3101ms, {0x01, 0x03, 0x04}, true), records.reply(3140ms)},
                 records.when(3200ms));
    model.ingest({records.request(4000ms)}, records.when(4000ms));
    // An empty batch only moves the time on. 1100 ms after the request the model gives up on it
    // and adds a "no reply" row, the twelfth; the reply at 6000 ms then finds no open request and
    // becomes the thirteenth, "unsolicited".
    model.ingest({}, records.when(5100ms));
    model.ingest({records.reply(6000ms)}, records.when(6000ms));
  }
};

// Splits at every comma and knows no quoting, so it suits only files whose fields hold no commas.
// Empty pieces, such as the one after the last newline, are dropped. The open is checked with
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<QStringList> readCsv(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<QStringList> lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) lines.push_back(QString::fromUtf8(line).split(QLatin1Char(',')));
  return lines;
}

TEST_F(ModelTest, SavedCsvReadsBackAsTheRecords) {
  playEveryVerdict();
  const std::vector<ui::TrafficRow> rows = model.rows();
  ASSERT_EQ(rows.size(), 13u);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("saved.csv"));
  QString error;
  ASSERT_TRUE(model.saveCsv(path, &error)) << error.toStdString();

  const std::vector<QStringList> lines = readCsv(path);
  ASSERT_EQ(lines.size(), rows.size() + 1);
  EXPECT_EQ(lines[0].join(QLatin1Char(',')), QStringLiteral("time,direction,hex,length,response_ms,verdict"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const QStringList& fields = lines[i + 1];
    ASSERT_EQ(fields.size(), 6);
    const ui::TrafficRow& row = rows[i];
    const QDateTime time = QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // The text carries no time zone and is parsed as local time, which is also how the fixed
    // afternoon in Records was built.
    EXPECT_EQ(time.toMSecsSinceEpoch(),
              std::chrono::duration_cast<std::chrono::milliseconds>(row.wallClock.time_since_epoch()).count());
    EXPECT_EQ(fields[1].toStdString(), ui::directionText(row.direction));
    EXPECT_EQ(commlink::ParseFrameText(fields[2].toStdString()), row.bytes);
    EXPECT_EQ(fields[3].toULongLong(), row.bytes.size());
    if (row.responseMs) {
      EXPECT_NEAR(fields[4].toDouble(), *row.responseMs, 0.05);
    } else {
      EXPECT_TRUE(fields[4].isEmpty());
    }
    EXPECT_EQ(fields[5].toStdString(), ui::verdictText(row));
  }
  EXPECT_EQ(lines[6][5], QStringLiteral("exception 02 illegal data address"));
  EXPECT_EQ(lines[3][0], QStringLiteral("2026-01-31 14:05:10.123"));
}

// The name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores.
struct RingCase {
  const char* name;
  bool paused;
};

class Ring : public ModelTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(Ring, TwentyThousandFramesKeepTheNewestTenThousandRowsAndEveryCount) {
  model.setPaused(GetParam().paused);
  for (int chunk = 0; chunk < 20; ++chunk) {
    std::vector<TrafficRecord> batch;
    for (int i = 0; i < 500; ++i) {
      // Exchanges start 100 ms apart across the chunks: chunk 1 begins at 500 × 100 = 50000 ms,
      // just the "now" with which chunk 0 was taken in. Each reply comes 30 ms after its request,
      // before the next one is sent.
      const auto at = std::chrono::milliseconds((chunk * 500 + i) * 100);
      batch.push_back(records.request(at));
      batch.push_back(records.reply(at + 30ms));
    }
    model.ingest(batch, records.when(std::chrono::milliseconds((chunk + 1) * 50000)));
  }
  EXPECT_EQ(model.counters().requests, 10000u);
  EXPECT_EQ(model.counters().good, 10000u);
  EXPECT_EQ(model.counters().timed, 10000u);
  EXPECT_EQ(model.rowCount(), GetParam().paused ? 0 : TrafficModel::kRingSize) << "a pause keeps the list as it was";
  // Ends the pause in the paused case, where the rows gathered meanwhile must now appear; in the
  // other case it changes nothing.
  model.setPaused(false);
  ASSERT_EQ(model.rowCount(), TrafficModel::kRingSize);
  // Two rows to an exchange, so 10000 rows hold the last 5000 of 10000 exchanges: requests 5001 to
  // 10000, starting with a request and ending with a reply.
  EXPECT_EQ(model.row(0).request, 5001u);
  EXPECT_EQ(model.row(0).direction, ui::TrafficDirection::Tx);
  EXPECT_EQ(model.row(TrafficModel::kRingSize - 1).request, 10000u);
  EXPECT_EQ(model.row(TrafficModel::kRingSize - 1).direction, ui::TrafficDirection::Rx);
}

INSTANTIATE_TEST_SUITE_P(Monitor, Ring,
                         ::testing::Values(RingCase{"WhileShown", false}, RingCase{"WhilePaused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, FailuresOnlyShowsTheFailuresWithTheirRequestsInTheirColours) {
  playEveryVerdict();
  ui::TrafficFailureFilter filter;
  filter.setSourceModel(&model);
  EXPECT_EQ(filter.rowCount(), 13);
  filter.setFailuresOnly(true);
  std::vector<std::string> shown;
  for (int i = 0; i < filter.rowCount(); ++i) {
    const QModelIndex direction = filter.index(i, TrafficModel::DirectionColumn);
    const QModelIndex verdict = filter.index(i, TrafficModel::VerdictColumn);
    shown.push_back(direction.data().toString().toStdString() + " " + verdict.data().toString().toStdString());
    // Only the RX rows are checked for a colour, since the verdict stands there; a request's
    // verdict text is empty.
    if (direction.data().toString() == QStringLiteral("RX")) {
      EXPECT_TRUE(verdict.data(Qt::BackgroundRole).canConvert<QBrush>()) << shown.back();
    }
  }
  // The request answered after the cut one is not shown: its reply was good.
  const std::vector<std::string> expected = {"TX ", "RX CRC error", "TX ",        "RX exception 02 illegal data address",
                                             "TX ", "RX partial",   "TX ",        "RX no reply",
                                             "RX unsolicited"};
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(model.index(1, TrafficModel::VerdictColumn).data(Qt::BackgroundRole).isValid()) << "OK is not coloured";
}

TEST_F(ModelTest, ClearEmptiesListAndCountersButTheLineGoesOn) {
  model.ingest({records.request(0ms)}, records.when(0ms));
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.counters(), ui::TrafficCounters{});
  model.ingest({records.reply(40ms)}, records.when(40ms));
  // The request's row went with the clear, so the late reply stands alone in the list, though the
  // model still pairs it with that request.
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(ui::verdictText(model.row(0)), "OK") << "the request sent before the clear is still answered";
}

TEST_F(ModelTest, RecordingWritesEachRowAsItComesEvenWhilePaused) {
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(model.startRecording(dir.path(), &error)) << error.toStdString();
  const QString path = model.recordingPath();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^monitor-\\d{8}-\\d{6}\\.csv$"))
                  .match(QFileInfo(path).fileName())
                  .hasMatch())
      << path.toStdString();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
  EXPECT_EQ(readCsv(path).size(), 1u) << "the header at once";

  model.ingest({records.request(0ms), records.reply(40ms)}, records.when(40ms));
  std::vector<QStringList> lines = readCsv(path);
  // The header and two rows, read while the recording is still open; lines held back in a buffer
  // would be missing here.
  ASSERT_EQ(lines.size(), 3u) << "each line flushed as it is written";
  EXPECT_EQ(lines[2][5], QStringLiteral("OK"));

  model.setPaused(true);
  model.ingest({records.request(1000ms), records.reply(1040ms, badCrc(kGoodReply))}, records.when(1040ms));
  lines = readCsv(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4][5], QStringLiteral("CRC error"));

  ASSERT_TRUE(model.startRecording(dir.path(), &error)) << "a second start within the second gets a file of its own";
  // The second start came while the first recording was running. The first file must keep its five
  // lines, so the new recording neither overwrites it nor adds to it.
  EXPECT_NE(model.recordingPath(), path);
  model.stopRecording();
  EXPECT_FALSE(model.recording());
  EXPECT_EQ(readCsv(path).size(), 5u);
}

// Unwatched, the model runs no timer: the tap's records wait in its queue until the model is
// watched again, or until the queue is half full, or for as long as a record is written.
TEST_F(ModelTest, UnwatchedItLooksOnlyWhenTheTapFillsUpOrWhileRecording) {
  const Frame request = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x35});
  EXPECT_TRUE(model.looking());
  model.setWatched(false);
  EXPECT_FALSE(model.looking());

  tap.recordRequest(request, 9600, platform::Parity::None);
  // Runs the event loop for three refresh intervals, so a timer left running would have fired and
  // taken the record.
  QTest::qWait(3 * static_cast<int>(TrafficModel::kRefreshInterval.count()));
  EXPECT_EQ(model.rowCount(), 0) << "nothing looked";
  model.setWatched(true);
  EXPECT_EQ(model.rowCount(), 1) << "caught up at once";
  EXPECT_TRUE(model.looking());

  // A long absence: the tap wakes the model before it would drop a record.
  model.setWatched(false);
  const std::uint64_t dropped = tap.dropped();
  // The queue is empty at this point, as becoming watched took the one waiting record, so these
  // records fill it exactly to half.
  for (std::size_t i = 0; i < commlink::TrafficTap::kCapacity / 2; ++i) tap.recordRequest(request, 9600, platform::Parity::None);
  // One request is already counted from before, so a count above 1 shows that the model woke and
  // took new ones.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.counters().requests > 1; }, 10000));
  EXPECT_TRUE(tap.take().empty());
  EXPECT_EQ(tap.dropped(), dropped);
  EXPECT_FALSE(model.looking());

  // Recording, the file gets each row as it is decided, watched or not.
  QTemporaryDir dir;
  model.setWatched(true);
  ASSERT_TRUE(model.startRecording(dir.path()));
  model.setWatched(false);
  EXPECT_TRUE(model.looking());
  model.stopRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.looking(); }, 10000)) << "the next look stops the timer";
}

TEST_F(ModelTest, RecordingIntoAFolderThatIsNotThereSaysWhy) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(model.startRecording(dir.filePath(QStringLiteral("gone")), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(model.recording());
}

}  // namespace
