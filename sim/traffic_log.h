// The traffic log: every request and reply in hex with a millisecond timestamp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

// One line per event: "2026-01-31 14:05:09.123 RX 01 03 01 00 00 35 84 21", with a note in
// parentheses where the line needs one. Each line is flushed, so a reader tailing the file
// sees a request's line before its reply leaves.
class TrafficLog {
 public:
  TrafficLog() = default;
  ~TrafficLog();
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;

  // Appends to the file, creating it; false with errno set when it cannot be opened.
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  void write(const char* direction, const std::vector<std::uint8_t>& bytes,
             const std::string& note = {});

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace sim
