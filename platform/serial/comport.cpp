#include "comport.h"

#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "exceptions.h"
#include "serialdevice.h"
#include "uucplock.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what, int err) { throw EComPort::FromErrno(what, err); }

// A tenth of a second's bytes at 115200 baud and less count as a trickle.
constexpr size_t kGatherBytes = 2048;
constexpr auto kGatherTime = std::chrono::milliseconds(100);
// What one OnRxChar is given at most: the size of the kernel's own queue of a
// terminal, so that the box and its flushes see the chunks they always saw.
constexpr size_t kChunkBytes = 4096;
constexpr int kChunksPerHandOver = 8;
// The event thread stops reading beyond this, leaving the rest in the kernel
// (whose queue then holds the device back) until the window catches up.
constexpr size_t kBufferBytes = 1 << 20;
constexpr size_t kReadBytes = 64 * 1024;

// The thread reads off the device; these errors mean that it went away.
bool DeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

}  // namespace

struct TComPort::Impl {
  explicit Impl(TComPort* owner) : q(owner) {}

  TComPort* q;
  SerialDevice device;
  std::thread watcher;
  bool closing = false;
  bool destroying = false;
  bool handingOver = false;  // a batch's OnRxChar calls are under way
  bool lineFailed = false;   // the receiving path reported the line itself failing
  // Every Open and every Close starts a new session: a hand-over or a failure
  // report queued in an earlier one finds itself outdated and does nothing.
  uint64_t session = 0;

  // Shared with the event thread.
  std::mutex mutex;
  bool stop = false;         // Close wants the thread to end
  bool inHand = false;       // a batch was handed over and not yet released
  bool posted = false;       // ... and its hand-over has not started yet
  bool watchNoMore = false;  // the receiving path failed: no more watching, no more bytes
  std::string received;      // read off the line; the bytes from receivedAt on are not taken yet
  size_t receivedAt = 0;
  uint64_t taken = 0;  // bytes taken in all, so that a hand-over sees its progress
  bool lineEnded = false;  // nothing more will come: the device is gone, or reading failed
  bool lineGone = false;
  int lineError = 0;

  // The hand-over of small batches while the line trickles (see watch()).
  bool trickling = false;  // the last batch was small
  Clock::time_point due;   // a small batch is handed over no sooner than this
  size_t waiting() const { return received.size() - receivedAt; }
  bool postDue(Clock::time_point now) const {
    const size_t bytes = waiting();
    return lineEnded || (bytes > 0 && (bytes >= kGatherBytes || !trickling || now >= due));
  }
  std::string take(size_t count);

  void startWatcher();
  void stopSession();

  // The event thread.
  void watch(uint64_t watchedSession);
  int readWaiting(std::string& scratch, bool& nothing);
  void readLine(std::string& scratch, bool hungUp);
  void endLine(bool gone, int err);
  void stopWatcher();

  // The hand-over, on the UI thread.
  void handOver(uint64_t fromSession);
  void runHandOver(bool last);
  [[noreturn]] void failLineEnd();
  void release(uint64_t ofSession, bool failed);
  void reportFailure(uint64_t ofSession, std::exception_ptr failure);
};

// Under the mutex.
std::string TComPort::Impl::take(size_t count) {
  count = std::min(count, waiting());
  std::string bytes = received.substr(receivedAt, count);
  receivedAt += count;
  taken += count;
  if (receivedAt == received.size()) {
    received.clear();
    receivedAt = 0;
  } else if (receivedAt >= kReadBytes && receivedAt * 2 >= received.size()) {
    received.erase(0, receivedAt);
    receivedAt = 0;
  }
  return bytes;
}

// ---- Sessions -------------------------------------------------------------

void TComPort::Impl::startWatcher() {
  {
    std::lock_guard lock(mutex);
    stop = inHand = posted = watchNoMore = lineEnded = lineGone = trickling = false;
    lineError = 0;
    received.clear();
    receivedAt = 0;
  }
  const uint64_t watchedSession = ++session;
  try {
    watcher = std::thread([this, watchedSession] { watch(watchedSession); });
  } catch (const std::system_error& e) {
    device.Close(true);
    Fail("Unable to open com port", e.code().value());
  }
}

