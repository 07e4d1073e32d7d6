// A controller that nobody here wrote: libmodbus's own RTU server (modbus_receive and
// modbus_reply) on the controller's end of a pty, with holding registers the test sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace screentest {

class ModbusPeer {
 public:
  // Serves `address` on the pty master `fd`, which stays the caller's.
  ModbusPeer(int fd, int address);
  ~ModbusPeer();
  ModbusPeer(const ModbusPeer&) = delete;
  ModbusPeer& operator=(const ModbusPeer&) = delete;

  bool started() const { return context_ != nullptr; }
  // Holding registers from `first` on, as the next replies give them.
  void setRegisters(std::uint16_t first, const std::vector<std::uint16_t>& values);
  std::vector<std::uint16_t> registers(std::uint16_t first, std::size_t count) const;
  // A silent peer still takes in requests, and answers none of them.
  void setAnswering(bool answering) { answering_ = answering; }
  int replies() const { return replies_; }

 private:
  void serve();

  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  mutable std::mutex mutex_;
  std::atomic<bool> answering_{true};
  std::atomic<bool> stop_{false};
  std::atomic<int> replies_{0};
  std::thread thread_;
};

}  // namespace screentest
