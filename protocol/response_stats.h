// Response times gathered over a line's life: their count and percentiles, in bounded memory.
#pragma once

#include <cstdint>
#include <map>

namespace protocol {

// Keeps each time to four significant digits from 10 ms up (0.1 ms at 100 ms) and to 0.01 ms
// below, so that a week of polling once a second costs a few hundred counters rather than
// every sample, and a percentile is off by at most half a unit of its last digit.
class ResponseStats {
 public:
  // A time in milliseconds; one below 0.01 ms (or negative) is taken as 0.
  void add(double ms);
  std::uint64_t count() const { return count_; }
  // The nearest-rank percentile, p in 0..100 (0 gives the least, 100 the largest); 0 without
  // any time.
  double percentile(double p) const;
  void clear();

 private:
  // A time's bucket: its four significant digits and its decade.
  static std::int64_t bucketOf(double ms);
  static double valueOf(std::int64_t bucket);

  std::map<std::int64_t, std::uint64_t> buckets_;
  std::uint64_t count_ = 0;
};

}  // namespace protocol
