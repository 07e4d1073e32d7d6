// Response-time percentiles, the suggested time-out and the histogram.
#include "protocol/response_stats.h"

#include <algorithm>
#include <cmath>

namespace protocol {

void ResponseStats::add(double ms) {
  times_.push_back(ms);
  if (keep_ > 0 && times_.size() > keep_) times_.pop_front();
  sortedValid_ = false;
}

void ResponseStats::clear() {
  times_.clear();
  sorted_.clear();
  sortedValid_ = true;
}

const std::vector<double>& ResponseStats::sorted() const {
  if (!sortedValid_) {
    sorted_.assign(times_.begin(), times_.end());
    std::sort(sorted_.begin(), sorted_.end());
    sortedValid_ = true;
  }
  return sorted_;
}

double ResponseStats::percentile(double p) const {
  const std::vector<double>& s = sorted();
  if (s.empty()) return 0;
  // p × n before the division keeps whole ranks whole: 99 % of 100 is rank 99, not 100.
  const double rank = std::ceil(p * static_cast<double>(s.size()) / 100.0);
  const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(s.size())));
  return s[index - 1];
}

double ResponseStats::suggestedTimeoutMs(double replyWireMs) const {
  return std::max(3 * percentile(99), 3 * replyWireMs);
}

namespace {

// The smallest of 1, 2, 5 × 10^k that is at least `raw`.
double roundWidth(double raw) {
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double step : {1.0, 2.0, 5.0, 10.0})
    if (step * decade >= raw * (1 - 1e-9)) return step * decade;
  return 10 * decade;
}

}  // namespace

ResponseStats::Histogram ResponseStats::histogram(std::size_t maxBins) const {
  const std::vector<double>& s = sorted();
  Histogram h;
  if (s.empty() || maxBins == 0) return h;
  const double low = s.front();
  const double high = s.back();
  // One value alone still gets a bar of a sensible width rather than one of zero.
  double width = roundWidth(high > low ? (high - low) / static_cast<double>(maxBins)
                                       : std::max(std::abs(high) / 100.0, 0.01));
  std::size_t bins = 0;
  for (;;) {
    h.startMs = std::floor(low / width) * width;
    bins = static_cast<std::size_t>(std::floor((high - h.startMs) / width)) + 1;
    if (bins <= maxBins) break;
    // A start rounded down can need one bin more than the range: the next round width.
    width = roundWidth(width * 1.5);
  }
  h.binMs = width;
  h.counts.assign(bins, 0);
  for (const double t : s) {
    const auto bin = static_cast<std::size_t>(std::max(0.0, std::floor((t - h.startMs) / width)));
    ++h.counts[std::min(bin, bins - 1)];
  }
  return h;
}

}  // namespace protocol
