#include "serialline.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rawline.h"

namespace {
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

SerialLine::SerialLine(const std::string& path, uint32_t baud) : path_(path) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) throw LineError(Failure("cannot open " + path));
  terminal_ = isatty(fd_);
  if (!terminal_) return;  // a pipe or a file takes the bytes as they are
  LineRate applied;
  if (const int err = SetRawLine(fd_, baud, applied); err != 0) {
    errno = err;
    std::string message = Failure("cannot set " + path + " raw at " + std::to_string(baud) + " baud");
    close(fd_);
    throw LineError(message);
  }
  const uint32_t rate = applied.out;
  if (rate != baud)
    std::fprintf(stderr, "datalogger-device: %s runs at %u baud, not %u; pacing keeps to %u\n", path.c_str(), rate,
                 baud, baud);
}

SerialLine::~SerialLine() {
  if (fd_ >= 0) close(fd_);
}

size_t SerialLine::WriteSome(const uint8_t* data, size_t size) {
  ssize_t n = write(fd_, data, size);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  throw LineError(Failure("writing to " + path_ + " failed"));
}

bool SerialLine::WaitForRoom(int timeoutMs) {
  pollfd p{fd_, POLLOUT, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) throw LineError(path_ + ": the line is gone");
  return (p.revents & POLLOUT) != 0;
}

void SerialLine::DiscardInput() {
  // Reading a pipe or a file would take back the device's own bytes.
  if (!terminal_) return;
  uint8_t buffer[4096];
  while (read(fd_, buffer, sizeof buffer) > 0) {
  }
}

bool SerialLine::Drained() {
  // Waits until the driver has put the last byte on the wire; a signal ends
  // the wait early.
  if (terminal_) tcdrain(fd_);
  return true;
}
