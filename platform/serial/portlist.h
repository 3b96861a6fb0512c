#pragma once
// The serial ports of the system plus those named in DATALOGGER_EXTRA_PORTS
// (device paths separated by ":"), sorted as text ignoring case. A port that is
// an active kernel console is never listed, extra or not: reading it would steal
// the console's input, and changing its settings disturbs the machine's own log.
#include <string>
#include <vector>

// The system's lists are read under `root` (sys/class/tty, proc/consoles), so
// that a test can give a tree of its own; the ports are named /dev/<name> all the
// same. Raises EComPort "Registry error" with the code when the system's list
// cannot be read. No serial port at all is an empty list, not a failure.
std::vector<std::string> EnumComPorts(const std::string& root = "/");

// Case-insensitive, character by character: COM1, COM10, COM2.
void SortPortNames(std::vector<std::string>& names);
