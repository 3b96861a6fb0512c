#pragma once
// The sample code scale as the plotter uses it: a code held as decimal text
// ("0" to "255") becomes a row of the upper panel. A code outside the scale is
// passed over, and the following bytes of the line are tried one at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The decimal text of a byte, without sign or leading zeros. The views point
// into static storage, so taking a byte never allocates.
std::string_view DecimalCode(uint8_t byte);

// The row of `code`, or, when `code` is not the decimal text of a byte of the
// scale, the row of the first later byte of `LineBuf` that is. Positions count
// from 1: on entry `LinePos` stands on the byte whose code is passed; on return
// it stands on the byte that gave the row, one step further for each byte
// passed over. The code is a copy, so the caller's text keeps what it passed.
//
// When the line ends before a byte of the scale is found, the result is empty
// and `LinePos` stands on the last byte of the line (unchanged when it already
// stood there or beyond); no byte past the end is read.
std::optional<int32_t> CodeToY(std::string code, const std::string& LineBuf, int32_t& LinePos);