// The second half of closing: the thread ends, what it read still reaches
// OnRxChar, and the device is given back as it was found.
void TComPort::Impl::stopSession() {
  stopWatcher();
  bool deliver, gone;
  {
    std::lock_guard lock(mutex);
    // Not from inside a batch that is being handed over (a handler that runs an
    // event loop and closes there): a hand-over never runs inside another; the
    // bytes not taken then go with the session.
    deliver = !destroying && !watchNoMore && !handingOver && (waiting() > 0 || lineEnded);
    posted = false;
    gone = lineGone;
  }
  if (deliver) runHandOver(true);
  // What arrived after the thread's last read is not part of this capture.
  if (!gone) device.PurgeInput();
  device.Close(!gone);
  std::lock_guard lock(mutex);
  received.clear();
  receivedAt = 0;
  ++session;
}

// ---- The event thread -----------------------------------------------------

// Bytes are read as soon as the line has them: once read they survive the
// device's hang-up, which discards whatever the kernel still holds. Only their
// hand-over to the window is batched. At the line rate a device's bytes trickle
// in a few dozen at a time; handing each trickle over would cost a hand-over, a
// box update and a repaint for every few bytes. So while the line trickles (the
// last batch was small too), a small batch waits until some time has passed
// since the last hand-over, unnoticeable to a person; on a busy line nothing
// waits.
void TComPort::Impl::watch(uint64_t watchedSession) {
  std::string scratch(kReadBytes, '\0');
  for (;;) {
    bool post = false, watchLine;
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex);
      if (stop || watchNoMore) break;
      const auto now = Clock::now();
      if (!inHand && postDue(now)) {
        post = inHand = posted = true;
        trickling = waiting() < kGatherBytes;
        due = now + kGatherTime;
      } else if (waiting() > 0 && !lineEnded && now < due) {
        // Also while a batch is in hand: it may be released before then, and
        // the release wakes the thread only when a batch is due at once.
        timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
      }
      watchLine = !lineEnded && waiting() < kBufferBytes;
    }
    if (post) {
      QMetaObject::invokeMethod(q, [this, watchedSession] { handOver(watchedSession); },
                                Qt::QueuedConnection);
      if (lineEnded) return;  // that was the last batch
      continue;
    }
    const SerialDevice::Seen seen = device.Wait(watchLine, timeoutMs);
    if (seen.readable || seen.gone) readLine(scratch, seen.gone);
  }
  bool drain;
  {
    std::lock_guard lock(mutex);
    drain = stop && !watchNoMore && !lineEnded;
  }
  // What the driver holds when the port is closed was received before the close.
  bool nothing;
  if (drain) readWaiting(scratch, nothing);
}

// Reads what the line has while the buffer has room: 0, or the errno of a read
// that failed. `nothing`: the last read found nothing.
int TComPort::Impl::readWaiting(std::string& scratch, bool& nothing) {
  for (;;) {
    size_t room;
    {
      std::lock_guard lock(mutex);
      room = kBufferBytes - std::min(kBufferBytes, waiting());
    }
    nothing = false;
    if (room == 0) return 0;
    const size_t want = std::min(room, scratch.size());
    int err = 0;
    const long n = device.Read(scratch.data(), want, err);
    if (n < 0) return err;
    if (n > 0) {
      std::lock_guard lock(mutex);
      received.append(scratch.data(), size_t(n));
    }
    nothing = n == 0;
    if (size_t(n) < want) return 0;
  }
}

// After a hang-up the line is read until nothing more comes, and it has ended.
void TComPort::Impl::readLine(std::string& scratch, bool hungUp) {
  bool nothing;
  const int err = readWaiting(scratch, nothing);
  if (err != 0)
    endLine(hungUp || DeviceGone(err), err);
  else if (hungUp && nothing)
    endLine(true, EIO);  // a device that is gone reads as empty
}

void TComPort::Impl::endLine(bool gone, int err) {
  std::lock_guard lock(mutex);
  lineEnded = true;
  lineGone = gone;
  lineError = err;
}

void TComPort::Impl::stopWatcher() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  device.Wake();
  if (watcher.joinable()) watcher.join();
}

// ---- The hand-over, on the UI thread --------------------------------------

void TComPort::Impl::handOver(uint64_t fromSession) {
  {
    std::lock_guard lock(mutex);
    if (fromSession != session || !device.IsOpen() || !posted || destroying) return;
    posted = false;
  }
  runHandOver(false);
}

