#pragma once
// Output files named by their bytes. A file name need not be valid in the
// user's encoding, and Qt's file names are text: the file is opened here and
// handed to Qt's writers open.
#include <QFile>
#include <string>

// Creates or empties `path` and opens `file` on it for writing. Raises
// std::runtime_error "cannot write PATH: reason".
void OpenForWriting(const std::string& path, QFile& file);

// Raises std::runtime_error "cannot write PATH: reason" when `file` failed.
void CheckWritten(const std::string& path, const QFile& file);

bool PathExists(const std::string& path);
