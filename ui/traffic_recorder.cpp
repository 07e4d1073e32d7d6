// The traffic monitor's running record, one CSV line per row as it is decided.
#include "ui/traffic_recorder.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>

#include "ui/message_box.h"
#include "ui/traffic_csv.h"

namespace ui {

bool TrafficRecorder::start(const QString& directory, QString* error) {
  stop();
  const QString stem =
      QStringLiteral("monitor-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // Two starts within one second get a file each.
  auto file = std::make_unique<platform::LineFile>();
  for (int n = 0;; ++n) {
    const QString name =
        QDir(directory).filePath(stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".csv"));
    if (file->create(name.toStdString())) break;
    const int why = errno;
    if (why != EEXIST || n >= 100) {
      if (error) *error = writeFailureText(name, why);
      return false;
    }
  }
  if (!file->append(trafficCsvHeader().toStdString() + "\n")) {
    const int why = errno;
    if (error) *error = writeFailureText(QString::fromStdString(file->path()), why);
    file->remove();
    return false;
  }
  file_ = std::move(file);
  return true;
}

void TrafficRecorder::stop() { file_.reset(); }

QString TrafficRecorder::path() const { return file_ ? QString::fromStdString(file_->path()) : QString(); }

bool TrafficRecorder::append(const std::vector<commlink::TrafficRow>& rows, QString* error) {
  if (!file_) return true;
  for (const commlink::TrafficRow& row : rows) {
    if (!file_->append(trafficCsvLine(row).toStdString() + "\n")) {
      // The file keeps every whole line before the one refused.
      const int why = errno;
      if (error) *error = writeFailureText(QString::fromStdString(file_->path()), why);
      stop();
      return false;
    }
  }
  return true;
}

}  // namespace ui
