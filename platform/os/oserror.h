#pragma once
// The system's error numbers as the messages of the file layer and the serial port
// use them: not found 2, path not found 3, too many open files 4, access denied 5,
// sharing violation 32, disk full 112, and so on.
#include <string>

namespace oserr {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int SharingViolation = 32;
constexpr int DiskFull = 112;
// The file layer's own codes.
constexpr int FileNotAssigned = 102;
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int FileNotOpenForOutput = 105;
}  // namespace oserr

// The system's error number for an errno value; values the table does not name
// pass through unchanged.
int SystemErrorCode(int err);

// The text-file failure message for a code: "File not found", ..., "I/O error %d".
std::string InOutErrorMessage(int code);
