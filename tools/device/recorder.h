#pragma once
// The copy of every byte sent, kept in a file for end-to-end checks (--out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class Recorder {
public:
  // Creates or empties the file. Throws std::runtime_error.
  explicit Recorder(const std::string& path);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Record(const uint8_t* data, size_t size);
  // Writes out what is buffered; throws std::runtime_error when any write failed.
  void Finish();

private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int error_ = 0;  // errno of the first failed write, 0 while all went well

  void Note(bool ok);
};
