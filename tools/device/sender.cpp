#include "sender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "monoclock.h"

namespace {
constexpr int64_t kTickNs = 10'000'000;  // paced sending wakes 100 times a second
constexpr int kTickMs = 10;
constexpr size_t kBurstChunk = 4096;
constexpr int64_t kLingerCheckNs = 20'000'000;
}  // namespace

Sender::Sender(OutputLine& line, DeviceStream& stream, const SendSettings& settings, Recorder* recorder,
               const volatile std::sig_atomic_t& stop)
    : line_(line), stream_(stream), settings_(settings), recorder_(recorder), stop_(stop) {}

uint64_t Sender::Run() {
  if (settings_.burst)
    RunBurst();
  else
    RunPaced();
  if (recorder_) recorder_->Finish();
  if (!stop_) Linger();
  return sent_;
}

bool Sender::Done() const { return stop_ || (settings_.byteLimit != 0 && sent_ >= settings_.byteLimit); }

size_t Sender::Remaining() const {
  if (settings_.byteLimit == 0) return SIZE_MAX;
  return static_cast<size_t>(settings_.byteLimit - sent_);
}

bool Sender::ListenerPresent() {
  bool present = line_.ListenerPresent();
  if (present && !hadListener_) std::fprintf(stderr, "datalogger-device: sending on %s\n", line_.Path().c_str());
  if (!present && hadListener_) {
    std::fprintf(stderr, "datalogger-device: nobody listens on %s\n", line_.Path().c_str());
    pending_.clear();
    line_.ListenerLeft();
  }
  hadListener_ = present;
  return present;
}

void Sender::TopUpPending(size_t count) {
  if (pending_.size() < count) stream_.Append(pending_, count - pending_.size());
}

size_t Sender::SendPending(size_t count) {
  size_t taken = line_.WriteSome(pending_.data(), std::min(count, pending_.size()));
  if (recorder_) recorder_->Record(pending_.data(), taken);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  sent_ += taken;
  return taken;
}

// Every tick sends the bytes that fell due since the last one. The budget of
// due bytes is capped at two ticks: after a stall (a full line, a suspended
// machine) the stream goes on at the line's rate instead of rushing to catch up.
void Sender::RunPaced() {
  const double maxBudget = std::max(2.0, 2.0 * settings_.byteRate * double(kTickNs) / 1e9);
  double budget = 0.0;
  bool started = !settings_.waitOpen;
  int64_t last = MonoNowNs();
  int64_t next = last;
  while (!Done()) {
    next = std::max(next + kTickNs, MonoNowNs());
    SleepUntilNs(next);
    if (stop_) break;
    int64_t now = MonoNowNs();
    budget = std::min(budget + double(now - last) / 1e9 * settings_.byteRate, maxBudget);
    last = now;
    line_.DiscardInput();
    size_t due = static_cast<size_t>(budget);
    if (!ListenerPresent()) {
      // Nobody listens: the device runs on and its bytes are lost, as on a
      // line with no one at the other end; before the first listener under
      // --wait-open it has not started yet.
      if (started) {
        for (size_t i = 0; i < due; ++i) stream_.Next();
        budget -= double(due);
      } else {
        budget = 0.0;
      }
      continue;
    }
    started = true;
    due = std::min(due, Remaining());
    if (due == 0) continue;
    TopUpPending(due);
    size_t taken = SendPending(due);
    budget -= double(taken);
    if (taken < due && settings_.dropWhenFull) {
      size_t lost = std::min(due - taken, pending_.size());
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(lost));
      budget -= double(lost);
    }
  }
}

// The line sets the pace: a full line or one nobody listens to makes the device wait.
void Sender::RunBurst() {
  while (!Done()) {
    line_.DiscardInput();
    if (!ListenerPresent()) {
      SleepForNs(kTickNs);
      continue;
    }
    TopUpPending(std::min(kBurstChunk, Remaining()));
    if (line_.WaitForRoom(kTickMs)) SendPending(pending_.size());
  }
}

// Closing a pseudo-terminal's master throws away what the slave has not read
// yet, so the device stays until the listener has it all, or has gone.
void Sender::Linger() {
  while (!stop_ && !line_.Drained()) SleepForNs(kLingerCheckNs);
}
