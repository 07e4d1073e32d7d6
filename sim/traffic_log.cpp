// Writing the traffic log.
#include "sim/traffic_log.h"

#include <chrono>
#include <ctime>

#include "link/frame_text.h"

namespace sim {

// Appends one stamped line per event to a file and flushes it. Until open has succeeded write does
// nothing, so callers need not ask whether logging is on.
TrafficLog::~TrafficLog() {
  if (file_) std::fclose(file_);
}

bool TrafficLog::open(const std::string& path) {
  // Mode "a" keeps the lines of earlier runs; "e" closes the descriptor on exec.
  file_ = std::fopen(path.c_str(), "ae");
  return file_ != nullptr;
}

void TrafficLog::write(const char* direction, const std::vector<std::uint8_t>& bytes,
                       const std::string& note) {
  if (!file_) return;
  using namespace std::chrono;
  // One clock reading serves both parts of the stamp, so the milliseconds belong to the second
  // printed before them.
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = commlink::FormatFrameText(bytes);
  std::fprintf(file_, "%s.%03d %s %s%s%s%s\n", stamp, static_cast<int>(ms), direction,
               text.c_str(), note.empty() ? "" : (text.empty() ? "(" : " ("), note.c_str(),
               note.empty() ? "" : ")");
  std::fflush(file_);
}

}  // namespace sim
