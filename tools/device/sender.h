#pragma once
// Puts the device's byte stream on the line: paced at the line's byte rate in
// small bursts, or as fast as the line takes it.
#include <csignal>
#include <cstdint>
#include <vector>

#include "bytestream.h"
#include "outputline.h"
#include "recorder.h"

struct SendSettings {
  double byteRate = kDefaultBaud / kBitsPerByte;
  bool burst = false;         // as fast as the line takes, instead of paced
  bool waitOpen = false;      // paced: stay silent until a listener first comes
  bool dropWhenFull = false;  // paced: lose what a full line cannot take, as a real line would
  uint64_t byteLimit = 0;     // stop after this many bytes sent; 0: never
};

class Sender {
public:
  // The recorder may be null. stop is set from a signal handler.
  Sender(OutputLine& line, DeviceStream& stream, const SendSettings& settings, Recorder* recorder,
         const volatile std::sig_atomic_t& stop);

  // Sends until the byte limit or a stop; after the limit waits until the
  // listener has taken the bytes in flight. Returns the number of bytes sent.
  // Throws LineError.
  uint64_t Run();

private:
  void RunPaced();
  void RunBurst();
  void Linger();
  bool ListenerPresent();
  void TopUpPending(size_t count);
  size_t SendPending(size_t count);
  size_t Remaining() const;
  bool Done() const;

  OutputLine& line_;
  DeviceStream& stream_;
  SendSettings settings_;
  Recorder* recorder_;
  const volatile std::sig_atomic_t& stop_;
  std::vector<uint8_t> pending_;  // generated, not yet taken by the line
  uint64_t sent_ = 0;
  bool hadListener_ = false;
};
