// Response times in buckets of four significant digits.
#include "protocol/response_stats.h"

#include <algorithm>
#include <cmath>

namespace protocol {

namespace {

// Times below this share one bucket: a pseudo-terminal's answers come within microseconds.
constexpr double kSmallest = 0.01;
constexpr int kDigits = 4;

}  // namespace

std::int64_t ResponseStats::bucketOf(double ms) {
  if (!(ms >= kSmallest)) return 0;  // NaN and everything below the smallest
  const int decade = static_cast<int>(std::floor(std::log10(ms / kSmallest)));
  const double unit = kSmallest * std::pow(10.0, std::max(0, decade - (kDigits - 1)));
  const auto digits = static_cast<std::int64_t>(std::llround(ms / unit));
  // The decade first, so that the buckets sort as the times do; within the first kDigits
  // decades the unit is the smallest and the digits alone order them.
  const std::int64_t scale = std::max(0, decade - (kDigits - 1));
  return scale * 100000 + digits;
}

double ResponseStats::valueOf(std::int64_t bucket) {
  const std::int64_t scale = bucket / 100000;
  const std::int64_t digits = bucket % 100000;
  return static_cast<double>(digits) * kSmallest * std::pow(10.0, static_cast<double>(scale));
}

void ResponseStats::add(double ms) {
  ++buckets_[bucketOf(ms)];
  ++count_;
}

double ResponseStats::percentile(double p) const {
  if (count_ == 0) return 0;
  const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(count_));
  const auto wanted = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(rank));
  std::uint64_t seen = 0;
  for (const auto& [bucket, n] : buckets_) {
    seen += n;
    if (seen >= wanted) return valueOf(bucket);
  }
  return valueOf(buckets_.rbegin()->first);
}

void ResponseStats::clear() {
  buckets_.clear();
  count_ = 0;
}

}  // namespace protocol
