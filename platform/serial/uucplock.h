#pragma once
// UUCP lock files, the claim on a serial device that other Linux serial programs
// (minicom, picocom, gammu, ...) make and honour: a file LCK..<name> in a lock
// folder holding the owner's process number as ten ASCII digits and a newline.
// A lock of a live process means the device is taken; a lock whose process is
// gone is stale (its owner crashed) and is removed.
//
// <name> is the device's path with symlinks resolved and "/dev/" taken off, each
// further "/" turned into "_": /dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 gives
// LCK..pts_3 (the way minicom names them).
//
// The lock folders are /run/lock and /var/lock, or those listed in the
// environment variable DATALOGGER_LOCK_DIRS (separated by ":"; set but empty: no
// lock files at all), so that tests keep their lock files in a folder of their own.
#include <string>
#include <vector>

class UucpLock {
public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Looks for a live lock of the device in every folder and, finding none, writes
  // this process's own in the first folder that takes it (none is no failure: a
  // folder the program may not write simply holds no lock of its own). Returns 0,
  // or EBUSY when another live process has the device locked.
  int Acquire(const std::string& devicePath, const std::vector<std::string>& dirs);
  // Removes the lock written by Acquire, if it is still this process's own.
  void Release();
  // The lock file held, empty when none is.
  const std::string& Path() const { return path_; }

  // "LCK..ttyUSB0" for /dev/ttyUSB0 (symlinks resolved); empty when the device
  // does not exist.
  static std::string LockName(const std::string& devicePath);
  static std::vector<std::string> DefaultDirs();

private:
  std::string path_;
};
