// The USB latency note: the adapter's timer against the inter-frame silence at the baud rate.
#include "link/usb_latency_note.h"

#include <cstdio>

#include "link/network_line.h"
#include "link/rtu_frame.h"
#include "platform/serial_device.h"
#include "platform/usb_latency.h"

namespace commlink {

std::string usbLatencyNote(const std::string& portName, platform::BaudRate baud, platform::Parity parity,
                           const std::string& sysfsRoot) {
  if (baud <= 0 || isNetworkPortName(portName)) return {};
  const auto latency = platform::usbLatencyTimer(platform::SerialDevice::devicePath(portName), sysfsRoot);
  if (!latency) return {};
  const auto gap = rtu::interFrameGap(baud, platform::hasParityBit(parity));
  // The adapter sends what it holds when its timer runs out: a timer longer than the gap puts
  // pauses into a reply that look like its end, and makes every exchange that much slower.
  if (std::chrono::milliseconds(latency->timerMs) <= gap) return {};
  // Tenths of a millisecond in whole numbers: the window's locale may write a decimal comma.
  const long long tenths = (gap.count() + 50) / 100;
  char line[160];
  std::snprintf(line, sizeof line, "USB 适配器延迟 %d ms，大于 %d 波特下的帧间隔 %lld.%lld ms，应答会被拖慢或拆成几段",
                latency->timerMs, static_cast<int>(baud), tenths / 10, tenths % 10);
  return std::string(line) + "\n改为 1 ms（以 root 执行）：echo 1 > /sys/bus/usb-serial/devices/" + latency->tty +
         "/latency_timer";
}

}  // namespace commlink
