// The trend's memory of the last hour and its CSV text.
#include "protocol/trend_history.h"

#include <cmath>
#include <ctime>

#include "protocol/text_format.h"

namespace protocol {

void TrendHistory::add(std::chrono::steady_clock::time_point arrived, std::chrono::system_clock::time_point at,
                       const protocol::CyclicSample& sample) {
  points_.push_back({arrived, at, sample});
  while (!points_.empty() && points_.front().arrived < arrived - kSpan) points_.pop_front();
}

std::string localTimeText(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string TrendHistory::csv() const {
  std::string out = "time,UA_V,UB_V,UC_V,IA_A,IB_A,IC_A,COSA,COSB,COSC,steps\n";
  // The columns in the order of the header, each with the index into the sample and its
  // decimals: voltages and currents in tenths, power factors in thousandths.
  static const int columns[9][2] = {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {0, 3}, {1, 3}, {2, 3}};
  for (const Point& point : points_) {
    out += localTimeText(point.at);
    for (const auto& [index, decimals] : columns) {
      const double scaled = point.sample.values[static_cast<std::size_t>(index)] * std::pow(10.0, decimals);
      out += "," + protocol::fixedPoint(std::llround(scaled), decimals);
    }
    out += "," + std::to_string(point.sample.stepsSwitchedIn) + "\n";
  }
  return out;
}

}  // namespace protocol
