#include "codetoy.h"

#include <algorithm>
#include <array>
#include <limits>

#include "codescale.h"

namespace {

struct DecimalTable {
  // Three digits and a terminator per byte; `length` says how many are used.
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> length{};

  constexpr DecimalTable() {
    for (int b = 0; b < 256; ++b) {
      char digits[3];
      int n = 0;
      int v = b;
      do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      for (int i = 0; i < n; ++i) text[b][i] = digits[n - 1 - i];
      length[b] = static_cast<uint8_t>(n);
    }
  }
};

constexpr DecimalTable kDecimal;

// The byte whose decimal text `code` is exactly; anything else (a sign, a
// leading zero, a blank, more than 255) is no byte's text.
std::optional<uint8_t> ByteOfDecimal(std::string_view code) {
  if (code.empty() || code.size() > 3) return std::nullopt;
  if (code.size() > 1 && code[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace

std::string_view DecimalCode(uint8_t byte) { return {kDecimal.text[byte].data(), kDecimal.length[byte]}; }

std::optional<int32_t> CodeToY(std::string code, const std::string& LineBuf, int32_t& LinePos) {
  if (const auto byte = ByteOfDecimal(code))
    if (const auto y = ScaleY(*byte)) return y;

  // From here on every code is the decimal text of a byte of the line, so
  // matching the text is the same as looking up the byte itself.
  // Positions are 32-bit, so a line longer than that ends, for the scale, at
  // the last position that can be held.
  const int64_t lineLen = std::min<int64_t>(static_cast<int64_t>(LineBuf.size()),
                                            std::numeric_limits<int32_t>::max());
  if (LinePos < 0) return std::nullopt;
  for (int64_t pos = int64_t(LinePos) + 1; pos <= lineLen; ++pos) {
    LinePos = static_cast<int32_t>(pos);
    if (const auto y = ScaleY(static_cast<uint8_t>(LineBuf[size_t(pos - 1)]))) return y;
  }
  return std::nullopt;
}
