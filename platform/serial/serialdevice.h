#pragma once
// The operating system's side of the serial port: opening and claiming the
// device, its line settings, waiting for it and reading it, and giving it back as
// it was found. TComPort holds the sessions, the event thread and the hand-over
// over it; each system has a file of its own behind this header.
//
// Every failure raises EComPort with the step's message and the system's error
// number; a failed Open leaves nothing open or claimed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SerialDevice {
public:
  SerialDevice();
  ~SerialDevice();  // Close(true)
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the device at `path` for this program alone, raw 8N1 at `rate` with DTR
  // and RTS held off, a read returning at once with what is waiting. Another
  // program's claim refuses it with the busy code 32: an exclusive open, an
  // advisory lock, a UUCP lock file in one of `lockDirs` (where the first of them
  // that is writable receives this program's own while the port is open).
  // "Unable to open com port", "SetCommState function failed",
  // "SetCommTimeouts failed".
  void Open(const std::string& path, int32_t rate, const std::vector<std::string>& lockDirs);
  bool IsOpen() const;
  // "GetCommModemStatus function failed"; a device without modem lines is fine.
  void ReadModemStatus();
  // Aborts pending output; 0, or the errno of the failure.
  int PurgeOutput();
  // Discards the input the driver still holds.
  void PurgeInput();

  // What waiting saw. `readable`: bytes are there; `gone`: the device hung up or
  // failed, and nothing more will come; `woken`: Wake() was called.
  struct Seen {
    bool readable = false;
    bool gone = false;
    bool woken = false;
  };
  // Waits for the line (unless watchLine is false) and for Wake(), at most
  // timeoutMs (-1: no limit). For the event thread alone.
  Seen Wait(bool watchLine, int timeoutMs);
  // From any thread: makes the event thread's Wait return.
  void Wake();
  // Reads at most `size` bytes of what is waiting; the count (0: nothing), or -1
  // with the errno in `err`. For the event thread alone.
  long Read(char* buffer, size_t size, int& err);

  // Puts the line settings and modem lines back as Open found them (unless
  // `restore` is false: a device that is gone has nothing to restore), gives up
  // the claims this program made and closes. Does nothing when not open.
  void Close(bool restore);

private:
  struct Handles;
  std::unique_ptr<Handles> h_;
};
