// termios2 with BOTHER, so that a baud rate outside the B-constants is set exactly.
#include "platform/termios_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::termios_linux {

namespace {

struct StandardRate {
  BaudRate baud;
  unsigned code;
};

// Standard rates keep their B-constant so that stty and other tools show them plainly.
constexpr StandardRate kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A rate missing from the table, such as 250000, yields BOTHER, which makes the kernel take the
// number from c_ispeed and c_ospeed instead of a code.
unsigned speedCode(BaudRate baud) {
  for (const StandardRate& rate : kStandardRates)
    if (rate.baud == baud) return rate.code;
  return BOTHER;
}

// A value outside the enumeration falls through to 0, the same as None; applyLineSettings refuses
// such a value before it gets here.
unsigned parityFlags(Parity parity) {
  switch (parity) {
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    case Parity::Mark: return PARENB | CMSPAR | PARODD;  // stick parity: PARODD selects mark
    case Parity::Space: return PARENB | CMSPAR;
    case Parity::None: break;
  }
  return 0;
}

// Raw: no line editing, no translation, no flow control. INPCK and PARMRK stay clear so
// that a byte with a parity error is delivered as it came, without a marker.
void compose(struct termios2& tio, BaudRate baud, Parity parity) {
  tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                   IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                   ECHOKE | IEXTEN);
  // The old fields must be cleared first, because the new values are ORed in: a leftover CSTOPB
  // would keep two stop bits, and a leftover rate code would mix with the new one. Without CRTSCTS
  // the driver leaves RTS to SerialDevice, which may steer an RS-485 adapter with it.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | parityFlags(parity);
  const unsigned code = speedCode(baud);
  // The input rate has its own code field, IBSHIFT bits above the output one; both get the same
  // code, so both directions run at one rate.
  tio.c_cflag |= code | (code << IBSHIFT);
  tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(baud);
  // With both at 0 a read returns at once, with 0 when nothing is queued. SerialDevice::read
  // counts on this and asks poll whether that 0 means a hang-up.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

LineSettings describe(const struct termios2& tio) {
  LineSettings settings;
  settings.baud = static_cast<BaudRate>(tio.c_ospeed);
  switch (tio.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
  }
  // PARENB decides first: without it, PARODD and CMSPAR have no effect and the parity is None.
  if (!(tio.c_cflag & PARENB))
    settings.parity = Parity::None;
  else if (tio.c_cflag & CMSPAR)
    settings.parity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
  else
    settings.parity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  settings.hardwareFlow = tio.c_cflag & CRTSCTS;
  settings.softwareFlow = tio.c_iflag & (IXON | IXOFF);
  settings.parityCheck = tio.c_iflag & INPCK;
  settings.markParityErrors = tio.c_iflag & PARMRK;
  settings.canonical = tio.c_lflag & ICANON;
  settings.echo = tio.c_lflag & ECHO;
  settings.outputProcessing = tio.c_oflag & OPOST;
  settings.receiverOn = tio.c_cflag & CREAD;
  settings.ignoreModemLines = tio.c_cflag & CLOCAL;
  return settings;
}

}  // namespace

// Returns 0 or a positive errno value, which SerialDevice::open puts into its OpenError.
int applyLineSettings(int fd, BaudRate baud, Parity parity) {
  if (baud <= 0 || !parityFromNumber(static_cast<int>(parity))) return EINVAL;
  struct termios2 tio {};
  // Reading the current settings first keeps what compose does not touch, such as the other
  // control characters.
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  compose(tio, baud, parity);
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

// Needs no port: every flag starts set, so one that compose failed to clear would show in the
// result.
LineSettings requestedLineSettings(BaudRate baud, Parity parity) {
  struct termios2 tio {};
  tio.c_iflag = ~0u;
  tio.c_oflag = ~0u;
  tio.c_lflag = ~0u;
  tio.c_cflag = ~0u;
  compose(tio, baud, parity);
  return describe(tio);
}

// On failure settings is left as it was and errno tells why.
bool readLineSettings(int fd, LineSettings& settings) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  settings = describe(tio);
  return true;
}

}  // namespace platform::termios_linux
