#pragma once
// The serial ports of the system plus those named in DATALOGGER_EXTRA_PORTS
// (device paths separated by ":"), sorted as text ignoring case.
#include <string>
#include <vector>

// Raises EComPort "Registry error" with the code when the system's list cannot
// be read. No serial port at all is an empty list, not a failure.
std::vector<std::string> EnumComPorts();

// Case-insensitive, character by character: COM1, COM10, COM2.
void SortPortNames(std::vector<std::string>& names);
