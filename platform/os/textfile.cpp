#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exceptions.h"
#include "oserror.h"
#include "retry.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }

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

// The messages name a missing folder "path not found" and a missing file in an
// existing folder "file not found"; POSIX reports both as ENOENT.
int OpenErrorCode(int err, const std::string& path) {
  if (err == ENOENT && (path.empty() || !IsDirectory(FolderOf(path))))
    return oserr::PathNotFound;
  return SystemErrorCode(err);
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

}  // namespace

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

void TextFile::Rewrite() { openForWriting(true); }

void TextFile::Append() { openForWriting(false); }

void TextFile::openForWriting(bool truncate) {
  if (mode_ == Mode::Unbound) Fail(oserr::FileNotAssigned);
  if (fd_ >= 0) CloseFile();

  // Never O_TRUNC: the file may only be emptied once this writer holds the lock,
  // so a refused second writer leaves it untouched.
  const int flags = O_WRONLY | O_CLOEXEC | (truncate ? O_CREAT : O_APPEND);
  const int fd = RetryOnEintr([&] { return ::open(path_.c_str(), flags, 0666); });
  if (fd < 0) Fail(OpenErrorCode(errno, path_));

  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(SystemErrorCode(errno));
    // Only regular files take the writer's lock: a device such as /dev/full is one
    // node for the whole system, and a lock on it would refuse every other program
    // that writes to it.
    if (S_ISREG(st.st_mode)) {
      LockForWriting(fd);
      if (truncate && ::ftruncate(fd, 0) != 0) Fail(SystemErrorCode(errno));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  fd_ = fd;
  mode_ = Mode::Output;
}

void TextFile::Reset() {
  if (mode_ == Mode::Unbound) Fail(oserr::FileNotAssigned);
  if (fd_ >= 0) CloseFile();

  const int fd = RetryOnEintr([&] { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) Fail(OpenErrorCode(errno, path_));

  fd_ = fd;
  mode_ = Mode::Input;
  buf_.resize(kReadChunk);
  bufPos_ = bufLen_ = 0;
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
  std::string line;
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
}

bool TextFile::Eof() {
  if (mode_ != Mode::Input) Fail(oserr::FileNotOpenForInput);
  return bufPos_ == bufLen_ && !fillBuffer();
}

void TextFile::Write(std::string_view bytes) {
  if (mode_ != Mode::Output) Fail(oserr::FileNotOpenForOutput);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd_, p, left); });
    if (n < 0) Fail(SystemErrorCode(errno));
    // A write that takes nothing would loop for ever; the device has no room.
    if (n == 0) Fail(oserr::DiskFull);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TextFile::WriteLn(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void TextFile::CloseFile() {
  if (fd_ < 0) Fail(oserr::FileNotOpen);
  const int fd = fd_;
  fd_ = -1;
  mode_ = Mode::Closed;
  buf_.clear();
  buf_.shrink_to_fit();
  bufPos_ = bufLen_ = 0;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) Fail(SystemErrorCode(errno));
}
