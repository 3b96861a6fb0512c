#pragma once
// The serial port over POSIX termios: raw 8N1, no flow control, DTR and RTS held
// off while open, any baud rate passed to the driver unchanged and read back.
// An event thread waits on the line and hands each batch of received bytes to the
// UI thread, waiting until the handler has run before it waits again.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TComPort : public QObject {
  Q_OBJECT
public:
  enum TBaudRate { brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
                   br19200, br38400, br56000, br57600, br115200 };

  explicit TComPort(QObject* parent = nullptr);
  ~TComPort() override;  // closes the port; no handler runs once destruction began

  std::string Port = "COM2";  // a device path; a bare name means /dev/<name>
  // Only the custom rate is honoured: every rate, named or not, goes to the
  // driver as CustomBaudRate. BaudRate is kept for callers that set brCustom.
  TBaudRate BaudRate = brCustom;
  int32_t CustomBaudRate = 9600;

  bool Connected() const;
  // Raise EComPort: "Unable to open com port", "SetCommState function failed",
  // "SetCommTimeouts failed", "GetCommModemStatus function failed" (port left open).
  void Open();
  // Closes even when purging fails; then raises "PurgeComm function failed".
  void Close();
  // At most count bytes, those already waiting; "ReadFile function failed".
  std::string ReadStr(int32_t count);

  // Bytes are waiting: runs on the UI thread inside the hand-over, count >= 1.
  std::function<void(QObject* sender, int32_t count)> OnRxChar;
  // A failure on the receiving path (counting, reading, a failure raised by
  // OnRxChar, the device gone). Runs once, on the UI thread, after the hand-over
  // has been released: it may call Close().
  std::function<void(const std::exception& failure)> OnRxFailure;

  static std::string DevicePath(const std::string& port);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
