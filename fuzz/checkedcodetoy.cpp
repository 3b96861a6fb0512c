// The scale as the plotter calls it, with its contract checked at every call:
// on entry LinePos stands on the byte whose code is passed; on return it stands
// on the byte that gave the row, or, when no byte of the scale is left, on the
// last byte of the line. So no call may ever stand beyond the line. The fuzzer
// hands it to the plotter in place of the real scale.
#include <optional>
#include <string>

#include "checkedcodetoy.h"
#include "codetoy.h"
#include "fuzzcheck.h"
#include "referenceplot.h"

namespace {

std::string Where(const std::string& code, int32_t pos, size_t len) {
  return "CodeToY('" + Escaped(code) + "') at LinePos " + std::to_string(pos) + " of a line of " +
         std::to_string(len);
}

// The row the scale must give from pos on, and where it must stop.
std::optional<int32_t> ExpectedRow(const std::string& line, int32_t& pos) {
  for (size_t p = size_t(pos); p <= line.size(); ++p)
    if (const auto y = reference::RowOf(static_cast<uint8_t>(line[p - 1]))) {
      pos = int32_t(p);
      return y;
    }
  pos = std::max<int32_t>(pos, int32_t(line.size()));
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> CheckedCodeToY(std::string code, const std::string& LineBuf, int32_t& LinePos) {
  const int32_t entryPos = LinePos;
  const auto where = [&] { return Where(code, entryPos, LineBuf.size()); };
  REQUIRE(LinePos >= 1 && size_t(LinePos) <= LineBuf.size(), where() + ": LinePos outside the line");
  REQUIRE(code == DecimalCode(static_cast<uint8_t>(LineBuf[size_t(LinePos - 1)])),
          where() + ": the code is not that of the byte at LinePos");

  int32_t expectedPos = LinePos;
  const std::optional<int32_t> expected = ExpectedRow(LineBuf, expectedPos);
  const std::optional<int32_t> y = CodeToY(code, LineBuf, LinePos);
  REQUIRE(y == expected, where() + ": row " + (y ? std::to_string(*y) : "none") + ", expected " +
                             (expected ? std::to_string(*expected) : "none"));
  REQUIRE(LinePos == expectedPos, where() + ": stops at " + std::to_string(LinePos) + ", expected " +
                                      std::to_string(expectedPos));
  return y;
}
