#include "capturelog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTime>
#include <utility>

#include "timeline.h"

std::string CaptureLogPath() {
#ifdef _WIN32
  return "c:\\psocdata.txt";
#else
  return QFile::encodeName(QDir::homePath() + QStringLiteral("/psocdata.txt")).toStdString();
#endif
}

CaptureLog::CaptureLog(std::string path) : path_(std::move(path)) {}

void CaptureLog::LogStart() {
  LogFile.AssignFile(path_);
  LogFile.Rewrite();
  LogFile.WriteLn(LongTimeText(QTime::currentTime(), QLocale::system()));
}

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