// One batch: OnRxChar for each chunk of what was read, then the release. The
// thread posts the next batch only after the release, so a hand-over never runs
// inside another, even when OnRxChar's handler runs a nested event loop. The
// last batch of a session (the line ended, or the port closing) hands over
// everything that was read.
void TComPort::Impl::runHandOver(bool last) {
  const uint64_t ofSession = session;
  std::exception_ptr failure;
  handingOver = true;
  try {
    for (int chunk = 1;; ++chunk) {
      size_t before;
      uint64_t takenBefore;
      bool ended;
      {
        std::lock_guard lock(mutex);
        before = waiting();
        takenBefore = taken;
        ended = lineEnded;
      }
      if (before == 0) {
        if (ended) failLineEnd();
        break;
      }
      const auto count = int32_t(std::min(before, kChunkBytes));
      // Bytes nobody takes are dropped, so that they are not handed over again
      // and again.
      if (q->OnRxChar) {
        q->OnRxChar(q, count);
      } else {
        std::lock_guard lock(mutex);
        take(size_t(count));
      }
      if (ofSession != session || (closing && !last)) break;
      bool tookSome;
      {
        std::lock_guard lock(mutex);
        tookSome = taken != takenBefore;
      }
      // A handler that took nothing would be handed the same bytes forever.
      if (!tookSome) {
        if (ended) failLineEnd();
        break;
      }
      // A few chunks at most on a fast line, so that the window keeps
      // answering the user.
      if (!last && !ended && chunk == kChunksPerHandOver) break;
    }
  } catch (const EComPort&) {
    // Reading failed, or the device is gone: the line itself is in trouble.
    failure = std::current_exception();
    lineFailed = true;
  } catch (...) {
    failure = std::current_exception();
  }
  handingOver = false;
  release(ofSession, failure != nullptr);
  if (failure) reportFailure(ofSession, failure);
}

// Everything read has been handed over; the line itself has ended.
void TComPort::Impl::failLineEnd() {
  bool gone;
  int err;
  {
    std::lock_guard lock(mutex);
    gone = lineGone;
    err = lineError;
  }
  if (gone) Fail("The device was disconnected", err);
  Fail("ReadFile function failed", err);
}

void TComPort::Impl::release(uint64_t ofSession, bool failed) {
  bool wake;
  {
    std::lock_guard lock(mutex);
    if (ofSession != session) return;  // closed meanwhile, the thread is gone
    inHand = false;
    watchNoMore = watchNoMore || failed;
    // Otherwise the thread wakes by itself when the next batch is due.
    wake = watchNoMore || postDue(Clock::now());
  }
  if (wake) device.Wake();
}

// Queued, so that the handler runs after the hand-over has been released and
// may close the port.
void TComPort::Impl::reportFailure(uint64_t ofSession, std::exception_ptr failure) {
  QMetaObject::invokeMethod(
      q,
      [this, ofSession, failure] {
        // A report of an earlier session has no business with a port opened since.
        if (destroying || (ofSession != session && device.IsOpen()) || !q->OnRxFailure) return;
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

TComPort::TComPort(QObject* parent)
    : QObject(parent), LockDirs(UucpLock::DefaultDirs()), d(std::make_unique<Impl>(this)) {}

TComPort::~TComPort() {
  d->destroying = true;
  try {
    Close();
  } catch (...) {
    // Nothing may leave a destructor; the port is closed all the same.
  }
}

bool TComPort::Connected() const { return d->device.IsOpen(); }

std::string TComPort::DevicePath(const std::string& port) {
  if (port.empty() || port.find('/') != std::string::npos) return port;
  return "/dev/" + port;
}

void TComPort::Open() {
  if (Connected()) return;
  d->lineFailed = false;
  d->device.Open(DevicePath(Port), CustomBaudRate, LockDirs);
  d->startWatcher();
  d->device.ReadModemStatus();
}

void TComPort::Close() {
  if (!Connected() || d->closing) return;
  d->closing = true;
  // Only pending output is aborted here (the system never writes).
  const int purgeError = d->device.PurgeOutput();
  d->stopSession();
  d->closing = false;
  // A line already reported failing (a device gone) cannot be purged either;
  // that was said once.
  if (purgeError != 0 && !d->lineFailed) Fail("PurgeComm function failed", purgeError);
}

std::string TComPort::ReadStr(int32_t count) {
  if (!Connected()) Fail("ReadFile function failed", EBADF);
  if (count <= 0) return {};
  std::lock_guard lock(d->mutex);
  return d->take(size_t(count));
}
