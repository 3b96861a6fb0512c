// The capture history: which logs are kept and under what name, where, within
// which limit, without a copy on the log's own file system and in the
// background on another, and what a failure to keep one does.
#include <sys/stat.h>
#include <utime.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "capturehistory.h"
#include "capturelog.h"
#include "exceptions.h"
#include "smalldisk.h"

namespace {

// An unreadable file gives "<missing>" and not an empty array, so a comparison can tell a lost
// file from an empty one.
QByteArray ReadRaw(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// caller runs on.
void WriteRaw(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

// A capture log as a finished capture leaves it, written at `when`.
void WriteLog(const QString& path, const QByteArray& content, const QDateTime& when) {
  WriteRaw(path, content);
  // Set after the content, because writing would move the modification time to now. The history
  // takes the date in a capture's name from it.
  const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
  QCOMPARE(::utime(path.toLocal8Bit().constData(), &times), 0);
}

// Keeps the order in which List gives the entries, and the tests compare whole lists, so they
// check the order as well as the names.
QStringList Names(const std::string& folder) {
  QStringList names;
  for (const CaptureHistory::Entry& e : CaptureHistory::List(folder)) names << QString::fromStdString(e.name);
  return names;
}

// Text without a zone is read as local time. The expected names are local time too, so the tests
// do not depend on the machine's zone.
QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

}  // namespace

// Qt Test runs the private slots one after another and repeats a test for each row of the slot of
// the same name ending in _data. init and cleanup surround every such run, so no row sees the
// captures of another. Most tests lay out a log, call LogStart, which is the step that keeps the
// previous capture, and then look into the history folder.
class TestCaptureHistory : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void captureNames_data();
  void captureNames();
  void whatHoldsACapture_data();
  void whatHoldsACapture();
  void limits_data();
  void limits();
  void limitFromEnvironmentAndConfigFile();
  void folders_data();
  void folders();

  void logStartKeepsThePreviousCaptureWithoutCopying();
  void logsWithoutACaptureAreNotKept_data();
  void logsWithoutACaptureAreNotKept();
  void takenNamesGetANumber();
  void logHeldByAnotherWriterIsNeverMoved();
  void limitDropsTheOldest_data();
  void limitDropsTheOldest();
  void folderThatCannotBeMadeIsToldOnce();
  void otherFileSystemIsCopiedInTheBackground();
  void folderTakingNoNewFileCopiesFirst();
  void logBehindASymbolicLink();
  void otherLogKeepsItsCapturesApart();

private:
  // The default log's name in the test's home folder. That is why its captures go straight into
  // folder() and not below other-logs.
  QString log() const { return home_->path() + "/psocdata.txt"; }
  std::string folder() const { return (data_->path() + "/datalogger/captures").toStdString(); }

  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<QTemporaryDir> data_;
  std::unique_ptr<QTemporaryDir> config_;
};

// The paths reach the code under test through the environment, so this has to come before a test
// builds its CaptureLog. Assigning a new QTemporaryDir deletes the folder of the run before.
void TestCaptureHistory::init() {
  home_ = std::make_unique<QTemporaryDir>();
  data_ = std::make_unique<QTemporaryDir>();
  config_ = std::make_unique<QTemporaryDir>();
  qputenv("HOME", home_->path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", data_->path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
  qunsetenv("DATALOGGER_HISTORY_LIMIT");
}

// Runs even when a failed check has left the test early, so a limit set there does not outlive it.
void TestCaptureHistory::cleanup() { qunsetenv("DATALOGGER_HISTORY_LIMIT"); }

void TestCaptureHistory::captureNames_data() {
  QTest::addColumn<QByteArray>("timeLine");
  QTest::addColumn<QDateTime>("modified");
  QTest::addColumn<QString>("name");
  QTest::newRow("24-hour clock") << QByteArray("14:15:09") << At("2026-12-24T15:00:00") << "2026-12-24_14-15-09";
  // The date comes from the file's modification time, the clock time from the time line. 23:59:58
  // is later than 00:10:00, so the capture must have begun the day before: the 25th becomes the
  // 24th.
  QTest::newRow("ran past midnight") << QByteArray("23:59:58") << At("2026-12-25T00:10:00") << "2026-12-24_23-59-58";
  // Equal times stay on the same day; the step back is for a start later than the modification
  // time.
  QTest::newRow("finished the same second") << QByteArray("8:00:00") << At("2026-01-02T08:00:00") << "2026-01-02_08-00-00";
  QTest::newRow("afternoon on a 12-hour clock") << QByteArray("2:15:09 PM") << At("2026-12-24T15:00:00") << "2026-12-24_14-15-09";
  QTest::newRow("noon") << QByteArray("12:00:01 PM") << At("2026-12-24T15:00:00") << "2026-12-24_12-00-01";
  // 12 AM is hour 0: 00:05:00 lies before 00:30:00, so the date stays the 24th. Taken as 12:05 it
  // would fall on the day before.
  QTest::newRow("after midnight on a 12-hour clock") << QByteArray("12:05:00 AM") << At("2026-12-24T00:30:00") << "2026-12-24_00-05-00";
  QTest::newRow("designator first") << QByteArray("PM 3:04:05") << At("2026-12-24T16:00:00") << "2026-12-24_15-04-05";
  QTest::newRow("dots as separators") << QByteArray("14.15.09") << At("2026-12-24T15:00:00") << "2026-12-24_14-15-09";
  QTest::newRow("no time in it: the file's") << QByteArray("\xff\x01 x") << At("2026-12-24T15:00:07") << "2026-12-24_15-00-07";
  // Digits in the right shape are not enough. With no valid time the name takes both date and time
  // from the file.
  QTest::newRow("not a time: the file's") << QByteArray("99:99:99") << At("2026-12-24T15:00:07") << "2026-12-24_15-00-07";
}

void TestCaptureHistory::captureNames() {
  QFETCH(QByteArray, timeLine);
  QFETCH(QDateTime, modified);
  QFETCH(QString, name);
  QCOMPARE(QString::fromStdString(CaptureName(timeLine.toStdString(), modified.toSecsSinceEpoch())), name);
}

// A log holds a capture once something other than empty blocks follows its time line. An empty
// block is a bare CR LF, while a lone CR or LF is received data.
void TestCaptureHistory::whatHoldsACapture_data() {
  QTest::addColumn<QByteArray>("head");
  QTest::addColumn<qint64>("size");  // of the whole file; the head's when -1
  QTest::addColumn<bool>("holds");
  QTest::newRow("empty file") << QByteArray() << qint64(-1) << false;
  QTest::newRow("a failed start: the time line") << QByteArray("14:15:09\r\n") << qint64(-1) << false;
  QTest::newRow("a capture without data") << QByteArray("14:15:09\r\n\r\n") << qint64(-1) << false;
  QTest::newRow("a late flush of nothing") << QByteArray("14:15:09\r\n\r\n\r\n") << qint64(-1) << false;
  QTest::newRow("a block") << QByteArray("14:15:09\r\nx\r\n") << qint64(-1) << true;
  QTest::newRow("data after empty blocks") << QByteArray("1:00:00\r\n\r\n\r\n2") << qint64(-1) << true;
  // After the time line come LF, CR, LF. The last two are the block's line break, so the first LF
  // counts as data.
  QTest::newRow("a received LF") << QByteArray("14:15:09\r\n\n\r\n") << qint64(-1) << true;
  QTest::newRow("a received CR") << QByteArray("14:15:09\r\n\r\r\n") << qint64(-1) << true;
  QTest::newRow("unfinished, with data") << QByteArray("14:15:09\r\nabc") << qint64(-1) << true;
  QTest::newRow("no line break at all") << QByteArray("hello") << qint64(-1) << false;
  // The head shows nothing but an empty block, yet the file is longer than the head. What was not
  // read counts as data, so that a capture is kept rather than lost when in doubt.
  QTest::newRow("more beyond what was read") << QByteArray("14:15:09\r\n\r\n") << qint64(1 << 20) << true;
  QTest::newRow("a time line longer than what was read") << QByteArray(100, '1') << qint64(1 << 20) << true;
}

void TestCaptureHistory::whatHoldsACapture() {
  QFETCH(QByteArray, head);
  QFETCH(qint64, size);
  QFETCH(bool, holds);
  // A size of -1 stands for a file read to its end, so the head's own length is passed.
  QCOMPARE(HoldsCapture(head.toStdString(), size < 0 ? head.size() : size), holds);
}

void TestCaptureHistory::limits_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<qulonglong>("captures");
  QTest::addColumn<qulonglong>("bytes");
  // Units are powers of 1024, and this is also the default size. A word with a unit sets the size,
  // one without sets the count, in either order, and whichever is not given keeps its default.
  const qulonglong G = 1ull << 30;
  QTest::newRow("nothing: the defaults") << "" << 50ull << G;
  QTest::newRow("a count") << "100" << 100ull << G;
  QTest::newRow("off") << "0" << 0ull << G;
  QTest::newRow("a size") << "500M" << 50ull << (500ull << 20);
  QTest::newRow("both, blank between") << "20 2G" << 20ull << 2 * G;
  // 3K is 3 * 1024 = 3072 bytes, and the bare 7 is the count.
  QTest::newRow("both, comma between") << "3K, 7" << 7ull << 3072ull;
  QTest::newRow("units written out") << "1GiB 2" << 2ull << G;
  QTest::newRow("bytes") << "1234B" << 50ull << 1234ull;
  QTest::newRow("terabytes") << "2t" << 50ull << (2ull << 40);
  QTest::newRow("not understood") << "lots 5X -3" << 50ull << G;
  QTest::newRow("understood beside not") << "many 9" << 9ull << G;
  // This many times 2^40 does not fit into 64 bits. The word is dropped like one not understood,
  // instead of wrapping round to some small limit that would delete captures.
  QTest::newRow("too large a size") << "99999999999999T" << 50ull << G;
}

void TestCaptureHistory::limits() {
  QFETCH(QString, text);
  QFETCH(qulonglong, captures);
  QFETCH(qulonglong, bytes);
  const HistoryLimit limit = ParseHistoryLimit(text.toStdString());
  QCOMPARE(qulonglong(limit.captures), captures);
  QCOMPARE(qulonglong(limit.bytes), bytes);
}

void TestCaptureHistory::limitFromEnvironmentAndConfigFile() {
  QCOMPARE(qulonglong(HistoryLimitSetting().captures), 50ull);
  QVERIFY(QDir(config_->path()).mkpath("datalogger"));
  // The limit under [General] must not be taken for the one under [history]. The quotes keep the
  // comma within one value.
  WriteRaw(config_->path() + "/datalogger/datalogger.conf",
           "[General]\nlimit=1\n\n[history]\n; the newest only\nlimit = \"7, 100M\"\n");
  QCOMPARE(qulonglong(HistoryLimitSetting().captures), 7ull);
  QCOMPARE(qulonglong(HistoryLimitSetting().bytes), 100ull << 20);
  // The environment replaces the file's setting as a whole: 3 gives the count, and the size goes
  // back to the default of 1 GiB, not to the file's 100M.
  qputenv("DATALOGGER_HISTORY_LIMIT", "3");
  QCOMPARE(qulonglong(HistoryLimitSetting().captures), 3ull);
  QCOMPARE(qulonglong(HistoryLimitSetting().bytes), 1ull << 30);
}

void TestCaptureHistory::folders_data() {
  QTest::addColumn<QByteArray>("dataHome");  // XDG_DATA_HOME; unset when empty
  QTest::addColumn<QByteArray>("logPath");   // relative to the home folder unless absolute
  QTest::addColumn<QByteArray>("folder");    // "~" for the home folder
  QTest::newRow("default log, no XDG_DATA_HOME") << QByteArray() << QByteArray("psocdata.txt")
                                                 << QByteArray("~/.local/share/datalogger/captures");
  QTest::newRow("default log, XDG_DATA_HOME") << QByteArray("/data") << QByteArray("psocdata.txt")
                                              << QByteArray("/data/datalogger/captures");
  QTest::newRow("a relative XDG_DATA_HOME counts for nothing") << QByteArray("data") << QByteArray("psocdata.txt")
                                                               << QByteArray("~/.local/share/datalogger/captures");
  // The path is tidied before it is compared with the default log's, and the folder x need not
  // exist for that.
  QTest::newRow("default log written otherwise") << QByteArray("/data") << QByteArray("./x/../psocdata.txt")
                                                 << QByteArray("/data/datalogger/captures");
  QTest::newRow("another log") << QByteArray("/data") << QByteArray("/mnt/usb/run 1.txt")
                               << QByteArray("/data/datalogger/captures/other-logs/mnt%2Fusb%2Frun 1.txt");
  // A slash becomes %2F and a percent sign %25. Without the second, /a%2Fb and /a/b would both end
  // in a%2Fb and share one folder.
  QTest::newRow("another log with a percent sign") << QByteArray("/data") << QByteArray("/a%2Fb")
                                                   << QByteArray("/data/datalogger/captures/other-logs/a%252Fb");
  // Paths are handled as bytes. Passing them through a QString could change bytes that are not
  // valid UTF-8 and so lead to another folder.
  QTest::newRow("not UTF-8") << QByteArray("/d\xe9") << QByteArray("/m\xff/log")
                             << QByteArray("/d\xe9/datalogger/captures/other-logs/m\xff%2Flog");
}

void TestCaptureHistory::folders() {
  QFETCH(QByteArray, dataHome);
  QFETCH(QByteArray, logPath);
  QFETCH(QByteArray, folder);
  if (dataHome.isEmpty()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", dataHome);
  const QByteArray home = home_->path().toLocal8Bit();
  // Relative log paths are resolved against the current folder, so it has to be the home folder
  // for both spellings to mean the same file.
  QVERIFY(QDir::setCurrent(home_->path()));
  const std::string log = (logPath.startsWith('/') ? logPath : home + "/" + logPath).toStdString();
  const std::string relative = logPath.startsWith('/') ? log : logPath.toStdString();
  folder.replace("~", home);
  QCOMPARE(QByteArray::fromStdString(CaptureHistoryFolder(log)), folder);
  QCOMPARE(QByteArray::fromStdString(CaptureHistoryFolder(relative)), folder);
  if (logPath == "psocdata.txt") QCOMPARE(QByteArray::fromStdString(CaptureHistoryFolder()), folder);
}

// The capture is given a second name and the log a new file: a reader of the
// old file reads on in the old capture, and nothing is copied.
void TestCaptureHistory::logStartKeepsThePreviousCaptureWithoutCopying() {
  CaptureLog capture(log().toStdString());
  QCOMPARE(capture.History.folder(), folder());
  capture.LogStart();
  // 201 is the box's line count. Flush writes from 201 lines on; at 200 it would do nothing.
  QVERIFY(capture.Flush("first block", 201));
  capture.LogFinish("last block");
  const QByteArray kept = ReadRaw(log());
  struct stat before {};
  QCOMPARE(::stat(log().toLocal8Bit().constData(), &before), 0);
  // Opened before the next log start and read partly, so that the rest is read after the log has
  // changed files.
  QFile reader(log());
  QVERIFY(reader.open(QIODevice::ReadOnly));
  QCOMPARE(reader.read(3), kept.left(3));

  capture.LogStart();
  capture.LogFinish("next");
  QCOMPARE(reader.readAll(), kept.mid(3));

  const std::vector<CaptureHistory::Entry> entries = CaptureHistory::List(folder());
  QCOMPARE(entries.size(), size_t(1));
  QCOMPARE(ReadRaw(QString::fromStdString(entries[0].path)), kept);
  // The name must come from the time line up to its CR and from the modification time the log had
  // before it was kept.
  QCOMPARE(entries[0].name, CaptureName(kept.left(kept.indexOf('\r')).toStdString(), before.st_mtime) + ".txt");
  struct stat keptFile {};
  QCOMPARE(::stat(entries[0].path.c_str(), &keptFile), 0);
  QCOMPARE(keptFile.st_ino, before.st_ino);  // the same file, not a copy
  QCOMPARE(keptFile.st_mode, before.st_mode);
  QVERIFY(ReadRaw(log()).endsWith("\r\nnext\r\n"));
  // Two line breaks, the time line's and that of "next": nothing of the previous capture is left
  // in the new log.
  QCOMPARE(ReadRaw(log()).count("\r\n"), 2);
}

using LogSetup = std::function<void(CaptureLog&)>;
// Lets Qt Test carry the function in a data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(LogSetup)

void TestCaptureHistory::logsWithoutACaptureAreNotKept_data() {
  QTest::addColumn<LogSetup>("setup");
  QTest::newRow("no log yet") << LogSetup([](CaptureLog&) {});
  QTest::newRow("a failed start: only the time line") << LogSetup([](CaptureLog& c) { c.LogStart(); });
  QTest::newRow("a capture without data") << LogSetup([](CaptureLog& c) {
    c.LogStart();
    c.LogFinish("");
  });
  QTest::newRow("an empty file") << LogSetup([](CaptureLog& c) { WriteRaw(QString::fromStdString(c.path()), ""); });
  // The limit is set after the CaptureLog was built and still has to count, so it must not be read
  // once in the constructor.
  QTest::newRow("history turned off") << LogSetup([](CaptureLog& c) {
    qputenv("DATALOGGER_HISTORY_LIMIT", "0");
    c.LogStart();
    c.LogFinish("data");
  });
}

void TestCaptureHistory::logsWithoutACaptureAreNotKept() {
  QFETCH(LogSetup, setup);
  CaptureLog capture(log().toStdString());
  setup(capture);
  capture.LogStart();
  QCOMPARE(Names(folder()), QStringList());
  // One line break means the log was started afresh and holds just the new time line.
  QCOMPARE(ReadRaw(log()).count("\r\n"), 1);
}

void TestCaptureHistory::takenNamesGetANumber() {
  CaptureLog capture(log().toStdString());
  for (const char* block : {"one", "two", "three"}) {
    // Time line and modification time are the same in each round, so all three captures ask for
    // the same name.
    WriteLog(log(), QByteArray("10:00:00\r\n") + block + "\r\n", At("2026-03-04T10:05:00"));
    capture.LogStart();
  }
  // The plain name comes first although '-' sorts before '.', so the order is not that of the file
  // names' bytes: -2 and -3 are later captures.
  QCOMPARE(Names(folder()), QStringList({"2026-03-04_10-00-00.txt", "2026-03-04_10-00-00-2.txt",
                                          "2026-03-04_10-00-00-3.txt"}));
  QCOMPARE(ReadRaw(QString::fromStdString(folder()) + "/2026-03-04_10-00-00-3.txt"), QByteArray("10:00:00\r\nthree\r\n"));
}

void TestCaptureHistory::logHeldByAnotherWriterIsNeverMoved() {
  WriteRaw(log(), "10:00:00\r\nprecious\r\n");
  TextFile other;
  other.AssignFile(log().toStdString());
  other.Append();
  CaptureLog capture(log().toStdString());
  try {
    capture.LogStart();
    QFAIL("no failure");
  } catch (const EInOutError& e) {
    // 32 is the code for a file another writer holds. Any other failure would mean that the log
    // start got further than it may.
    QCOMPARE(e.ErrorCode, 32);
  }
  QCOMPARE(ReadRaw(log()), QByteArray("10:00:00\r\nprecious\r\n"));
  QCOMPARE(Names(folder()), QStringList());
  // Not even the folder exists: the refusal has to come before the history touches the disk.
  QVERIFY(!QFile::exists(QString::fromStdString(folder())));
}

void TestCaptureHistory::limitDropsTheOldest_data() {
  QTest::addColumn<QByteArray>("limit");
  QTest::addColumn<QStringList>("left");
  // Two older captures are there already, 100 bytes each; three more come, 1000 bytes each.
  const QStringList all = {"2020-01-01_00-00-01.txt", "2020-01-01_00-00-02.txt", "2026-03-04_10-00-00.txt",
                           "2026-03-04_10-00-01.txt", "2026-03-04_10-00-02.txt"};
  QTest::newRow("within the limit") << QByteArray("") << all;
  QTest::newRow("by count") << QByteArray("3") << all.mid(2);
  // Counted from the newest: 1000 + 1000 = 2000 fits, the third makes 3000 and goes. Everything
  // older goes with it, although another 100 bytes would just fit 2100, so the history has no
  // gaps.
  QTest::newRow("by size") << QByteArray("2100B") << all.mid(3);
  // 3 * 1000 + 2 * 100 = 3200: a total equal to the limit is still within it.
  QTest::newRow("by size, older small ones stay within") << QByteArray("3200B") << all;
  // The newest capture stays even when it alone is over the size, 1000 bytes against 10.
  QTest::newRow("the newest alone over the size") << QByteArray("10B") << all.mid(4);
}

void TestCaptureHistory::limitDropsTheOldest() {
  QFETCH(QByteArray, limit);
  QFETCH(QStringList, left);
  QVERIFY(QDir().mkpath(QString::fromStdString(folder())));
  for (const char* name : {"2020-01-01_00-00-01.txt", "2020-01-01_00-00-02.txt"})
    WriteRaw(QString::fromStdString(folder()) + "/" + name, QByteArray(100, 'o'));
  // Not a capture: never counted, never removed.
  WriteRaw(QString::fromStdString(folder()) + "/notes.txt", "mine");
  if (!limit.isEmpty()) qputenv("DATALOGGER_HISTORY_LIMIT", limit);
  CaptureLog capture(log().toStdString());
  for (int i = 0; i < 3; ++i) {
    const QByteArray time = "10:00:0" + QByteArray::number(i);
    // Time 8 bytes, its line break 2, filling 1000 - 8 - 4 = 988, last line break 2: exactly 1000
    // bytes, which the size rows count on.
    WriteLog(log(), time + "\r\n" + QByteArray(1000 - time.size() - 4, 'x') + "\r\n", At("2026-03-04T10:05:00"));
    capture.LogStart();
  }
  // Waits so that the list is not read while captures are still being dropped.
  capture.History.WaitForBackgroundWork();
  QCOMPARE(Names(folder()), left);
  QVERIFY(QFile::exists(QString::fromStdString(folder()) + "/notes.txt"));
}

// A history folder that cannot be made: the capture goes on, and the failure is
// told once, after the log start.
void TestCaptureHistory::folderThatCannotBeMadeIsToldOnce() {
  // A regular file where the data folder should be makes creating any folder below it fail.
  WriteRaw(data_->path() + "/plain", "a file, not a folder");
  qputenv("XDG_DATA_HOME", (data_->path() + "/plain").toLocal8Bit());
  CaptureLog capture(log().toStdString());
  std::vector<std::string> told;
  capture.History.OnFailure = [&](const std::exception& e) { told.push_back(e.what()); };
  WriteRaw(log(), "10:00:00\r\nlost\r\n");
  capture.LogStart();
  QVERIFY(told.empty());  // not yet: the log start is still running
  // The failure is delivered through the event loop, so the callback runs here and not inside
  // LogStart.
  QCoreApplication::processEvents();
  QCOMPARE(told, std::vector<std::string>{"Previous capture not kept in " + data_->path().toStdString() +
                                          "/plain/datalogger/captures: Invalid filename"});
  QVERIFY(capture.Flush("goes on", 201));
  capture.LogFinish("");
  QVERIFY(ReadRaw(log()).endsWith("\r\ngoes on\r\n\r\n"));
  QCoreApplication::processEvents();
  // Writing on and finishing must not report the same failure again.
  QCOMPARE(told.size(), size_t(1));
}

// The log on a disk of its own: the capture is copied by a thread while the
// new capture already runs, from the old file, which the new one never touches.
void TestCaptureHistory::otherFileSystemIsCopiedInTheBackground() {
  // Mounted over the home folder, so that log and history lie on different file systems and a
  // second name for the file is impossible. Declared before the log, it also outlives it.
  SmallDisk disk(home_->path(), "4m");
  if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
  QByteArray content = "10:00:00\r\n";
  // Characters 33 to 122 in turn: no line breaks among them, and a piece missing or out of place
  // shows in the comparison.
  for (int i = 0; i < 20000; ++i) content += char(33 + i % 90);
  content += "\r\n";
  WriteLog(log(), content, At("2026-03-04T10:05:00"));
  CaptureLog capture(log().toStdString());
  std::vector<std::string> told;
  capture.History.OnFailure = [&](const std::exception& e) { told.push_back(e.what()); };
  capture.LogStart();
  QVERIFY(capture.Flush("new capture", 201));
  capture.History.WaitForBackgroundWork();
  // A failed copy would be told through the event loop, so without this the list would be empty
  // whatever happened.
  QCoreApplication::processEvents();
  QCOMPARE(told, std::vector<std::string>());
  QCOMPARE(Names(folder()), QStringList{"2026-03-04_10-00-00.txt"});
  const QString kept = QString::fromStdString(folder()) + "/2026-03-04_10-00-00.txt";
  QCOMPARE(ReadRaw(kept), content);
  // The copy has to carry over the modification time, which a newly written file would not have by
  // itself.
  QCOMPARE(QFileInfo(kept).lastModified(), At("2026-03-04T10:05:00"));
  QVERIFY(ReadRaw(log()).endsWith("\r\nnew capture\r\n"));
  // No half-made copy is left behind.
  QCOMPARE(QDir(QString::fromStdString(folder())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Where the log's folder takes no new file (here: a disk out of inodes), the log
// is emptied where it stands, so its capture is copied before.
void TestCaptureHistory::folderTakingNoNewFileCopiesFirst() {
  SmallDisk disk(home_->path(), "1m,nr_inodes=2");  // the folder and the log
  if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
  WriteLog(log(), "10:00:00\r\nkept\r\n", At("2026-03-04T10:05:00"));
  struct stat before {};
  QCOMPARE(::stat(log().toLocal8Bit().constData(), &before), 0);
  CaptureLog capture(log().toStdString());
  std::vector<std::string> told;
  capture.History.OnFailure = [&](const std::exception& e) { told.push_back(e.what()); };
  // No wait for background work follows: the copy must be complete when this returns, since the
  // only original is emptied here.
  capture.LogStart();
  capture.LogFinish("new");
  QCoreApplication::processEvents();
  QCOMPARE(told, std::vector<std::string>());
  QCOMPARE(ReadRaw(QString::fromStdString(folder()) + "/2026-03-04_10-00-00.txt"), QByteArray("10:00:00\r\nkept\r\n"));
  struct stat after {};
  QCOMPARE(::stat(log().toLocal8Bit().constData(), &after), 0);
  // The same inode shows that the log was emptied in place and not replaced by a new file.
  QCOMPARE(after.st_ino, before.st_ino);
  QVERIFY(ReadRaw(log()).endsWith("\r\nnew\r\n"));
}

// A log that is a symbolic link stays one: the file it leads to is kept, and the
// new capture is written where the link leads.
void TestCaptureHistory::logBehindASymbolicLink() {
  QVERIFY(QDir(home_->path()).mkpath("data"));
  const QString real = home_->path() + "/data/real.txt";
  WriteLog(real, "10:00:00\r\nkept\r\n", At("2026-03-04T10:05:00"));
  // The first argument is the file led to, the second the link's own name.
  QVERIFY(QFile::link(real, log()));
  CaptureLog capture(log().toStdString());
  capture.LogStart();
  capture.LogFinish("new");
  QVERIFY(QFileInfo(log()).isSymLink());
  QVERIFY(ReadRaw(real).endsWith("\r\nnew\r\n"));
  // The folder follows the log's own path, not the link's target; otherwise the capture would be
  // below other-logs.
  QCOMPARE(ReadRaw(QString::fromStdString(folder()) + "/2026-03-04_10-00-00.txt"), QByteArray("10:00:00\r\nkept\r\n"));
  // Nothing else, hidden or not, may stay beside the real file after the exchange.
  QCOMPARE(QDir(home_->path() + "/data").entryList(QDir::Files | QDir::Hidden), QStringList{"real.txt"});
}

void TestCaptureHistory::otherLogKeepsItsCapturesApart() {
  const QString other = home_->path() + "/other.txt";
  WriteLog(other, "10:00:00\r\nother\r\n", At("2026-03-04T10:05:00"));
  CaptureLog capture(other.toStdString());
  const std::string apart = CaptureHistoryFolder(other.toStdString());
  QVERIFY(apart.starts_with(folder() + "/other-logs/"));
  QCOMPARE(capture.History.folder(), apart);
  capture.LogStart();
  QCOMPARE(Names(apart), QStringList{"2026-03-04_10-00-00.txt"});
  // other-logs lies inside this folder, but List does not go down into it, so one log's limit does
  // not count another's captures.
  QCOMPARE(Names(folder()), QStringList());

  // Paths too long for one folder name: still one folder each, within the
  // longest name a file system takes.
  const std::string tail = "/" + std::string(300, 'n') + "/log.txt";
  // Written out, the name would be 1 + 3 + 300 + 3 + 7 = 314 bytes, over the 255 allowed. The
  // paths differ in their first letter alone, so cutting off the front would make them share a
  // folder.
  const std::string a = CaptureHistoryFolder("/a" + tail), b = CaptureHistoryFolder("/b" + tail);
  QVERIFY(a != b);
  for (const std::string& f : {a, b}) QVERIFY(f.size() - f.find_last_of('/') - 1 <= 255);
}

// Provides the QCoreApplication that processEvents needs, without asking for a display.
QTEST_GUILESS_MAIN(TestCaptureHistory)
#include "tst_capturehistory.moc"
