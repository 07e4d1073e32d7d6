// The frame module over any request and reply: the CRC, the reply length and the verdict
// never read past the bytes they are given, and agree with each other.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "link/rtu_frame.h"

namespace rtu = commlink::rtu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  // Exactly sized copies, so that AddressSanitizer sees any read past their ends.
  const std::vector<std::uint8_t> request = input.bytes(input.byte() % 16);
  const std::vector<std::uint8_t> reply = input.rest();

  const bool holds = rtu::crcHolds(reply);
  if (reply.size() >= 3 && holds != (rtu::crc16(std::span(reply).first(reply.size() - 2)) ==
                                     (reply[reply.size() - 2] | reply[reply.size() - 1] << 8)))
    std::abort();
  if (!reply.empty() && !rtu::crcHolds(rtu::withCrc(reply))) std::abort();

  const std::optional<std::size_t> length = rtu::expectedReplyLength(request, reply);
  if (length && *length < 5) std::abort();
  // Whole is whole by length and CRC, and the bytes so far never tell less once more came.
  const bool complete = rtu::replyComplete(request, reply);
  if (complete && (!length || *length != reply.size() || !holds)) std::abort();
  for (std::size_t cut = 2; cut < reply.size(); ++cut) {
    const auto soFar = rtu::expectedReplyLength(request, std::span(reply).first(cut));
    if (soFar && soFar != length) std::abort();
  }

  const rtu::ReplyCheck check = rtu::checkReply(request, reply);
  if (check.verdict == rtu::Verdict::Ok && (!holds || reply[0] != request[0] || reply[1] != request[1])) std::abort();
  if (check.verdict == rtu::Verdict::Exception && (!holds || reply.size() < 3 || reply[2] != check.exceptionCode))
    std::abort();
  (void)rtu::verdictName(check.verdict);
  (void)rtu::exceptionName(check.exceptionCode);

  if (reply.size() >= 4) {
    (void)rtu::registerWord(reply, reply.size() - 2);
    (void)rtu::signedPairHighWordFirst(reply, reply.size() - 4);
  }
  const std::int32_t baud =
      request.size() >= 4 ? static_cast<std::int32_t>(std::uint32_t{request[0]} << 24 | std::uint32_t{request[1]} << 16 |
                                                      std::uint32_t{request[2]} << 8 | request[3])
                          : 9600;
  (void)rtu::characterTime(baud, reply.size() % 2);
  (void)rtu::interFrameGap(baud, reply.size() % 2);
  (void)rtu::wireTime(reply.size(), baud, reply.size() % 2);
  return 0;
}
