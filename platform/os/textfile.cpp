#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "exceptions.h"
#include "oserror.h"
#include "retry.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// The system's "incorrect function": the operation does not suit this kind of file.
constexpr int kWrongKindOfFile = 1;
constexpr int kNotEnoughMemory = 8;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }

[[noreturn]] void FailWith(int code, std::string message) {
  EInOutError e(code);
  e.Message = std::move(message);
  throw e;
}

const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  return "a special file";
}

[[noreturn]] void RefuseKind(mode_t mode) {
  FailWith(kWrongKindOfFile, std::string("File is ") + KindOfFile(mode) + ", not a regular file");
}

// Waiting for the other end of a FIFO, or a socket's peer, would hold the caller
// for as long as nobody comes.
bool IsPipeOrSocket(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The messages name a missing folder "path not found" and a missing file in an
// existing folder "file not found"; POSIX reports both as ENOENT.
int OpenErrorCode(int err, const std::string& path) {
  if (err == ENOENT && (path.empty() || !IsDirectory(FolderOf(path))))
    return oserr::PathNotFound;
  return SystemErrorCode(err);
}

// A FIFO without a reader and a socket refuse a non-blocking open with ENXIO;
// they are refused for what they are.
[[noreturn]] void FailToOpen(int err, const std::string& path) {
  struct stat st {};
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && IsPipeOrSocket(st.st_mode)) RefuseKind(st.st_mode);
  Fail(OpenErrorCode(err, path));
}

// Opened without blocking, so that a FIFO cannot hold the caller; once it is
// known to be something else, reads and writes block as usual.
void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(SystemErrorCode(errno));
}

// Takes the writer's lock on the whole file. The lock belongs to the open file
// description, so a second writer is refused even inside this process, where
// process-owned record locks would silently be shared.
void LockForWriting(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  if (RetryOnEintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lk); }) != 0) {
    const int err = errno;
    if (err == EAGAIN || err == EACCES) Fail(oserr::SharingViolation);
    // A file system without record locks still gets its file written; only the
    // guard against a second writer is lost there.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return;
    Fail(SystemErrorCode(err));
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void WriteWhole(int fd, const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, p, left); });
    if (n < 0) Fail(SystemErrorCode(errno));
    if (n == 0) Fail(oserr::DiskFull);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Read by offset, so the reading descriptor's own position does not matter and
// a copy can run more than once.
void CopyFileContent(int from, int to) {
  off_t at = 0;
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::copy_file_range(from, &at, to, nullptr, 1 << 30, 0); });
    if (n == 0) return;
    if (n > 0) continue;
    const int err = errno;
    // Some file systems and kernels copy only by hand.
    if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF) break;
    Fail(SystemErrorCode(err));
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::pread(from, buf.data(), buf.size(), at); });
    if (n < 0) Fail(SystemErrorCode(errno));
    if (n == 0) return;
    WriteWhole(to, buf.data(), static_cast<size_t>(n));
    at += n;
  }
}

}  // namespace

// ---- HeldFile -------------------------------------------------------------

HeldFile::HeldFile(std::string path, int fd, const struct stat& st)
    : path_(std::move(path)),
      fd_(fd),
      dev_(st.st_dev),
      ino_(st.st_ino),
      mode_(st.st_mode),
      uid_(st.st_uid),
      gid_(st.st_gid),
      size_(st.st_size),
      modified_(st.st_mtim) {}

HeldFile::~HeldFile() {
  if (freshFd_ >= 0) {
    ::close(freshFd_);
    ::unlink(freshPath_.c_str());
  }
}

int HeldFile::openForReading() const {
  const std::string& at = realPath_.empty() ? path_ : realPath_;
  const int fd = RetryOnEintr([&] { return ::open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) FailToOpen(errno, at);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
    ::close(fd);
    Fail(oserr::FileNotFound);  // the path names another file by now
  }
  return fd;
}

std::string HeldFile::Head(size_t max) const {
  const int fd = openForReading();
  std::string head(max, '\0');
  const ssize_t n = RetryOnEintr([&] { return ::pread(fd, head.data(), max, 0); });
  const int err = errno;
  ::close(fd);
  if (n < 0) Fail(SystemErrorCode(err));
  head.resize(static_cast<size_t>(n));
  return head;
}

