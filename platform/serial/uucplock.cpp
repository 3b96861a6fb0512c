#include "uucplock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "retry.h"

namespace {

enum class Holder { None, Live, Stale };

// The owner's process number: ten ASCII digits and a newline (the HDB form), or,
// from old programs, the number in binary. -1 when the file says nothing usable.
long LockOwner(const std::string& content) {
  if (content.size() == sizeof(int32_t) &&
      content.find_first_not_of(" 0123456789\n") != std::string::npos) {
    int32_t pid;
    std::memcpy(&pid, content.data(), sizeof pid);
    return pid;
  }
  char* end = nullptr;
  const long pid = std::strtol(content.c_str(), &end, 10);
  if (end == content.c_str()) return -1;
  return pid;
}

bool ProcessLives(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // EPERM: the process exists but belongs to someone else.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool ReadSmallFile(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buffer[64];
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
  ::close(fd);
  if (n < 0) return false;
  content.assign(buffer, size_t(n));
  return true;
}

// A lock that names no process, or a dead one, is stale, as the other programs
// that use these files take it. One this program may not read could be anyone's
// and counts as live; a folder that is not there holds no lock.
Holder LockHolder(const std::string& path) {
  std::string content;
  if (!ReadSmallFile(path, content))
    return errno == EACCES || errno == EPERM ? Holder::Live : Holder::None;
  return ProcessLives(LockOwner(content)) ? Holder::Live : Holder::Stale;
}

std::string OwnContent() {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
  return text;
}

bool WriteNewFile(const std::string& path, const std::string& content, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const ssize_t n = RetryOnEintr([&] { return ::write(fd, content.data(), content.size()); });
  err = n == ssize_t(content.size()) ? 0 : (n < 0 ? errno : ENOSPC);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err == 0;
}

// Writes the lock whole under a name of its own and links it into place, so that
// nobody ever reads a half-written lock and takes it for stale. EEXIST: a lock is
// there already.
int CreateLock(const std::string& dir, const std::string& lockPath) {
  const std::string content = OwnContent();
  const std::string temp = dir + "/LTMP." + std::to_string(::getpid());
  ::unlink(temp.c_str());  // a leftover of this process number can only be stale
  int err = 0;
  if (!WriteNewFile(temp, content, err)) return err;
  err = ::link(temp.c_str(), lockPath.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  // A file system without hard links: an exclusive create is the next best thing.
  if (err == EPERM || err == ENOTSUP) WriteNewFile(lockPath, content, err);
  return err;
}

}  // namespace

std::vector<std::string> UucpLock::DefaultDirs() {
  const char* value = std::getenv("DATALOGGER_LOCK_DIRS");
  if (!value) return {"/run/lock", "/var/lock"};
  std::vector<std::string> dirs;
  const std::string list = value;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::string UucpLock::LockName(const std::string& devicePath) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(devicePath.c_str(), nullptr), std::free);
  if (!real) return {};
  std::string name = real.get();
  if (name.rfind("/dev/", 0) == 0)
    name.erase(0, 5);
  else
    name.erase(0, name.find_first_not_of('/'));
  for (char& c : name)
    if (c == '/') c = '_';
  return name.empty() ? std::string() : "LCK.." + name;
}

int UucpLock::Acquire(const std::string& devicePath, const std::vector<std::string>& dirs) {
  Release();
  const std::string name = LockName(devicePath);
  if (name.empty()) return 0;  // no such device: opening it says so
  for (const std::string& dir : dirs) {
    const std::string lock = dir + "/" + name;
    const Holder holder = LockHolder(lock);
    if (holder == Holder::Live) return EBUSY;
    if (holder == Holder::Stale) ::unlink(lock.c_str());
  }
  for (const std::string& dir : dirs) {
    const std::string lock = dir + "/" + name;
    int err = CreateLock(dir, lock);
    if (err == EEXIST) {
      // Another program locked the device in the meantime, or a stale lock
      // stays because this program may not remove it: then it is ignored.
      if (LockHolder(lock) == Holder::Live) return EBUSY;
      continue;
    }
    if (err == 0) {
      path_ = lock;
      return 0;
    }
  }
  return 0;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  std::string content;
  // Someone who removed it as stale may have locked the device since.
  if (ReadSmallFile(path_, content) && content == OwnContent()) ::unlink(path_.c_str());
  path_.clear();
}
