// Response times of one line: their percentiles, a histogram, and the response time-out they
// suggest. Plain C++, shared by the traffic monitor and whoever else reports response times.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace protocol {

class ResponseStats {
 public:
  // Keeps the newest `keep` times, so that a monitor left open for weeks neither grows without
  // end nor answers for a line as it was long ago; 0 keeps every time.
  explicit ResponseStats(std::size_t keep = 0) : keep_(keep) {}

  void add(double ms);
  std::size_t count() const { return times_.size(); }
  // The nearest-rank percentile, p in percent (50, 95, 99): the smallest time that at least
  // p % of the times kept do not exceed; 0 while there is none.
  double percentile(double p) const;
  void clear();

  // The response time-out this line's answers suggest: three times p99, and never less than
  // three times the reply's own time on the wire, which no line can beat. Without any time
  // kept, three times the wire time alone.
  double suggestedTimeoutMs(double replyWireMs) const;

  // The times kept in `counts.size()` bins of `binMs` each from `startMs`, the bin width a
  // round number (1, 2 or 5 times a power of ten) so that at most `maxBins` bins cover them.
  // Empty while there is no time.
  struct Histogram {
    double startMs = 0;
    double binMs = 0;
    std::vector<std::size_t> counts;
  };
  Histogram histogram(std::size_t maxBins) const;

 private:
  const std::vector<double>& sorted() const;

  std::size_t keep_;
  std::deque<double> times_;  // oldest first
  // The same times in order, sorted once for any number of percentiles between two adds.
  mutable std::vector<double> sorted_;
  mutable bool sortedValid_ = true;
};

}  // namespace protocol