bool HeldFile::KeepWhole() {
  if (freshFd_ >= 0) return true;
  char* real = ::realpath(path_.c_str(), nullptr);
  if (!real) return false;
  realPath_ = real;
  std::free(real);
  // Beside the file, so that renaming it over the file replaces it in one step.
  std::string name = FolderOf(realPath_) + "/." + NameOf(realPath_) + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The new file is the old one's successor: same permissions, same owner
  // where the system lets the owner be given away.
  if (::fchmod(fd, mode_ & 0777) != 0 || (::fchown(fd, uid_, gid_) != 0 && errno != EPERM)) {
    ::close(fd);
    ::unlink(name.c_str());
    return false;
  }
  try {
    LockForWriting(fd);
  } catch (const EInOutError&) {
    ::close(fd);
    ::unlink(name.c_str());
    return false;
  }
  freshFd_ = fd;
  freshPath_ = name;
  return true;
}

HeldFile::LinkResult HeldFile::LinkAs(const std::string& newPath) const {
  if (!keptWhole()) return LinkResult::NotPossibleHere;
  if (::linkat(AT_FDCWD, realPath_.c_str(), AT_FDCWD, newPath.c_str(), 0) != 0) {
    const int err = errno;
    if (err == EEXIST) return LinkResult::NameTaken;
    if (err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP || err == ENOSYS)
      return LinkResult::NotPossibleHere;
    Fail(OpenErrorCode(err, newPath));
  }
  struct stat st {};
  if (::stat(newPath.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
    // The path was given another file between our look and the link.
    ::unlink(newPath.c_str());
    return LinkResult::NotPossibleHere;
  }
  return LinkResult::Linked;
}

std::function<void(const std::string&)> HeldFile::Copier() const {
  const std::shared_ptr<const int> from(new int(openForReading()), [](const int* fd) {
    ::close(*fd);
    delete fd;
  });
  const struct timespec modified = modified_;
  return [from, modified](const std::string& newPath) {
    const int to = RetryOnEintr(
        [&] { return ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
    if (to < 0) Fail(OpenErrorCode(errno, newPath));
    try {
      CopyFileContent(*from, to);
    } catch (...) {
      ::close(to);
      ::unlink(newPath.c_str());
      throw;
    }
    // The copy carries the original's date, as a second name would.
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ::futimens(to, times);
    if (::close(to) != 0 && errno != EINTR) {
      const int err = errno;
      ::unlink(newPath.c_str());
      Fail(SystemErrorCode(err));
    }
  };
}

// ---- TextFile -------------------------------------------------------------

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TextFile::AssignFile(const std::string& path) {
  const bool wasOpen = fd_ >= 0;
  path_ = path;
  mode_ = Mode::Closed;
  // Bound to the new path even when closing the old file reports a failure.
  if (wasOpen) CloseFile();
}

void TextFile::Rewrite() { openForWriting(true, nullptr); }

void TextFile::Rewrite(const std::function<void(HeldFile&)>& beforeEmptying) {
  openForWriting(true, &beforeEmptying);
}

void TextFile::Append() { openForWriting(false, nullptr); }

bool TextFile::stillNamesTheOpenFile() const {
  struct stat open {}, named {};
  return ::fstat(fd_, &open) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(open, named);
}

void TextFile::openForWriting(bool truncate, const std::function<void(HeldFile&)>* beforeEmptying) {
  if (mode_ == Mode::Unbound) Fail(oserr::FileNotAssigned);
  if (!truncate && mode_ == Mode::Output && stillNamesTheOpenFile()) {
    // Another program may have added to it; appending goes on at its end.
    if (regular_ && ::lseek(fd_, 0, SEEK_END) < 0) Fail(SystemErrorCode(errno));
    return;
  }
  if (fd_ >= 0) CloseFile();

  // Never O_TRUNC: the file may only be emptied once this writer holds the lock,
  // so a refused second writer leaves it untouched.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (truncate ? O_CREAT : O_APPEND);
  int fd = RetryOnEintr([&] { return ::open(path_.c_str(), flags, 0666); });
  if (fd < 0) FailToOpen(errno, path_);

  bool regular = false;
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(SystemErrorCode(errno));
    if (IsPipeOrSocket(st.st_mode)) RefuseKind(st.st_mode);
    ClearNonBlocking(fd);
    // Only regular files take the writer's lock: a device such as /dev/full is one
    // node for the whole system, and a lock on it would refuse every other program
    // that writes to it.
    regular = S_ISREG(st.st_mode);
    if (regular) {
      LockForWriting(fd);
      if (truncate) empty(fd, st, beforeEmptying);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  fd_ = fd;
  regular_ = regular;
  mode_ = Mode::Output;
}

// `fd` holds the lock. When the file is kept whole, a new file takes its place
// and `fd` becomes that file's descriptor, its lock taken before it got the name,
// so that no other writer finds the path unclaimed at any moment.
void TextFile::empty(int& fd, const struct stat& st, const std::function<void(HeldFile&)>* beforeEmptying) {
  if (beforeEmptying && *beforeEmptying && st.st_size > 0) {
    HeldFile held(path_, fd, st);
    (*beforeEmptying)(held);
    if (held.keptWhole()) {
      if (::rename(held.freshPath_.c_str(), held.realPath_.c_str()) != 0) Fail(SystemErrorCode(errno));
      ::close(fd);
      fd = held.freshFd_;
      held.freshFd_ = -1;
      return;
    }
  }
  if (::ftruncate(fd, 0) != 0) Fail(SystemErrorCode(errno));
}

void TextFile::Reset() {
  if (mode_ == Mode::Unbound) Fail(oserr::FileNotAssigned);
  if (fd_ >= 0) CloseFile();

  const int fd = RetryOnEintr([&] { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) FailToOpen(errno, path_);
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(SystemErrorCode(errno));
    if (S_ISDIR(st.st_mode)) Fail(oserr::AccessDenied);
    if (!S_ISREG(st.st_mode)) RefuseKind(st.st_mode);
    ClearNonBlocking(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }

  fd_ = fd;
  regular_ = true;
  mode_ = Mode::Input;
  buf_.resize(kReadChunk);
  bufPos_ = bufLen_ = 0;
  linesRead_ = 0;
}

// The end of the file is not remembered: a reader of a log still being written
// sees what was appended since it last met the end.
bool TextFile::fillBuffer() {
  const ssize_t n = RetryOnEintr([&] { return ::read(fd_, buf_.data(), buf_.size()); });
  if (n < 0) Fail(SystemErrorCode(errno));
  bufPos_ = 0;
  bufLen_ = static_cast<size_t>(n);
  return n > 0;
}

std::string TextFile::ReadLn() {
  if (mode_ != Mode::Input) Fail(oserr::FileNotOpenForInput);
  const uint64_t lineNumber = ++linesRead_;
  std::string line;
  try {
    for (;;) {
      if (bufPos_ == bufLen_ && !fillBuffer()) return line;
      const char* start = buf_.data() + bufPos_;
      const size_t avail = bufLen_ - bufPos_;
      const void* cr = std::memchr(start, '\r', avail);
      if (!cr) {
        line.append(start, avail);
        bufPos_ = bufLen_;
        continue;
      }
      const size_t len = static_cast<const char*>(cr) - start;
      line.append(start, len);
      bufPos_ += len + 1;
      // The LF of a CR LF may lie in the next chunk.
      if (bufPos_ == bufLen_ && !fillBuffer()) return line;
      if (buf_[bufPos_] == '\n') ++bufPos_;
      return line;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  line = std::string();
  FailWith(kNotEnoughMemory, "Not enough memory to read line " + std::to_string(lineNumber));
}

bool TextFile::Eof() {
  if (mode_ != Mode::Input) Fail(oserr::FileNotOpenForInput);
  return bufPos_ == bufLen_ && !fillBuffer();
}

void TextFile::Write(std::string_view bytes) { writeAll(bytes, {}); }

void TextFile::WriteLn(std::string_view bytes) { writeAll(bytes, "\r\n"); }

// One write, whole or not at all: what a failed write had put in the file is cut
// off again, or writing the same text again would store its first part twice.
// The file grew by what this write put in, so that is what comes off.
void TextFile::writeAll(std::string_view first, std::string_view second) {
  if (mode_ != Mode::Output) Fail(oserr::FileNotOpenForOutput);
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  struct iovec* part = parts;
  int count = 2;
  off_t written = 0;
  try {
    while (count > 0) {
      if (part->iov_len == 0) {
        ++part;
        --count;
        continue;
      }
      const ssize_t n = RetryOnEintr([&] { return ::writev(fd_, part, count); });
      if (n < 0) Fail(SystemErrorCode(errno));
      // A write that takes nothing would loop for ever; the device has no room.
      if (n == 0) Fail(oserr::DiskFull);
      written += n;
      size_t done = static_cast<size_t>(n);
      while (count > 0 && done >= part->iov_len) {
        done -= part->iov_len;
        ++part;
        --count;
      }
      if (count > 0) {
        part->iov_base = static_cast<char*>(part->iov_base) + done;
        part->iov_len -= done;
      }
    }
  } catch (...) {
    struct stat st {};
    if (regular_ && written > 0 && ::fstat(fd_, &st) == 0 && st.st_size >= written &&
        ::ftruncate(fd_, st.st_size - written) == 0)
      ::lseek(fd_, st.st_size - written, SEEK_SET);
    throw;
  }
}

void TextFile::CloseFile() {
  if (fd_ < 0) Fail(oserr::FileNotOpen);
  const int fd = fd_;
  fd_ = -1;
  regular_ = false;
  mode_ = Mode::Closed;
  buf_.clear();
  buf_.shrink_to_fit();
  bufPos_ = bufLen_ = 0;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) Fail(SystemErrorCode(errno));
}
