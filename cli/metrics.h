// The Prometheus exposition of the latest readings, and the HTTP server that answers scrapes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/bus.h"
#include "cli/readings.h"

namespace cli {

// What the reading loop last learned of each address. The loop writes, scrapes read; each
// call takes the lock for itself only, so a scrape never waits for the port.
class MetricsStore {
 public:
  // Before the first reading: every address appears, down, with zero counters.
  void addAddress(int address);
  // One request sent and how it ended.
  void countTry(int address, Failure failure);
  // The outcome of one reading: its values, or none (a failed reading drops its values, so
  // that nothing stale is shown as current).
  void setReading(int address, ReadingKind kind, const std::optional<Reading>& reading, double unixTime);
  // The address answered every reading of the latest round.
  void setUp(int address, bool up);

  // The text exposition format, version 0.0.4.
  std::string exposition() const;

 private:
  struct AddressState {
    bool up = false;
    std::optional<Reading> measure, energy;
    std::uint64_t requests = 0;
    std::map<Failure, std::uint64_t> errors;
    std::optional<double> lastReading;
  };
  mutable std::mutex mutex_;
  std::map<int, AddressState> addresses_;
};

// GET and HEAD /metrics on a host and port, served by one thread of its own that polls every
// connection: a request's head must be whole within 5 s of being due, a kept-alive connection
// serves 100 requests and idles 5 s at most, and beyond 256 connections the one nearest its
// deadline makes room, so that no number of slow clients keeps a scrape waiting. Other
// methods answer 405, other paths 404.
class MetricsServer {
 public:
  explicit MetricsServer(const MetricsStore& store);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds and starts serving; port 0 takes a free one. False, with the reason, when the
  // address cannot be bound.
  bool start(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace cli
