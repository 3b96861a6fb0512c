#include "serialdevice.h"

// The kernel's own termios2 (with BOTHER, any rate in bits per second) is used
// throughout. <termios.h> declares a struct termios of its own that clashes with
// <asm/termbits.h>, so this file does not include it: flushing and the timeouts
// go through ioctl directly, and the raw line settings live in rawline.cpp.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "exceptions.h"
#include "rawline.h"
#include "retry.h"
#include "uucplock.h"

namespace {

[[noreturn]] void Fail(const char* what, int err) { throw EComPort::FromErrno(what, err); }

int IoctlRetry(int fd, unsigned long request, void* arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

int IoctlRetry(int fd, unsigned long request, long arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

// A pseudo-terminal and some USB adapters have no modem control lines; asking
// for them is then refused in one of these ways, which is not a failure here.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

constexpr int kDtrRts = TIOCM_DTR | TIOCM_RTS;

}  // namespace

struct SerialDevice::Handles {
  int fd = -1;
  int wakeFd = -1;
  bool exclusive = false;  // TIOCEXCL set by this program
  UucpLock lock;
  // The line as Open found it.
  bool savedLine = false;
  termios2 line{};
  bool savedModemLines = false;
  int modemLines = 0;

  void claim(const std::string& path, const std::vector<std::string>& lockDirs);
  void saveLine();
  void lowerDtrRts();
  void applyLineSettings(int32_t rate);
  void applyTimeouts();
  void openWake();
  void restoreLine();
  void release(bool restore);

  // Undoes what is done so far and raises the failure.
  [[noreturn]] void failOpen(const char* what, int err) {
    release(true);
    Fail(what, err);
  }
};

// ---- Opening --------------------------------------------------------------

// Other programs' claims first, before the device is so much as opened: opening
// a port raises its DTR and RTS, which would disturb whoever holds it.
void SerialDevice::Handles::claim(const std::string& path, const std::vector<std::string>& lockDirs) {
  if (lock.Acquire(path, lockDirs) != 0) Fail("Unable to open com port", EBUSY);
  fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failOpen("Unable to open com port", errno);
  // TIOCEXCL refuses later opens of the device, but not to root; so the flag is
  // read first, and a port another program holds exclusively is refused here too.
  int held = 0;
  if (IoctlRetry(fd, TIOCGEXCL, &held) != 0) failOpen("Unable to open com port", errno);
  if (held != 0) failOpen("Unable to open com port", EBUSY);
  // The advisory lock refuses root as well, and a second opener that got in
  // before TIOCEXCL.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || IoctlRetry(fd, TIOCEXCL, 0L) != 0)
    failOpen("Unable to open com port", errno);
  exclusive = true;
}

void SerialDevice::Handles::saveLine() {
  savedLine = IoctlRetry(fd, TCGETS2, &line) == 0;
  savedModemLines = IoctlRetry(fd, TIOCMGET, &modemLines) == 0;
}

// The kernel raises DTR and RTS when the device is opened; the line must see
// them held off, so they are lowered before anything else.
void SerialDevice::Handles::lowerDtrRts() {
  int lines = kDtrRts;
  if (IoctlRetry(fd, TIOCMBIC, &lines) != 0 && !NoModemLines(errno))
    failOpen("SetCommState function failed", errno);
}

void SerialDevice::Handles::applyLineSettings(int32_t rate) {
  LineRate applied;
  int err = rate <= 0 ? EINVAL : SetRawLine(fd, static_cast<uint32_t>(rate), applied);
  // A driver may round the rate or fall back to another without a word.
  if (err == 0 && (applied.in != uint32_t(rate) || applied.out != uint32_t(rate))) err = EINVAL;
  if (err != 0) failOpen("SetCommState function failed", err);
}

// A read returns at once with what is waiting, nothing when nothing is.
void SerialDevice::Handles::applyTimeouts() {
  termios2 t{};
  if (IoctlRetry(fd, TCGETS2, &t) == 0) {
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (IoctlRetry(fd, TCSETS2, &t) == 0) return;
  }
  failOpen("SetCommTimeouts failed", errno);
}

void SerialDevice::Handles::openWake() {
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) failOpen("Unable to open com port", errno);
}

// ---- Closing --------------------------------------------------------------

void SerialDevice::Handles::restoreLine() {
  if (savedLine) IoctlRetry(fd, TCSETS2, &line);
  if (savedModemLines) {
    int on = modemLines & kDtrRts, off = ~modemLines & kDtrRts;
    if (on != 0) IoctlRetry(fd, TIOCMBIS, &on);
    if (off != 0) IoctlRetry(fd, TIOCMBIC, &off);
  }
}

void SerialDevice::Handles::release(bool restore) {
  if (fd >= 0) {
    if (restore) restoreLine();
    // Only this program's own claim is given up: a refused opener must not lift
    // the holder's.
    if (exclusive) IoctlRetry(fd, TIOCNXCL, 0L);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  fd = -1;
  exclusive = savedLine = savedModemLines = false;
  if (wakeFd >= 0) ::close(wakeFd);
  wakeFd = -1;
  lock.Release();
}

// ---- SerialDevice ---------------------------------------------------------

SerialDevice::SerialDevice() : h_(std::make_unique<Handles>()) {}

SerialDevice::~SerialDevice() { Close(true); }

void SerialDevice::Open(const std::string& path, int32_t rate, const std::vector<std::string>& lockDirs) {
  if (IsOpen()) return;
  h_->claim(path, lockDirs);
  h_->saveLine();
  h_->lowerDtrRts();
  h_->applyLineSettings(rate);
  h_->applyTimeouts();
  h_->openWake();
}

bool SerialDevice::IsOpen() const { return h_->fd >= 0; }

void SerialDevice::ReadModemStatus() {
  int lines = 0;
  if (IoctlRetry(h_->fd, TIOCMGET, &lines) != 0 && !NoModemLines(errno))
    Fail("GetCommModemStatus function failed", errno);
}

int SerialDevice::PurgeOutput() { return IoctlRetry(h_->fd, TCFLSH, long(TCOFLUSH)) == 0 ? 0 : errno; }

void SerialDevice::PurgeInput() { IoctlRetry(h_->fd, TCFLSH, long(TCIFLUSH)); }

SerialDevice::Seen SerialDevice::Wait(bool watchLine, int timeoutMs) {
  // A line that is not watched is left out altogether: a device that is gone
  // reports its hang-up whatever it is asked, and would keep the thread spinning.
  pollfd fds[2] = {{h_->wakeFd, POLLIN, 0}, {watchLine ? h_->fd : -1, POLLIN, 0}};
  Seen seen;
  const int r = RetryOnEintr([&] { return ::poll(fds, 2, timeoutMs); });
  if (r < 0) {
    seen.gone = true;
    return seen;
  }
  if (fds[0].revents != 0) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(h_->wakeFd, &count, sizeof count);
    seen.woken = true;
  }
  seen.readable = (fds[1].revents & POLLIN) != 0;
  seen.gone = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  return seen;
}

void SerialDevice::Wake() {
  if (h_->wakeFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(h_->wakeFd, &one, sizeof one);
}

long SerialDevice::Read(char* buffer, size_t size, int& err) {
  const ssize_t n = RetryOnEintr([&] { return ::read(h_->fd, buffer, size); });
  if (n >= 0) return long(n);
  if (errno == EAGAIN) return 0;
  err = errno;
  return -1;
}

void SerialDevice::Close(bool restore) { h_->release(restore); }
