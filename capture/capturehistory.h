#pragma once
// The capture history: before a log start empties a capture log that holds a
// capture, the capture is kept in a folder of its own, under a name that says
// when it was made. The newest captures are kept, within a count and a size.
//
// Folders, by the log they belong to:
// - the default log (psocdata.txt in the home folder): the history folder itself,
//   $XDG_DATA_HOME/datalogger/captures, by default ~/.local/share/datalogger/captures;
// - any other log: the subfolder other-logs/<the log's absolute path, "%" written
//   "%25" and "/" written "%2F", without the leading "/"> of that folder, so that
//   the captures of different logs never mix.
// A kept capture is <date>_<time>.txt, e.g. 2026-12-24_14-15-09.txt, with "-2",
// "-3", ... before ".txt" when that name is taken.
#include <cstdint>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HeldFile;
class QObject;

// The default log's history folder, as bytes.
std::string CaptureHistoryFolder();
// The history folder of the capture log at `logPath`.
std::string CaptureHistoryFolder(const std::string& logPath);

struct HistoryLimit {
  size_t captures = 50;
  uint64_t bytes = uint64_t(1) << 30;
};

// The limit in force: the environment variable DATALOGGER_HISTORY_LIMIT, else
// the key "limit" of the section [history] in the program's configuration file
// ($XDG_CONFIG_HOME/datalogger/datalogger.conf, by default
// ~/.config/datalogger/datalogger.conf), else 50 captures and 1 GiB.
HistoryLimit HistoryLimitSetting();
// A limit as written: a count, a size with a unit (K, M, G or T, powers of 1024,
// with or without "B" or "iB"), or both, separated by blanks or commas:
// "100", "500M", "20, 2G". A count of 0 turns the history off. A part that is
// not understood keeps its default.
HistoryLimit ParseHistoryLimit(const std::string& text);

// The name of a capture without its ".txt": the date and time it was started,
// "2026-12-24_14-15-09". The time comes from the time line (in the regional
// form it was written in), the date from the file's modification time, a day
// earlier when the capture ran past midnight.
std::string CaptureName(const std::string& timeLine, std::time_t modified);

// Whether a log whose first bytes are `head` (of `size` in all) holds a capture:
// anything after the time line but the empty blocks of a failed start or of a
// capture without data.
bool HoldsCapture(const std::string& head, int64_t size);

class CaptureHistory {
public:
  struct Entry {
    std::string path;
    std::string name;  // the file name
    uint64_t size = 0;
  };

  explicit CaptureHistory(std::string folder);
  ~CaptureHistory();  // waits for copies still running: they may hold the only copy
  CaptureHistory(const CaptureHistory&) = delete;
  CaptureHistory& operator=(const CaptureHistory&) = delete;

  const std::string& folder() const { return folder_; }

  // Keeps the capture that `log` holds, if it holds one, then drops the oldest
  // beyond the limit. Never raises: a capture that could not be kept is told to
  // OnFailure. On the log's own file system the capture is given a second name
  // and the log a new file, so nothing is copied; on another one it is copied
  // by a thread of the history's own while the new capture runs. The oldest are
  // dropped on that thread too.
  void Keep(HeldFile& log);

  // Told once for each capture that could not be kept, on the thread that made
  // this history, from its event loop: after the log start that tried, and
  // after the handler that ran it.
  std::function<void(const std::exception&)> OnFailure;

  // Returns once the copies and removals begun so far have ended.
  void WaitForBackgroundWork();

  // The captures kept in `folder`, oldest first.
  static std::vector<Entry> List(const std::string& folder);

private:
  bool linkIn(const HeldFile& log, const std::string& stem, HistoryLimit limit);
  void copyLater(std::function<void(const std::string&)> copy, const std::string& stem, HistoryLimit limit);
  void copyIn(const std::function<void(const std::string&)>& copy, const std::string& stem, HistoryLimit limit);
  void prune(HistoryLimit limit, const std::string& keep);
  void report(const std::exception& failure);
  void later(std::function<void()> work);  // on the history's own thread
  void runQueue();

  std::string folder_;
  std::unique_ptr<QObject> receiver_;  // lives on the making thread; failures are told through it
  std::mutex pruning_;

  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<std::function<void()>> queue_;
  bool working_ = false;
  bool stopping_ = false;
  std::thread worker_;
};
