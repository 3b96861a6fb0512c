#pragma once
// Line settings of the device's end of the line, kept apart from the rest of
// the tool because the kernel's arbitrary-rate interface cannot share a
// translation unit with <termios.h>.
#include <cstdint>

// Makes the terminal on fd raw 8N1 without flow control or modem control, at the
// given rate in bits per second (any rate, not only the standard ones). Returns
// the output rate the driver reports afterwards, or 0 when it refused the
// settings; errno then tells why.
uint32_t SetRawLine(int fd, uint32_t baud);
