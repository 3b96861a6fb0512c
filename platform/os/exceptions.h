#pragma once
// The failures the system raises. Each carries the message the user sees; the
// dispatch point shows it in the standard error box.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message);
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const { return "Exception"; }
  // Where the failure was raised: the caller of the constructor.
  const void* Address() const { return address_; }

  std::string Message;

private:
  const void* address_;
};

// A text-file step failed; ErrorCode is the system's error number or one of the
// file layer's own codes (102 to 105).
class EInOutError : public Exception {
public:
  explicit EInOutError(int code);
  const char* ClassName() const override { return "EInOutError"; }
  int ErrorCode;
};

// Text that is not a valid integer.
class EConvertError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EConvertError"; }
};

// A step of the serial port failed. The message ends in " (win error code: N)",
// N being the system's error number; Errno keeps the errno it was translated
// from (0 when there was none), for logs and tests.
class EComPort : public Exception {
public:
  EComPort(const std::string& what, int code, int err = 0);
  // The code translated from an errno value.
  static EComPort FromErrno(const std::string& what, int err);
  const char* ClassName() const override { return "EComPort"; }
  int WinCode;
  int Errno;
};
