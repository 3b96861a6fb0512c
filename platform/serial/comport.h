#pragma once
// The serial port component: raw 8N1, no flow control, DTR and RTS held off
// while open, any baud rate passed to the driver unchanged and read back; the
// line settings and modem lines are put back as they were found at close. An
// event thread reads the bytes off the line as soon as they arrive, into a
// buffer of its own, and hands them to the UI thread in batches; it hands over
// one batch at a time, the next only once the handler has run. The device calls
// themselves live in SerialDevice.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  // Where UUCP lock files are honoured and this port's own is written
  // (UucpLock::DefaultDirs(): /run/lock and /var/lock, or DATALOGGER_LOCK_DIRS).
  std::vector<std::string> LockDirs;

  bool Connected() const;
  // Raise EComPort: "Unable to open com port" (code 32: another program holds
  // the port), "SetCommState function failed", "SetCommTimeouts failed",
  // "GetCommModemStatus function failed" (port left open).
  void Open();
  // Bytes already read off the line still reach OnRxChar first (unless the
  // receiving path failed, or the port is being destroyed). Closes even when
  // purging fails; then raises "PurgeComm function failed".
  void Close();
  // At most count bytes of those read off the line and not yet taken;
  // "ReadFile function failed" when the port is not open.
  std::string ReadStr(int32_t count);

  // Bytes are waiting: runs on the UI thread inside the hand-over, count >= 1.
  std::function<void(QObject* sender, int32_t count)> OnRxChar;
  // A failure on the receiving path (reading, a failure raised by OnRxChar, the
  // device gone: "The device was disconnected"), after every byte read before it
  // reached OnRxChar. Runs once, on the UI thread, after the hand-over has been
  // released: it may call Close().
  std::function<void(const std::exception& failure)> OnRxFailure;

  static std::string DevicePath(const std::string& port);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
