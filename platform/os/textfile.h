#pragma once
// Text files as the capture log and the plotter use them. Text is bytes; nothing
// is translated. Every failure raises EInOutError with its code.
#include <string>
#include <string_view>
#include <vector>

class TextFile {
public:
  enum class Mode { Unbound, Closed, Input, Output };

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes without raising

  void AssignFile(const std::string& path);  // binds; closes first when open
  // Creates the file, or empties it; open for writing. Other openers may read it
  // but not write it: a second writer is refused with code 32.
  void Rewrite();
  // Closes first when open; then opens the existing file for writing at its end.
  void Append();
  void Reset();  // opens for reading

  // Reads one line: a CR ends it, CR LF is one break, a lone LF stays in the line.
  // At the end of the file it gives the empty line.
  std::string ReadLn();
  bool Eof();

  // Writes reach the system before the call returns, so a failure shows at the step
  // that caused it.
  void Write(std::string_view bytes);
  void WriteLn(std::string_view bytes = {});  // bytes, then CR LF

  void CloseFile();

  Mode mode() const { return mode_; }
  const std::string& path() const { return path_; }

private:
  void openForWriting(bool truncate);
  bool fillBuffer();

  std::string path_;
  Mode mode_ = Mode::Unbound;
  int fd_ = -1;
  std::vector<char> buf_;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
};
