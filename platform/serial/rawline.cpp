#include "rawline.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "retry.h"

namespace {
int IoctlRetry(int fd, unsigned long request, termios2* arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}
}  // namespace

int SetRawLine(int fd, uint32_t rate, LineRate& applied) {
  termios2 t{};
  if (IoctlRetry(fd, TCGETS2, &t) != 0) return errno;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG |
                 IEXTEN | NOFLSH | TOSTOP);
  // HUPCL off: DTR and RTS are held low for as long as the port is open, so a
  // hang-up at close would have nothing to drop; with it off, the end of a capture
  // changes no line at all, and the setting (which stays with the device) does not
  // surprise the next program either.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  if (IoctlRetry(fd, TCSETS2, &t) != 0) return errno;
  termios2 set{};
  if (IoctlRetry(fd, TCGETS2, &set) != 0) return errno;
  applied = {set.c_ispeed, set.c_ospeed};
  return 0;
}
