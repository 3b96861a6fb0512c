#include "comport.h"

// The kernel's own termios2 (with BOTHER, any rate in bits per second) is used
// throughout. <termios.h> declares a struct termios of its own that clashes with
// <asm/termbits.h>, so this file does not include it (nor <pty.h>, which pulls it
// in): flushing and the timeouts go through ioctl directly, and the raw line
// settings live in rawline.cpp.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QMetaObject>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "exceptions.h"
#include "oserror.h"
#include "rawline.h"
#include "retry.h"

namespace {

[[noreturn]] void Fail(const char* what, int err) { throw EComPort(what, SystemErrorCode(err)); }

int IoctlRetry(int fd, unsigned long request, void* arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

int IoctlRetry(int fd, unsigned long request, long arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

// A pseudo-terminal and some USB adapters have no modem control lines; asking
// for them is then refused in one of these ways, which is not a failure here.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

enum class LineEvent { Readable, Gone };

// A tenth of a second's bytes at 115200 baud and less count as a trickle.
constexpr int kGatherBytes = 2048;
constexpr int kBatchesPerHandOver = 8;
constexpr auto kGatherTime = std::chrono::milliseconds(100);

}  // namespace

struct TComPort::Impl {
  explicit Impl(TComPort* owner) : q(owner) {}

  TComPort* q;
  int fd = -1;
  int wakeFd = -1;
  bool exclusive = false;  // TIOCEXCL set by this opener
  std::thread watcher;
  bool closing = false;
  bool destroying = false;
  bool lineFailed = false;  // the receiving path reported the line itself failing
  // Every Open and every Close starts a new session: a hand-over or a failure
  // report queued in an earlier one finds itself outdated and does nothing.
  uint64_t session = 0;

  // Shared with the event thread.
  std::mutex mutex;
  std::condition_variable released;
  bool stop = false;          // Close wants the thread to end
  bool inHand = false;        // a batch was handed over and not yet released
  bool posted = false;        // ... and its hand-over has not started yet
  bool stopWatching = false;  // the receiving path failed: watch no more
  LineEvent postedEvent = LineEvent::Readable;

  void openDevice(const std::string& path);
  void lowerDtrRts();
  void applyLineSettings(int32_t rate);
  void applyTimeouts();
  void startWatcher();
  void readModemStatus();
  void releaseDevice();

  void watch(uint64_t watchedSession);
  struct Trickle {
    bool small = false;  // the last batch was small
    std::chrono::steady_clock::time_point lastHandOver;
  };
  bool gatherSmallBatch(Trickle& trickle);
  bool waitForRelease();
  void stopWatcher();

  void handOver(uint64_t fromSession);
  void runHandOver(LineEvent event);
  void release(uint64_t ofSession, bool watchNoMore);
  void reportFailure(uint64_t ofSession, std::exception_ptr failure);
  int32_t waitingBytes(LineEvent event);
};

// ---- Opening --------------------------------------------------------------

void TComPort::Impl::openDevice(const std::string& path) {
  fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail("Unable to open com port", errno);
  // TIOCEXCL refuses later opens of the device, except to root; the advisory
  // lock refuses root too, and a second opener that got in before TIOCEXCL.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || IoctlRetry(fd, TIOCEXCL, 0L) != 0) {
    const int err = errno;
    releaseDevice();
    Fail("Unable to open com port", err);
  }
  exclusive = true;
}

// The kernel raises DTR and RTS when the device is opened; the line must see
// them held off, so they are lowered before anything else.
void TComPort::Impl::lowerDtrRts() {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (IoctlRetry(fd, TIOCMBIC, &lines) != 0 && !NoModemLines(errno)) {
    const int err = errno;
    releaseDevice();
    Fail("SetCommState function failed", err);
  }
}

void TComPort::Impl::applyLineSettings(int32_t rate) {
  LineRate applied;
  int err = rate <= 0 ? EINVAL : SetRawLine(fd, static_cast<uint32_t>(rate), applied);
  // A driver may round the rate or fall back to another without a word.
  if (err == 0 && (applied.in != uint32_t(rate) || applied.out != uint32_t(rate))) err = EINVAL;
  if (err != 0) {
    releaseDevice();
    Fail("SetCommState function failed", err);
  }
}

// A read returns at once with what is waiting, nothing when nothing is.
void TComPort::Impl::applyTimeouts() {
  termios2 t{};
  if (IoctlRetry(fd, TCGETS2, &t) == 0) {
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (IoctlRetry(fd, TCSETS2, &t) == 0) return;
  }
  const int err = errno;
  releaseDevice();
  Fail("SetCommTimeouts failed", err);
}

void TComPort::Impl::startWatcher() {
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    const int err = errno;
    releaseDevice();
    Fail("Unable to open com port", err);
  }
  {
    std::lock_guard lock(mutex);
    stop = inHand = posted = stopWatching = false;
  }
  const uint64_t watchedSession = ++session;
  try {
    watcher = std::thread([this, watchedSession] { watch(watchedSession); });
  } catch (const std::system_error& e) {
    releaseDevice();
    Fail("Unable to open com port", e.code().value());
  }
}

