/*
 * Opens output files by their raw path bytes and turns failures into exceptions that name the
 * path.
 */
#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "retry.h"

void OpenForWriting(const std::string& path, QFile& file) {
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  // On success the QFile owns the descriptor and closes it; on failure it is still ours to close.
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
  }
}

void CheckWritten(const std::string& path, const QFile& file) {
  // QFile buffers its writes, so a full disk may show only after a flush.
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
