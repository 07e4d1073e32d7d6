// An rfc2217:// line over any bytes a server sends once the port is set: Telnet commands,
// subnegotiations and doubled 0xFF come apart without reading past anything, the line ends
// when the server does, and what reaches the reader is never more than came.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "link/network_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  // The server agrees to the option and confirms the rate and parity at once, so that the
  // line opens without a wait.
  const std::uint8_t agreed[] = {255, 253, 44,  255, 250, 44,  101, 0, 0, 0x25, 0x80, 255,
                                 240, 255, 250, 44,  103, 1,   255, 240};
  if (::write(ends[1], agreed, sizeof agreed) != static_cast<ssize_t>(sizeof agreed)) std::abort();
  commlink::ConnectError why;
  auto line = commlink::comPortLine(commlink::socketLine(ends[0], "fuzz"), {"fuzz", 1, commlink::NetworkForm::Rfc2217},
                                    9600, platform::Parity::None, std::chrono::milliseconds(1000), why);
  if (!line) std::abort();
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::write(ends[1], data + sent, size - sent);
    if (n <= 0) std::abort();
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);

  std::size_t received = 0;
  std::uint8_t buffer[97];
  for (;;) {
    const commlink::Line::Wait wait = line->waitReadable(5000);
    if (wait == commlink::Line::Wait::Gone) break;
    if (wait != commlink::Line::Wait::Readable) std::abort();
    const int n = line->read(buffer, sizeof buffer);
    if (n < 0 && n != commlink::Line::Gone) std::abort();
    if (n > 0) received += static_cast<std::size_t>(n);
  }
  if (received > size) std::abort();
  line->close();
  ::close(ends[1]);
  return 0;
}
