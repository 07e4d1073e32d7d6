// Printing readings, writes and failures as text, CSV or JSON lines.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "cli/readings.h"

namespace cli {

using TimePoint = std::chrono::system_clock::time_point;

// Local time in a strftime format.
std::string localTimeText(TimePoint time, const char* format);
// ISO-8601 local time with its UTC offset, to the second: 2026-01-31T14:05:09+08:00.
std::string isoTimestamp(TimePoint time);

class Printer {
 public:
  // Once: a failure goes to `err`. Watch: in the text format a failure goes to `out` beside
  // the readings, with its time, so that a log shows the gap; with CSV and JSON to `err`,
  // with its time. Serve: readings are not printed, failures go to `err` with their time.
  enum class Mode { Once, Watch, Serve };
  Printer(Format format, std::ostream& out, std::ostream& err, Mode mode);

  void reading(TimePoint time, int address, const Reading& reading);
  void written(TimePoint time, int address, const std::string& write, const std::string& requests);
  void failure(TimePoint time, int address, const std::string& what, const std::string& problem);
  // A failure that is no one address's: the port.
  void failure(TimePoint time, const std::string& problem);

 private:
  void failureLine(TimePoint time, const std::string& line);

  Format format_;
  std::ostream& out_;
  std::ostream& err_;
  Mode mode_;
  bool csvHeaderDone_ = false;
};

// A JSON string literal (UTF-8 passed through, controls escaped); a CSV field (quoted when
// it holds a comma, a quote or a line break).
std::string jsonString(const std::string& text);
std::string csvField(const std::string& text);

}  // namespace cli
