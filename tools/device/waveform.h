#pragma once
// The simulated device's signal: a periodic voltage between 0 V and 5 V, and the
// sample code the device sends for a voltage. Header-only so that tests can use
// it without linking the tool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string_view>

#include "codescale.h"

enum class WaveShape { Sine, Square, Triangle, Sawtooth };

inline constexpr double kFullScaleVolts = 5.0;

inline std::optional<WaveShape> ParseWaveShape(std::string_view name) {
  if (name == "sine") return WaveShape::Sine;
  if (name == "square") return WaveShape::Square;
  if (name == "triangle") return WaveShape::Triangle;
  if (name == "sawtooth") return WaveShape::Sawtooth;
  return std::nullopt;
}

struct WaveSettings {
  WaveShape shape = WaveShape::Sine;
  double frequencyHz = 50.0;
  double amplitudeVolts = 2.0;  // peak, around the offset
  double offsetVolts = 2.5;
};

// The shape at phase p (0 <= p < 1 of a period), scaled to -1..1. All shapes
// start their period the way a sine does: at the middle, going up (the square
// and the sawtooth jump there), so a change of shape keeps the phase.
inline double UnitWave(WaveShape shape, double p) {
  switch (shape) {
    case WaveShape::Sine:
      return std::sin(2.0 * std::numbers::pi * p);
    case WaveShape::Square:
      return p < 0.5 ? 1.0 : -1.0;
    case WaveShape::Triangle:
      if (p < 0.25) return 4.0 * p;
      if (p < 0.75) return 2.0 - 4.0 * p;
      return 4.0 * p - 4.0;
    case WaveShape::Sawtooth:
      return p < 0.5 ? 2.0 * p : 2.0 * p - 2.0;
  }
  return 0.0;
}

inline double WaveVoltage(const WaveSettings& wave, double seconds) {
  double cycles = seconds * wave.frequencyHz;
  double phase = cycles - std::floor(cycles);
  return wave.offsetVolts + wave.amplitudeVolts * UnitWave(wave.shape, phase);
}

// The position (0..62, from the bottom) nearest to a voltage; a voltage beyond
// the range sits on its end, as a converter saturates.
inline int VoltageToStep(double volts) {
  double step = std::round(volts / kFullScaleVolts * (kScaleEntries - 1));
  return static_cast<int>(std::clamp(step, 0.0, double(kScaleEntries - 1)));
}

inline uint8_t VoltageToCode(double volts) { return ScaleCode(VoltageToStep(volts)); }

// The step of the sync code when it is read as a sample (3.87 V).
inline constexpr int kSyncStep = 31 + (kSyncCode - 33);

// Like VoltageToCode, but a voltage that would give the sync code gives the
// neighbouring code nearer to it instead, so that a reader can take every
// sync code in the stream as the start of a sweep.
inline uint8_t VoltageToCodeAvoidingSync(double volts) {
  int step = VoltageToStep(volts);
  if (step == kSyncStep) {
    double exact = volts / kFullScaleVolts * (kScaleEntries - 1);
    step = exact < kSyncStep ? kSyncStep - 1 : kSyncStep + 1;
  }
  return ScaleCode(step);
}
