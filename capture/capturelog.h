#pragma once
// The capture log: the file in which a capture is recorded. The log start writes
// the time line, each flush appends the incoming-data box's text as one block,
// and the log finish appends the last block and closes the file.
#include <string>

#include "capturehistory.h"
#include "textfile.h"

// The user's home folder as the system gives it ($HOME), bytes unchanged.
std::string HomeFolder();

// Where the capture log lies: c:\psocdata.txt on Windows, psocdata.txt in the
// user's home folder elsewhere. The plotter reads the same path.
std::string CaptureLogPath();

class CaptureLog {
  std::string path_;

public:
  // The box is flushed when it holds more than this many lines.
  static constexpr int kFlushLineCount = 200;

  // The log at `path`, with the history folder that belongs to it.
  explicit CaptureLog(std::string path);

  const std::string& path() const { return path_; }

  // Binds LogFile to the path, creates or empties the file and writes the time
  // line. LogFile stays open. A capture still in the file is kept in History
  // first; a file another writer holds is left as it is.
  void LogStart();

  // The check after every change of the box: above the threshold the box's text
  // is appended as a block and true is returned, so the caller empties the box.
  // A failure raises before anything is returned, so the box keeps its text.
  bool Flush(const std::string& boxText, int boxLineCount);

  // Appends the box's last text as a block and closes LogFile.
  void LogFinish(const std::string& boxText);

  // The writer's file, kept by the window for the whole run: unbound until the
  // first log start, open from a log start to its log finish.
  TextFile LogFile;

  // Where earlier captures of this log are kept.
  CaptureHistory History;
};
