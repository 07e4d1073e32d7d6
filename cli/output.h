// Printing readings, writes and failures as text, CSV or JSON lines.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "cli/readings.h"

namespace cli {

using TimePoint = std::chrono::system_clock::time_point;

// ISO-8601 local time with its UTC offset, to the second: 2026-01-31T14:05:09+08:00.
std::string isoTimestamp(TimePoint time);

class Printer {
 public:
  // `watching`: failures in the text format go to `out` beside the readings, with their
  // time, so that a log shows the gap; otherwise, and always for CSV and JSON, to `err`.
  Printer(Format format, std::ostream& out, std::ostream& err, bool watching);

  void reading(TimePoint time, int address, const Reading& reading);
  void written(TimePoint time, int address, const std::string& write, const std::string& requests);
  void failure(TimePoint time, int address, const std::string& what, const std::string& problem);

 private:
  Format format_;
  std::ostream& out_;
  std::ostream& err_;
  bool watching_;
  bool csvHeaderDone_ = false;
};

// A JSON string literal (UTF-8 passed through, controls escaped); a CSV field (quoted when
// it holds a comma, a quote or a line break).
std::string jsonString(const std::string& text);
std::string csvField(const std::string& text);

}  // namespace cli
