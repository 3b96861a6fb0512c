#pragma once
// The line settings both ends of a serial line here use: raw 8N1 without flow
// control, at any rate. Kept in a file of its own, free of Qt, because the
// kernel's arbitrary-rate interface cannot share a translation unit with
// <termios.h>; the simulated device builds it too.
#include <cstdint>

struct LineRate {
  uint32_t in = 0;
  uint32_t out = 0;
};

// Makes the terminal on fd raw: 8 data bits, no parity, one stop bit, no flow
// control of any kind, no translation, no signals, no hang-up at close. The rate
// goes to the driver unchanged (standard or not), and `applied` receives the
// rates the driver reports afterwards, which a driver may have rounded. The read
// timeouts (VMIN, VTIME) are left as they are. Returns 0, or the errno of the
// step that failed.
int SetRawLine(int fd, uint32_t rate, LineRate& applied);
