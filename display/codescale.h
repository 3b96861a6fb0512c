#pragma once
// The sample code scale: 63 byte values, each with a row of the upper panel.
// From the bottom up the codes are 225..255 then 33..64; the k-th (from 0) lies
// at y = 320 - 5k.
#include <cstdint>
#include <optional>

constexpr int kScaleEntries = 63;
constexpr uint8_t kSyncCode = 50;

// The k-th code from the bottom of the scale, 0 <= k < 63.
constexpr uint8_t ScaleCode(int k) {
  return static_cast<uint8_t>(k < 31 ? 225 + k : 33 + (k - 31));
}

// The row of a byte, or nothing for a byte outside the scale.
constexpr std::optional<int32_t> ScaleY(uint8_t code) {
  if (code >= 225) return 320 - 5 * (code - 225);
  if (code >= 33 && code <= 64) return 165 - 5 * (code - 33);
  return std::nullopt;
}
