// The traffic monitor's row texts that its list and its CSV files share, the CSV's header and
// line, and the list saved as one file.
#pragma once

#include <QString>

#include <vector>

#include "link/traffic_lines.h"

namespace ui {

// hh:mm:ss.zzz, the list's time.
QString trafficTimeOfDay(const commlink::TrafficRow& row);
// The measured response time to a tenth of a millisecond; empty for a row without one.
QString trafficResponseText(const commlink::TrafficRow& row);

// The file's header and one line of it: UTF-8, comma-separated, date and time with milliseconds.
QString trafficCsvHeader();
QString trafficCsvLine(const commlink::TrafficRow& row);

// Writes the rows under the header; false with "PATH：reason" when it cannot, the file as it was.
bool saveTrafficCsv(const QString& path, const std::vector<commlink::TrafficRow>& rows, QString* error = nullptr);

}  // namespace ui
