#pragma once
// Text files as the capture log and the plotter use them. Text is bytes; nothing
// is translated. Every failure raises EInOutError with its code.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class HeldFile;

class TextFile {
public:
  enum class Mode { Unbound, Closed, Input, Output };

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes without raising

  void AssignFile(const std::string& path);  // binds; closes first when open
  // Creates the file, or empties it; open for writing. Other openers may read it
  // but not write it: a second writer is refused with code 32, and the file is
  // left as it was. A FIFO or a socket in the file's place is refused; a device
  // such as /dev/null is written like a file.
  void Rewrite();
  // The same, but a file that already holds something is first shown to
  // `beforeEmptying`, held by this writer, so that it can be kept elsewhere.
  void Rewrite(const std::function<void(HeldFile&)>& beforeEmptying);
  // Opens the existing file for writing at its end. When this variable already
  // writes the file that the path names, it goes on with it: the writes reach the
  // system unbuffered, so nothing waits to be written out, and the writer's claim
  // on the file never lapses. Otherwise it closes first and opens the path again,
  // so a file deleted or moved since it was opened fails with "File not found".
  void Append();
  // Opens for reading. Only a regular file is read: a FIFO, a socket or a device
  // could block the caller or never end.
  void Reset();

  // Reads one line: a CR ends it, CR LF is one break, a lone LF stays in the line.
  // At the end of the file it gives the empty line. A line longer than the memory
  // the program can get fails with a message that gives the line's number.
  std::string ReadLn();
  bool Eof();

  // Writes reach the system before the call returns, so a failure shows at the step
  // that caused it. A write that fails leaves a regular file as long as it was
  // before, so that writing the same text again later stores it once.
  void Write(std::string_view bytes);
  void WriteLn(std::string_view bytes = {});  // bytes, then CR LF, as one write

  void CloseFile();

  Mode mode() const { return mode_; }
  const std::string& path() const { return path_; }

private:
  void openForWriting(bool truncate, const std::function<void(HeldFile&)>* beforeEmptying);
  void empty(int& fd, const struct stat& st, const std::function<void(HeldFile&)>* beforeEmptying);
  bool stillNamesTheOpenFile() const;
  void writeAll(std::string_view first, std::string_view second);
  bool fillBuffer();

  std::string path_;
  Mode mode_ = Mode::Unbound;
  int fd_ = -1;
  bool regular_ = false;
  std::vector<char> buf_;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
  uint64_t linesRead_ = 0;
};

// A file that a log start is about to empty, held by that writer: nobody else
// writes it meanwhile. It can be given a second name or copied before it goes.
class HeldFile {
public:
  enum class LinkResult { Linked, NameTaken, NotPossibleHere };

  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  std::time_t modified() const { return modified_.tv_sec; }

  // Up to `max` bytes from the start of the file.
  std::string Head(size_t max) const;

  // Asks that the path be given a new, empty file instead of emptying this one,
  // so that this file stays whole for whoever still reads it, and for a second
  // name it may get. False when the folder does not allow it: the file is then
  // emptied in place as soon as the caller returns.
  bool KeepWhole();
  bool keptWhole() const { return freshFd_ >= 0; }

  // A second name for the file, without a copy; only after KeepWhole(), since an
  // emptied file would empty its second name too. NameTaken when `newPath`
  // exists; NotPossibleHere when the file system cannot (another file system,
  // no hard links). Other failures raise EInOutError.
  LinkResult LinkAs(const std::string& newPath) const;

  // A copy of the whole file to a new file at `newPath` (which must not exist),
  // to be run now or later, on any thread: it holds the file open for reading
  // until it has run or is destroyed. Raises EInOutError; a failed copy leaves
  // nothing at `newPath`.
  std::function<void(const std::string& newPath)> Copier() const;

private:
  friend class TextFile;
  HeldFile(std::string path, int fd, const struct stat& st);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  int openForReading() const;

  std::string path_;
  int fd_;
  dev_t dev_;
  ino_t ino_;
  mode_t mode_;
  uid_t uid_;
  gid_t gid_;
  int64_t size_;
  struct timespec modified_;
  int freshFd_ = -1;
  std::string freshPath_;  // where the new file waits until it takes the path
  std::string realPath_;   // the file the path leads to, past symbolic links
};
