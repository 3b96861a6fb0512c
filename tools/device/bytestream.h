#pragma once
// The byte stream the simulated device puts on the line: the sync code, then a
// sweep of sample codes, again and again, with noise bytes optionally mixed in.
// Header-only so that tests can use it without linking the tool.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codescale.h"
#include "waveform.h"

inline constexpr double kDefaultBaud = 111111.0;
inline constexpr double kBitsPerByte = 10.0;  // 8N1: start bit, 8 data bits, stop bit

struct StreamSettings {
  WaveSettings wave;
  int samplesPerSweep = 300;
  double byteRate = kDefaultBaud / kBitsPerByte;
  double noiseProbability = 0.0;  // per byte on the line, 0 <= p < 1
  uint64_t seed = 1;
  bool avoidSync = false;  // never send the sync code as a sample
};

// A small generator with the same output on every platform and library, so a
// seed gives the same stream wherever the device runs (splitmix64).
class NoiseSource {
public:
  explicit NoiseSource(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }  // [0, 1)

private:
  uint64_t state_;
};

// The 193 byte values outside the scale: 0..32 and 65..224.
inline constexpr int kNoiseValues = 33 + 160;
inline constexpr uint8_t NoiseValue(int index) {
  return static_cast<uint8_t>(index < 33 ? index : 65 + (index - 33));
}

class DeviceStream {
public:
  explicit DeviceStream(const StreamSettings& settings) : settings_(settings), noise_(settings.seed) {}

  uint8_t Next() {
    if (settings_.noiseProbability > 0.0 && noise_.Uniform() < settings_.noiseProbability)
      return NoiseValue(static_cast<int>(noise_.Next() % kNoiseValues));
    return NextDeviceByte();
  }

  void Append(std::vector<uint8_t>& out, size_t count) {
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.push_back(Next());
  }

private:
  // The device's own bytes keep its clock: the n-th of them is produced at
  // n / byte rate. Noise is interference on the line and takes none of that
  // time, so the stream with its noise bytes removed is the stream without noise.
  uint8_t NextDeviceByte() {
    double seconds = double(deviceBytes_++) / settings_.byteRate;
    if (sweepPos_ == 0) {
      sweepPos_ = settings_.samplesPerSweep > 0 ? 1 : 0;
      return kSyncCode;
    }
    if (++sweepPos_ > settings_.samplesPerSweep) sweepPos_ = 0;
    double volts = WaveVoltage(settings_.wave, seconds);
    return settings_.avoidSync ? VoltageToCodeAvoidingSync(volts) : VoltageToCode(volts);
  }

  StreamSettings settings_;
  NoiseSource noise_;
  uint64_t deviceBytes_ = 0;
  int sweepPos_ = 0;  // 0: the sync code comes next; k: the k-th sample of the sweep comes next
};
