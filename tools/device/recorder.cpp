/*
 * Copies the sent bytes to a file; a failed write is only remembered, and Finish throws for the
 * first one.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

Recorder::Recorder(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
}

Recorder::~Recorder() {
  if (file_) std::fclose(file_);
}

void Recorder::Note(bool ok) {
  // EIO stands in when errno is 0, since error_ must be nonzero to count as a failure.
  if (!ok && error_ == 0) error_ = errno ? errno : EIO;
}

void Recorder::Record(const uint8_t* data, size_t size) {
  if (file_) Note(std::fwrite(data, 1, size, file_) == size);
}

void Recorder::Finish() {
  if (!file_) return;
  Note(std::fflush(file_) == 0);
  Note(std::fclose(file_) == 0);
  // Cleared before the throw, so the destructor does not close it again.
  file_ = nullptr;
  if (error_) throw std::runtime_error("writing " + path_ + " failed: " + std::strerror(error_));
}
