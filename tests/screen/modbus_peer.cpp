// The libmodbus peer: its RTU backend on a descriptor given to it, served from a thread.
#include "tests/screen/modbus_peer.h"

#include <modbus/modbus.h>

#include <cerrno>

namespace screentest {

namespace {
// Holding registers 0 .. 0x1FF: the measurement block and every page of the tool's.
constexpr int kRegisters = 0x200;
}  // namespace

ModbusPeer::ModbusPeer(int fd, int address) {
  // The device name is never opened: the pty master is handed over as the line instead.
  modbus_t* context = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  mapping_ = modbus_mapping_new(0, 0, kRegisters, 0);
  if (!context || !mapping_ || modbus_set_slave(context, address) != 0 || modbus_set_socket(context, fd) != 0) {
    if (context) modbus_free(context);
    return;
  }
  // modbus_receive returns now and then, so that the thread sees its stop.
  modbus_set_indication_timeout(context, 0, 100000);
  context_ = context;
  thread_ = std::thread([this] { serve(); });
}

ModbusPeer::~ModbusPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (context_) {
    // The descriptor is the caller's: libmodbus must not close it.
    modbus_set_socket(context_, -1);
    modbus_free(context_);
  }
  if (mapping_) modbus_mapping_free(mapping_);
}

void ModbusPeer::setRegisters(std::uint16_t first, const std::vector<std::uint16_t>& values) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < values.size() && first + i < kRegisters; ++i) mapping_->tab_registers[first + i] = values[i];
}

std::vector<std::uint16_t> ModbusPeer::registers(std::uint16_t first, std::size_t count) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> values;
  for (std::size_t i = 0; i < count && first + i < kRegisters; ++i) values.push_back(mapping_->tab_registers[first + i]);
  return values;
}

void ModbusPeer::serve() {
  std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    const int length = modbus_receive(context_, request);
    if (length <= 0) continue;  // a time-out, a frame for another address, or a bad one
    if (!answering_) continue;
    std::lock_guard lock(mutex_);
    if (modbus_reply(context_, request, length, mapping_) > 0) ++replies_;
  }
}

}  // namespace screentest
