/*
 * Fixes each failure's message at construction, with errno translation and file error wording left
 * to the oserror functions.
 */
#include "exceptions.h"

#include "oserror.h"

Exception::Exception(std::string message)
    : Message(std::move(message)), address_(__builtin_return_address(0)) {}

// Code 2 reads "File not found", while 32 falls through to "I/O error 32".
EInOutError::EInOutError(int code) : Exception(InOutErrorMessage(code)), ErrorCode(code) {}

EComPort::EComPort(const std::string& what, int code, int err)
    : Exception(what + " (win error code: " + std::to_string(code) + ")"), WinCode(code), Errno(err) {}

EComPort EComPort::FromErrno(const std::string& what, int err) {
  // EBUSY gives WinCode 32, and Errno stays EBUSY.
  return EComPort(what, SystemErrorCode(err), err);
}
