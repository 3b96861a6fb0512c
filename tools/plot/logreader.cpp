/*
 * Splits a file into lines at each CR, working through one buffer that fill() reloads once Next()
 * has used it up. The descriptor reads ahead by whole chunks, so offset_ counts the bytes handed
 * out instead of asking the system. A failing system call mostly ends in fail(), which reads errno
 * and so has to run before anything else changes it.
 */
#include "logreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "retry.h"

namespace {
constexpr size_t kChunk = 64 * 1024;
}

LogReader::LogReader(std::string path) : path_(std::move(path)), buf_(kChunk) {
  fd_ = RetryOnEintr([&] { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd_ < 0) fail("cannot open");
  struct stat st {};
  // Opening a directory for reading succeeds, so it is turned down here. The destructor does not
  // run when a constructor throws, hence the close by hand.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EISDIR;
    fail("cannot read");
  }
}

LogReader::~LogReader() {
  if (fd_ >= 0) ::close(fd_);
}

void LogReader::fail(const char* what) const {
  throw std::runtime_error(std::string(what) + " " + path_ + ": " + std::strerror(errno));
}

bool LogReader::fill() {
  const ssize_t n = RetryOnEintr([&] { return ::read(fd_, buf_.data(), buf_.size()); });
  if (n < 0) fail("cannot read");
  bufPos_ = 0;
  bufLen_ = static_cast<size_t>(n);
  return n > 0;
}

bool LogReader::Next(std::string& line) {
  line.clear();
  lineOffset_ = offset_;
  bool any = false;
  for (;;) {
    if (bufPos_ == bufLen_ && !fill()) {
      lastEnd_ = End::EndOfFile;
      return any;
    }
    any = true;
    const char* start = buf_.data() + bufPos_;
    const size_t avail = bufLen_ - bufPos_;
    const void* cr = std::memchr(start, '\r', avail);
    if (!cr) {
      line.append(start, avail);
      bufPos_ = bufLen_;
      offset_ += int64_t(avail);
      continue;
    }
    const size_t len = size_t(static_cast<const char*>(cr) - start);
    line.append(start, len);
    bufPos_ += len + 1;
    // With "ab", CR, LF at offset 0, this gives 3 and the LF below makes it 4, where the next line
    // begins.
    offset_ += int64_t(len) + 1;
    // The LF of a CR LF may lie in the next chunk, or not be written yet.
    if (bufPos_ == bufLen_ && !fill()) {
      // An LF that comes later would open the next line; a caller following the file seeks back to
      // lineOffset() and reads the line again.
      lastEnd_ = End::BreakAtEnd;
      return true;
    }
    if (buf_[bufPos_] == '\n') {
      ++bufPos_;
      ++offset_;
    }
    lastEnd_ = End::Break;
    return true;
  }
}

void LogReader::Seek(int64_t offset) {
  if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) fail("cannot read");
  offset_ = lineOffset_ = offset;
  // Drops the bytes read ahead, which belong to the old position.
  bufPos_ = bufLen_ = 0;
}

int64_t LogReader::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("cannot read");
  return int64_t(st.st_size);
}

bool LogReader::StillAtPath() const {
  struct stat open {}, named {};
  if (::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
  // Device and inode together identify a file, so a new file under the old name is told apart.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool LogReader::StartsWith(const std::string& bytes) const {
  std::string head(bytes.size(), '\0');
  size_t got = 0;
  while (got < head.size()) {
    // pread leaves the read position alone, so Next() carries on undisturbed.
    const ssize_t n = RetryOnEintr(
        [&] { return ::pread(fd_, head.data() + got, head.size() - got, off_t(got)); });
    if (n <= 0) return false;
    got += size_t(n);
  }
  return head == bytes;
}
