#pragma once
// The scale with its contract checked at every call; see checkedcodetoy.cpp.
#include <cstdint>
#include <optional>
#include <string>

std::optional<int32_t> CheckedCodeToY(std::string code, const std::string& LineBuf, int32_t& LinePos);