void TComPort::Impl::readModemStatus() {
  int lines = 0;
  if (IoctlRetry(fd, TIOCMGET, &lines) != 0 && !NoModemLines(errno))
    Fail("GetCommModemStatus function failed", errno);
}

void TComPort::Impl::releaseDevice() {
  if (fd >= 0) {
    // Only our own claim is given up: a refused opener must not lift the holder's.
    if (exclusive) IoctlRetry(fd, TIOCNXCL, 0L);
    exclusive = false;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
  }
  if (wakeFd >= 0) {
    ::close(wakeFd);
    wakeFd = -1;
  }
}

// ---- The event thread -----------------------------------------------------

// At the line rate a device's bytes trickle in a few dozen at a time; handing
// each trickle over would cost a hand-over, a box update and a repaint for every
// few bytes. While the line trickles (the last batch was small too), a small
// batch waits until some time has passed since the last hand-over, unnoticeable
// to a person; on a busy line nothing waits. False when Close wants the thread to
// end meanwhile.
bool TComPort::Impl::gatherSmallBatch(Trickle& trickle) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) return true;
  const bool small = waiting < kGatherBytes;
  const bool wasTrickling = trickle.small;
  trickle.small = small;
  if (!small || !wasTrickling) return true;
  const auto due = trickle.lastHandOver + kGatherTime;
  const auto now = std::chrono::steady_clock::now();
  if (now >= due) return true;
  const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  pollfd wake{wakeFd, POLLIN, 0};
  return RetryOnEintr([&] { return ::poll(&wake, 1, ms); }) == 0;
}

void TComPort::Impl::watch(uint64_t watchedSession) {
  Trickle trickle;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int r = RetryOnEintr([&] { return ::poll(fds, 2, -1); });
    if (r > 0 && fds[1].revents != 0) return;
    // A device that is gone keeps reporting hang-up; the receiving path drains
    // what is still waiting and reports it once, and the loop ends then.
    const bool gone = r < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!gone && !gatherSmallBatch(trickle)) return;
    trickle.lastHandOver = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex);
      if (stop) return;
      inHand = posted = true;
      postedEvent = gone ? LineEvent::Gone : LineEvent::Readable;
    }
    QMetaObject::invokeMethod(q, [this, watchedSession] { handOver(watchedSession); },
                              Qt::QueuedConnection);
    if (!waitForRelease()) return;
  }
}

// Until the UI thread has run the batch's handler; false when the loop is to end.
bool TComPort::Impl::waitForRelease() {
  std::unique_lock lock(mutex);
  released.wait(lock, [this] { return !inHand || stop; });
  return !stop && !stopWatching;
}

void TComPort::Impl::stopWatcher() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  released.notify_all();
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
  if (watcher.joinable()) watcher.join();
}

// ---- The hand-over, on the UI thread --------------------------------------

void TComPort::Impl::handOver(uint64_t fromSession) {
  LineEvent event;
  {
    std::lock_guard lock(mutex);
    if (fromSession != session || fd < 0 || !posted || destroying) return;
    posted = false;
    event = postedEvent;
  }
  runHandOver(event);
}

// One batch: count, let OnRxChar read, release the thread. The thread posts the
// next batch only after the release, so a hand-over never runs inside another,
// even when OnRxChar's handler runs a nested event loop.
void TComPort::Impl::runHandOver(LineEvent event) {
  const uint64_t ofSession = session;
  std::exception_ptr failure;
  try {
    int32_t count = waitingBytes(event);
    for (int batch = 1; count > 0; ++batch) {
      // Unread bytes keep the line readable; without a handler they are dropped
      // so that the thread does not hand the same bytes over again and again.
      if (q->OnRxChar)
        q->OnRxChar(q, count);
      else
        q->ReadStr(count);
      // On a fast line the next batch is already waiting: taking it here saves
      // the event thread a round trip for each one. A few at most, so that the
      // window keeps answering the user.
      if (batch == kBatchesPerHandOver || ofSession != session || fd < 0 || closing) break;
      count = waitingBytes(LineEvent::Readable);
    }
    if (count == 0 && event == LineEvent::Gone) {
      // Everything received has been handed over; the device itself is gone.
      Fail("ReadFile function failed", EIO);
    }
  } catch (const EComPort&) {
    // Counting or reading failed: the line itself is in trouble.
    failure = std::current_exception();
    lineFailed = true;
  } catch (...) {
    failure = std::current_exception();
  }
  release(ofSession, failure != nullptr);
  if (failure) reportFailure(ofSession, failure);
}

