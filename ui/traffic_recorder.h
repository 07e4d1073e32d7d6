// The traffic monitor's running record (记录到文件): every decided row into a CSV file of its
// own as it comes, one flushed line each.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "link/traffic_lines.h"
#include "platform/file_save.h"

namespace ui {

class TrafficRecorder {
 public:
  // Begins monitor-YYYYMMDD-HHMMSS.csv in `directory` with the header, ending a record in
  // progress first. A file that cannot be begun is not left behind; false with "PATH：reason".
  bool start(const QString& directory, QString* error = nullptr);
  void stop();
  bool recording() const { return file_ != nullptr; }
  QString path() const;

  // One flushed line per row, so that a crash loses nothing already shown. A line the disk
  // refuses ends the record with its last whole line: false with the reason, not recording.
  bool append(const std::vector<commlink::TrafficRow>& rows, QString* error = nullptr);

 private:
  std::unique_ptr<platform::LineFile> file_;
};

}  // namespace ui
