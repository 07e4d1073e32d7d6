// The serial device line, over the platform's serial device.
#include <algorithm>

#include "sim/sim_line.h"

namespace sim {

namespace {

class SerialLine : public SimLine {
 public:
  SerialLine(std::shared_ptr<platform::SerialDevice> device, std::string name)
      : device_(std::move(device)), name_(std::move(name)) {}

  ~SerialLine() override { device_->close(); }

  int pollFd() const override { return device_->fd(); }

  long readSome(std::uint8_t* buffer, std::size_t max) override {
    const int n = device_->read(buffer, static_cast<int>(std::min<std::size_t>(max, 4096)));
    if (n == platform::SerialDevice::Gone) return kLineGone;
    return n < 0 ? kLineFailed : n;
  }

  bool writeAll(const std::uint8_t* data, std::size_t size) override {
    return device_->writeAll(data, size) == size;
  }

  std::string describe() const override { return name_; }

 private:
  std::shared_ptr<platform::SerialDevice> device_;
  std::string name_;
};

const char* openErrorText(platform::OpenError::Kind kind) {
  using K = platform::OpenError::Kind;
  switch (kind) {
    case K::NotFound: return "no such device";
    case K::Busy: return "in use by another program";
    case K::NotATerminal: return "not a serial device";
    case K::SettingsRefused: return "the device refused the line settings";
    case K::Other: break;
  }
  return "cannot open it";
}

}  // namespace

std::unique_ptr<SimLine> openSerialLine(const std::string& device, platform::BaudRate baud,
                                        platform::Parity parity, LineError& error) {
  platform::OpenError why;
  auto opened = platform::SerialDevice::open(device, baud, parity, &why);
  if (!opened) {
    error.message = device + ": " + openErrorText(why.kind) +
                    (why.detail.empty() ? "" : " (" + why.detail + ")");
    return nullptr;
  }
  return std::make_unique<SerialLine>(std::move(opened), device);
}

}  // namespace sim
