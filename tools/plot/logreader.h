#pragma once
// Reads a capture log line by line, as the plotter reads it (a CR ends a line,
// an LF right after it belongs to the break, a lone LF stays in the line), and
// says where each line begins in the file, so that a page can be found again by
// seeking. The file is opened for reading only and never locked: the capture
// writer may be appending to it meanwhile.
//
// The window's text file reader has no offsets, and cannot tell a line ended by
// its break from one cut off by the end of what has been written so far, which
// following a growing log needs.
#include <cstdint>
#include <string>
#include <vector>

class LogReader {
public:
  enum class End {
    Break,        // a CR, and the byte after it is known
    BreakAtEnd,   // a CR that is the last byte so far: its LF may still come
    EndOfFile,    // no CR before the end (the last line, or one still being written)
  };

  // Raises std::runtime_error naming the file and the system's reason.
  explicit LogReader(std::string path);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // The next line into `line`; false when nothing is left (then `line` is
  // empty). lineOffset() is where it began, offset() where the next one begins.
  bool Next(std::string& line);
  End lastEnd() const { return lastEnd_; }
  int64_t lineOffset() const { return lineOffset_; }
  int64_t offset() const { return offset_; }

  void Seek(int64_t offset);
  // The size of the open file now, and whether the path still names it.
  int64_t Size() const;
  bool StillAtPath() const;
  // Whether the file begins with `bytes` now.
  bool StartsWith(const std::string& bytes) const;
  const std::string& path() const { return path_; }

private:
  bool fill();
  [[noreturn]] void fail(const char* what) const;

  std::string path_;
  int fd_ = -1;
  std::vector<char> buf_;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
  int64_t offset_ = 0;      // of buf_[bufPos_]
  int64_t lineOffset_ = 0;
  End lastEnd_ = End::EndOfFile;
};
