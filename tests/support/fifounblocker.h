#pragma once
// A guard for a test that gives a FIFO to code which must not wait for it: if
// that code blocks in opening the FIFO after all, the guard opens the other end
// once its time is up, so the test goes on and fails instead of hanging.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoUnblocker {
public:
  FifoUnblocker(std::string path, std::chrono::milliseconds patience)
      : thread_([this, path = std::move(path), patience] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (changed_.wait_for(lock, patience, [this] { return done_; })) return;
          // Both ends at once: a blocked reader and a blocked writer are let go.
          const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
          fired_ = true;
          changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; });
          if (fd >= 0) ::close(fd);
        }) {}
  ~FifoUnblocker() { Stop(); }

  // True when the code under test had to be let go.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};
