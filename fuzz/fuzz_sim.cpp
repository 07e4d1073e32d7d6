// The simulator's framer and request handler over any bytes in any chunks at any pace: no
// crash, frames never beyond the RTU limit, and every reply a well-formed frame from us.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "link/rtu_frame.h"
#include "sim/controller_model.h"
#include "sim/modbus_slave.h"
#include "sim/rtu_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sim::ControllerModel model(7, false);
  fuzzing::Input input(data, size);
  const std::uint8_t own = static_cast<std::uint8_t>(1 + input.byte() % 254);
  const bool parity = input.byte() & 1;
  const int bauds[] = {600, 1200, 9600, 19200, 38400, 115200};
  const auto gap = commlink::rtu::interFrameGap(bauds[input.byte() % 6], parity);
  sim::RtuFramer framer(gap);
  sim::Clock::time_point now{};

  auto answer = [&](const sim::ReceivedFrame& frame) {
    if (frame.bytes.size() > sim::kMaxFrameBytes) std::abort();
    const sim::SlaveAnswer answer = sim::answerRequest(frame.bytes, own, model.state());
    if (answer.silent()) return;
    const auto& reply = answer.reply;
    if (reply.size() < 5 || reply.size() > sim::kMaxFrameBytes || reply[0] != own || !commlink::rtu::crcHolds(reply))
      std::abort();
    if ((reply[1] & 0x7F) != frame.bytes[1]) std::abort();
    if (reply[1] & 0x80 && reply.size() != 5) std::abort();
  };

  while (!input.empty()) {
    const std::uint8_t head = input.byte();
    // Up to 63 bytes at once, then a pause shorter or longer than the gap.
    const std::vector<std::uint8_t> chunk = input.bytes(head & 0x3F);
    framer.receive(chunk.data(), chunk.size(), now);
    now += head & 0x40 ? gap + std::chrono::microseconds(head & 0x80 ? 1 : 100) : gap / 2;
    if (const auto deadline = framer.deadline(); deadline && *deadline > now + gap) std::abort();
    if (auto frame = framer.takeFrame(now)) answer(*frame);
  }
  now += gap;
  if (auto frame = framer.takeFrame(now)) answer(*frame);
  if (framer.deadline()) std::abort();
  return 0;
}
