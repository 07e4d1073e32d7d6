// The serial device behind the line seam.
#include "link/serial_line.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>

namespace commlink {

namespace {

// Puts a serial device behind the Line interface. openSerialLine opens the device and passes it to
// serialLine, which wraps it in a SerialLine; the calls are then forwarded to the device, with its
// wait results and negative counts translated into Line's own. Whether the descriptor is a
// pseudo-terminal is settled once, at construction, but this flag is read at each hasWireTime
// call, so a change also reaches lines already open.
std::atomic<bool> ptysHaveWireTime{false};

// The Unix 98 pty slaves, majors 136 to 143, carry a request at once.
bool isPseudoTerminal(int fd) {
  struct stat device {};
  // A descriptor that cannot be examined, or is no character device, counts as a real line and so
  // has wire time.
  if (::fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  const unsigned int kind = major(device.st_rdev);
  return kind >= 136 && kind <= 143;
}

// The device's own results are the seam's, one for one.
Line::Wait asLineWait(platform::SerialDevice::WaitResult result) {
  using R = platform::SerialDevice::WaitResult;
  switch (result) {
    case R::Readable: return Line::Wait::Readable;
    case R::Woken: return Line::Wait::Woken;
    case R::TimedOut: return Line::Wait::TimedOut;
    case R::Gone: return Line::Wait::Gone;
    // Leaves the switch, so a value outside the enumeration ends as Failed too.
    case R::Failed: break;
  }
  return Line::Wait::Failed;
}

// Zero and positive counts pass through unchanged; a negative code other than Closed or Gone
// becomes Failed.
int asLineCount(int n) {
  if (n >= 0) return n;
  if (n == platform::SerialDevice::Closed) return Line::Closed;
  if (n == platform::SerialDevice::Gone) return Line::Gone;
  return Line::Failed;
}

class SerialLine final : public Line {
 public:
  // pty_ is worked out from device_, not from the parameter, which has been moved from by then;
  // device_ must therefore stay declared before pty_. The device must not be null.
  SerialLine(std::shared_ptr<platform::SerialDevice> device, std::string name)
      : device_(std::move(device)), name_(std::move(name)), pty_(isPseudoTerminal(device_->fd())) {}
  ~SerialLine() override { device_->close(); }

  void close() override { device_->close(); }
  bool isOpen() const override { return device_->isOpen(); }
  bool purge(bool input, bool output) override { return device_->purge(input, output); }
  int bytesWaiting() const override { return asLineCount(device_->bytesWaiting()); }
  int read(std::uint8_t* buffer, int max) override { return asLineCount(device_->read(buffer, max)); }
  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    return device_->writeAll(data, size, deadline);
  }
  Wait waitReadable(int timeoutMs) override { return asLineWait(device_->waitReadable(timeoutMs)); }
  int pollFd() const override { return device_->fd(); }
  bool holdsBytesBack() const override { return true; }
  bool hasWireTime() const override { return !pty_ || ptysHaveWireTime.load(); }
  std::string describe() const override { return name_; }

 private:
  std::shared_ptr<platform::SerialDevice> device_;
  std::string name_;
  bool pty_;
};

}  // namespace

std::shared_ptr<Line> openSerialLine(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                                     platform::OpenError* error, platform::Rs485Mode rs485) {
  std::shared_ptr<platform::SerialDevice> device = platform::SerialDevice::open(portName, baud, parity, error, rs485);
  // A null device must stop here, since SerialLine's constructor dereferences it.
  if (!device) return nullptr;
  return serialLine(std::move(device), portName);
}

std::shared_ptr<Line> serialLine(std::shared_ptr<platform::SerialDevice> device, std::string name) {
  return std::make_shared<SerialLine>(std::move(device), std::move(name));
}

void setPtyHasWireTimeForTesting(bool wire) { ptysHaveWireTime = wire; }

}  // namespace commlink
