#include "capturelog.h"

#include <pwd.h>
#include <unistd.h>

#include <QLocale>
#include <QTime>
#include <cstdlib>
#include <utility>

#include "timeline.h"

// Taken as bytes: a home folder whose name is not valid text in the user's
// encoding must still be the folder that is opened.
std::string HomeFolder() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string CaptureLogPath() {
#ifdef _WIN32
  return "c:\\psocdata.txt";
#else
  const std::string home = HomeFolder();
  return (home == "/" ? "" : home) + "/psocdata.txt";
#endif
}

CaptureLog::CaptureLog(std::string path) : path_(std::move(path)), History(CaptureHistoryFolder(path_)) {}

void CaptureLog::LogStart() {
  LogFile.AssignFile(path_);
  LogFile.Rewrite([this](HeldFile& earlier) { History.Keep(earlier); });
  LogFile.WriteLn(LongTimeText(QTime::currentTime(), QLocale::system()));
}

// Append keeps the log's descriptor, and with it the writer's claim, as long as
// the path still names the file being written.
bool CaptureLog::Flush(const std::string& boxText, int boxLineCount) {
  if (boxLineCount <= kFlushLineCount) return false;
  LogFile.Append();
  LogFile.WriteLn(boxText);
  return true;
}

void CaptureLog::LogFinish(const std::string& boxText) {
  LogFile.Append();
  LogFile.WriteLn(boxText);
  LogFile.CloseFile();
}
