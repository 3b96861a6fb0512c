#include "ptyline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rawline.h"

namespace {
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Unread bytes must stay unread this many checks in a row before the line
// counts as drained: right after the listener empties its buffer the kernel
// may still be moving the rest of what was written into it.
constexpr int kIdleChecksForDrained = 3;
}  // namespace

PtyLine::PtyLine(uint32_t baud) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) throw LineError(Failure("cannot create a pseudo-terminal"));
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::string message = Failure("cannot unlock the pseudo-terminal");
    close(master_);
    throw LineError(message);
  }
  const char* name = ptsname(master_);
  if (!name) {
    std::string message = Failure("cannot name the pseudo-terminal");
    close(master_);
    throw LineError(message);
  }
  slavePath_ = name;
  // The slave is opened once and closed again: a raw slave passes every byte
  // as sent (a CR is no line end, no byte is a signal), its settings outlive
  // the close, and only after a first close does the master report a hang-up
  // while nobody has the slave open, which is how a listener is detected.
  int slave = OpenSlave();
  if (slave < 0) {
    std::string message = Failure("cannot open " + slavePath_);
    close(master_);
    throw LineError(message);
  }
  LineRate applied;
  const int settingsError = SetRawLine(slave, baud, applied);
  close(slave);
  if (settingsError != 0) {
    close(master_);
    errno = settingsError;
    throw LineError(Failure("cannot set " + slavePath_ + " raw"));
  }
}

PtyLine::~PtyLine() {
  if (master_ >= 0) close(master_);
}

int PtyLine::OpenSlave() const { return open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

bool PtyLine::ListenerPresent() {
  pollfd p{master_, 0, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR)) == 0;
}

void PtyLine::ListenerLeft() {
  // A closed serial port forgets what it had not read; a pseudo-terminal keeps
  // it for the next opener, who would take old samples for new ones.
  int slave = OpenSlave();
  if (slave < 0) return;  // someone opened it exclusively: a listener again
  tcflush(slave, TCIFLUSH);
  close(slave);
}

size_t PtyLine::WriteSome(const uint8_t* data, size_t size) {
  ssize_t n = write(master_, data, size);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  throw LineError(Failure("writing to " + slavePath_ + " failed"));
}

bool PtyLine::WaitForRoom(int timeoutMs) {
  pollfd p{master_, POLLOUT, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return (p.revents & POLLOUT) != 0;
}

void PtyLine::DiscardInput() {
  uint8_t buffer[4096];
  // Without a listener a read fails with EIO, which is no fault of the line.
  while (read(master_, buffer, sizeof buffer) > 0) {
  }
}

bool PtyLine::Drained() {
  if (!ListenerPresent()) return true;
  int slave = OpenSlave();
  if (slave < 0) {
    // Held exclusively by the listener (not possible for root): its closing
    // the port is then the only sign left.
    idleChecks_ = 0;
    return false;
  }
  int unread = 0;
  bool known = ioctl(slave, FIONREAD, &unread) == 0;
  close(slave);
  idleChecks_ = known && unread == 0 ? idleChecks_ + 1 : 0;
  return idleChecks_ >= kIdleChecksForDrained;
}
