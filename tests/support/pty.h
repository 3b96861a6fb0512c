#pragma once
// A pseudo-terminal in place of a serial device: the test or benchmark plays the
// device on the master side, the code under test opens the slave by its path.
// Free of Qt, so that benchmarks and fuzzers can use it as well as tests.
// <termios.h> stays out: the arbitrary-rate interface some users include
// cannot share a translation unit with it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "cpuclock.h"

// A pseudo-terminal pair with a non-blocking master. The slave is held open here
// as well, so that its settings and queue can be read while the code under test
// holds it, and bytes written after it let go still have somewhere to go.
class Pty {
public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slavePath_ = ::ptsname(master_);
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~Pty() {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }
  int slave() const { return slave_; }
  int master() const { return master_; }

  // The device unplugged.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // As much as the line takes now.
  size_t writeSome(std::string_view bytes) const {
    if (bytes.empty() || master_ < 0) return 0;
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Every byte, waiting while the line is full; false when they are not all out
  // within timeoutMs or the master failed.
  bool writeAll(std::string_view bytes, int timeoutMs = 10000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
      if (!waitWritable(20) && std::chrono::steady_clock::now() > deadline) return false;
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) bytes.remove_prefix(size_t(n));
    }
    return true;
  }
  bool waitWritable(int timeoutMs) const {
    pollfd p{master_, POLLOUT, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT);
  }

  // Whether an opener holds the slave's exclusive claim: 1, 0, or -1 when it
  // cannot be read.
  int exclusive() const {
    int on = -1;
    return ::ioctl(slave_, TIOCGEXCL, &on) == 0 ? on : -1;
  }
  // Bytes the device sent that nobody has read yet.
  int waitingOnSlave() const {
    int n = -1;
    ::ioctl(slave_, FIONREAD, &n);
    return n;
  }

private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// The device at full speed: a thread of its own writes the bytes on the master
// as fast as the line takes them, until all are out or it is stopped (nobody
// reads any more once the port is closed). The bytes must outlive the writer.
class MasterWriter {
public:
  MasterWriter(const Pty& pty, std::string_view data) : pty_(pty), data_(data) {
    thread_ = std::thread([this] { run(); });
  }
  ~MasterWriter() { stop(); }
  MasterWriter(const MasterWriter&) = delete;
  MasterWriter& operator=(const MasterWriter&) = delete;

  // Stops the thread, when it has not finished, and waits for it.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t written() const { return written_; }
  // The CPU time of the writer's thread, once it has ended: the device's share of
  // the process's CPU time, which the program on its own would not spend.
  double cpuSeconds() const { return cpuSeconds_; }

private:
  void run() {
    // Large writes take what fits: fewer system calls than the line has room for.
    constexpr size_t kChunk = 64 * 1024;
    while (!stop_ && written_ < data_.size()) {
      if (!pty_.waitWritable(20)) continue;
      const ssize_t n = ::write(pty_.master(), data_.data() + written_, std::min(kChunk, data_.size() - written_));
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (n > 0) written_ += static_cast<size_t>(n);
    }
    cpuSeconds_ = ThreadCpuSeconds();
  }

  const Pty& pty_;
  std::string_view data_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> written_{0};
  std::atomic<double> cpuSeconds_{0};
  std::thread thread_;
};
