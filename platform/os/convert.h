#pragma once
// Text to number, as the baud-rate chooser needs it.
#include <cstdint>
#include <string_view>

// Optional leading blanks, then either an optional sign and decimal digits that fit
// 32 bits signed, or a hexadecimal number after "$", "x", "X", "0x" or "0X" that fits
// 32 bits; nothing may follow. Anything else raises EConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