int32_t TComPort::Impl::waitingBytes(LineEvent event) {
  int count = 0;
  if (IoctlRetry(fd, FIONREAD, &count) != 0) {
    // A device that went away answers the count with an I/O error.
    if (event == LineEvent::Gone) Fail("ReadFile function failed", errno);
    Fail("ClearCommError function failed", errno);
  }
  return count;
}

void TComPort::Impl::release(uint64_t ofSession, bool watchNoMore) {
  {
    std::lock_guard lock(mutex);
    if (ofSession != session) return;  // closed meanwhile, the thread is gone
    inHand = false;
    stopWatching = watchNoMore;
  }
  released.notify_all();
}

// Queued, so that the handler runs after the hand-over has been released and
// may close the port.
void TComPort::Impl::reportFailure(uint64_t ofSession, std::exception_ptr failure) {
  QMetaObject::invokeMethod(
      q,
      [this, ofSession, failure] {
        // A report of an earlier session has no business with a port opened since.
        if (destroying || (ofSession != session && fd >= 0) || !q->OnRxFailure) return;
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          try {
            q->OnRxFailure(e);
          } catch (const std::exception& e2) {
            qWarning("TComPort: receive failure handler failed: %s", e2.what());
          } catch (...) {
            qWarning("TComPort: receive failure handler failed");
          }
        } catch (...) {
          qWarning("TComPort: unknown failure on the receiving path");
        }
      },
      Qt::QueuedConnection);
}

// ---- TComPort -------------------------------------------------------------

TComPort::TComPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

TComPort::~TComPort() {
  d->destroying = true;
  try {
    Close();
  } catch (...) {
    // Nothing may leave a destructor; the port is closed all the same.
  }
}

bool TComPort::Connected() const { return d->fd >= 0; }

std::string TComPort::DevicePath(const std::string& port) {
  if (port.empty() || port.find('/') != std::string::npos) return port;
  return "/dev/" + port;
}

void TComPort::Open() {
  if (Connected()) return;
  d->lineFailed = false;
  d->openDevice(DevicePath(Port));
  d->lowerDtrRts();
  d->applyLineSettings(CustomBaudRate);
  d->applyTimeouts();
  d->startWatcher();
  d->readModemStatus();
}

void TComPort::Close() {
  if (!Connected() || d->closing) return;
  d->closing = true;
  // Only pending output is aborted here (the system never writes): the input
  // stays, so that a batch already handed over still finds its bytes.
  int purgeError = 0;
  if (IoctlRetry(d->fd, TCFLSH, TCOFLUSH) != 0) purgeError = errno;
  d->stopWatcher();
  // A batch the thread posted before it stopped still reaches OnRxChar.
  {
    bool pending;
    {
      std::lock_guard lock(d->mutex);
      pending = d->posted && !d->destroying;
      d->posted = false;
    }
    if (pending) d->runHandOver(d->postedEvent);
  }
  IoctlRetry(d->fd, TCFLSH, TCIOFLUSH);  // what was not reported is discarded
  d->releaseDevice();
  {
    std::lock_guard lock(d->mutex);
    ++d->session;
  }
  d->closing = false;
  // A line already reported failing (a device gone) cannot be purged either;
  // that was said once.
  if (purgeError != 0 && !d->lineFailed) Fail("PurgeComm function failed", purgeError);
}

std::string TComPort::ReadStr(int32_t count) {
  if (!Connected()) Fail("ReadFile function failed", EBADF);
  if (count <= 0) return {};
  std::string buffer(static_cast<size_t>(count), '\0');
  ssize_t n = RetryOnEintr([&] { return ::read(d->fd, buffer.data(), buffer.size()); });
  if (n < 0) {
    if (errno != EAGAIN) Fail("ReadFile function failed", errno);
    n = 0;
  }
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}
