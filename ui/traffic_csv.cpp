// The traffic monitor's row texts, its CSV line and the list saved whole.
#include "ui/traffic_csv.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>

#include "platform/file_save.h"
#include "ui/message_box.h"

namespace ui {

namespace {

using commlink::TrafficRow;

// Formats traffic rows for the list and the CSV, and saves a list as one file. trafficCsvLine
// gathers six texts, in part from the helpers the list uses, and passes each through csvField.
// saveTrafficCsv builds the header and all lines in memory before its single call to write them.
// The times are in local time.
QDateTime wallClock(const TrafficRow& row) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(row.wallClock.time_since_epoch()).count());
}

// Quotes a field only when a comma, a quote or a line feed in it would break the line; quotes
// inside are doubled, so that 1,"2" becomes "1,""2""".
QString csvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString trafficTimeOfDay(const TrafficRow& row) { return wallClock(row).toString(QStringLiteral("hh:mm:ss.zzz")); }

QString trafficResponseText(const TrafficRow& row) {
  return row.responseMs ? QString::number(*row.responseMs, 'f', 1) : QString();
}

QString trafficCsvHeader() { return QStringLiteral("time,direction,hex,length,response_ms,verdict"); }

// The fields stand in the order of trafficCsvHeader's names; a column added here needs its name
// there.
QString trafficCsvLine(const TrafficRow& row) {
  const QStringList fields = {wallClock(row).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                              QString::fromStdString(commlink::directionText(row.direction)),
                              QString::fromStdString(commlink::frameHexText(row)),
                              QString::number(commlink::frameLength(row)),
                              trafficResponseText(row),
                              QString::fromStdString(commlink::verdictText(row))};
  QStringList quoted;
  for (const QString& field : fields) quoted.append(csvField(field));
  return quoted.join(QLatin1Char(','));
}

bool saveTrafficCsv(const QString& path, const std::vector<TrafficRow>& rows, QString* error) {
  QByteArray text = trafficCsvHeader().toUtf8() + '\n';
  for (const TrafficRow& row : rows) text += trafficCsvLine(row).toUtf8() + '\n';
  const std::string why = platform::saveFileWhole(path.toStdString(), text.toStdString());
  // An empty reason means the file was written.
  if (why.empty()) return true;
  if (error) *error = writeFailureText(path, why);
  return false;
}

}  // namespace ui
