#pragma once
// A second, deliberately plain reading of the text-to-number rules, to hold
// StrToInt against: digits are compared as text against the limits instead of
// being accumulated, so an overflow slip in one cannot hide in the other.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

// Every control byte and the space count as a blank before the number.
inline bool IsLeadingBlank(unsigned char c) { return c <= 0x20; }

inline bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Same length digit strings compare as numbers when compared as text.
inline bool NotAbove(std::string_view digits, std::string_view limit) {
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

inline std::optional<int32_t> Hex(std::string_view digits) {
  if (digits.empty() || !AllOf(digits, IsHexDigit)) return std::nullopt;
  digits = WithoutLeadingZeros(digits);
  if (digits.size() > 8) return std::nullopt;
  return static_cast<int32_t>(std::stoul(std::string(digits), nullptr, 16));
}

inline std::optional<int32_t> Decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !AllOf(text, IsDecimalDigit)) return std::nullopt;
  const std::string_view digits = WithoutLeadingZeros(text);
  if (!NotAbove(digits, negative ? "2147483648" : "2147483647")) return std::nullopt;
  const long long magnitude = std::stoll(std::string(digits));
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

inline std::optional<int32_t> StrToInt(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsLeadingBlank(static_cast<unsigned char>(text[start]))) ++start;
  const std::string_view rest = text.substr(start);
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"})
    if (rest.starts_with(prefix)) return Hex(rest.substr(prefix.size()));
  return Decimal(rest);
}

}  // namespace reference
