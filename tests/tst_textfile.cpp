// Text files: the line reader, the error codes of every step, sharing between
// writers, and bytes passing through untouched.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "exceptions.h"
#include "fifounblocker.h"
#include "textfile.h"

namespace {

using Step = std::function<void(const std::string& dir)>;

// QVERIFY and QCOMPARE return from this helper only: a failure here is recorded, yet the calling
// test runs on.
void WriteRaw(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray ReadRaw(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // The marker keeps an absent file apart from an empty one, which reads as an empty array.
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// The size is passed along, so that NUL bytes do not cut the text short.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// A listening socket bound at `path`, as a server leaves it in the file system.
int BoundSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts out zeroed and the copy leaves the last byte alone, so the path ends in a NUL even
  // when strncpy fills its limit.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) return -1;
  return fd;
}

// The step on a FIFO at `path`; should the step wait for the FIFO's other end
// after all, it is let go after a while instead of hanging the test.
void OnFifo(const std::string& path, const std::function<void(TextFile&)>& step) {
  QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
  FifoUnblocker guard(path, std::chrono::seconds(2));
  TextFile f;
  f.AssignFile(path);
  step(f);
}

void OnSocket(const std::string& path, const std::function<void(TextFile&)>& step) {
  const int fd = BoundSocket(path);
  QVERIFY(fd >= 0);
  TextFile f;
  f.AssignFile(path);
  try {
    step(f);
  } catch (...) {
    ::close(fd);
    // The step is expected to throw; the descriptor is closed and the exception handed on, since
    // errorCodes checks its code and message.
    throw;
  }
  ::close(fd);
}

}  // namespace

// PathChange further down is the same std::function type as Step, a function of one const
// std::string&, so this one declaration serves both tables.
Q_DECLARE_METATYPE(Step)

class TestTextFile : public QObject {
  Q_OBJECT
private slots:
  // A fresh folder for every test function and every row.
  void init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
  }

  void readLines_data();
  void readLines();
  void errorCodes_data();
  void errorCodes();
  void secondWriterIsRefusedAndFileUntouched();
  void writerLockEndsWithTheFile();
  void rewriteEmptiesAndAppendKeeps();
  void appendGoesOnWithTheFileThePathNames_data();
  void appendGoesOnWithTheFileThePathNames();
  void deviceStandsInForAWrittenFile();
  void allByteValuesRoundTrip();

private:
  std::string file(const char* name) const { return (tmp_->path() + '/' + name).toStdString(); }
  std::unique_ptr<QTemporaryDir> tmp_;
};

void TestTextFile::readLines_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QList<QByteArray>>("lines");

  QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
  QTest::newRow("CR LF") << QByteArray("ab\r\ncd\r\n") << QList<QByteArray>{"ab", "cd"};
  QTest::newRow("lone CR ends a line") << QByteArray("ab\rcd\r") << QList<QByteArray>{"ab", "cd"};
  QTest::newRow("lone LF stays in the line")
      << QByteArray("a\nb\n\r\nc") << QList<QByteArray>{"a\nb\n", "c"};
  QTest::newRow("LF CR is a byte then a break")
      << QByteArray("a\n\rb") << QList<QByteArray>{"a\n", "b"};
  // The second CR is not part of the first break: only an LF after a CR joins it, so the two CRs
  // close "a" and then an empty line.
  QTest::newRow("CR CR is an empty line between")
      << QByteArray("a\r\rb") << QList<QByteArray>{"a", "", "b"};
  QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QList<QByteArray>{"", ""};
  // The literal is split because a hex escape takes in all the hex digits that follow, and b is
  // one: joined, it would read as \x1ab.
  QTest::newRow("byte 26 is ordinary")
      << QByteArray("a\x1a" "b\r\nc\x1a") << QList<QByteArray>{"a\x1a" "b", "c\x1a"};
  QTest::newRow("no final break") << QByteArray("t\r\nlast") << QList<QByteArray>{"t", "last"};
  QTest::newRow("CR at the end") << QByteArray("x\r") << QList<QByteArray>{"x"};

  // A read chunk boundary falling between CR and LF, or just after a lone CR.
  const QByteArray before(64 * 1024 - 1, 'p');
  // before holds 65535 bytes, so the CR is the last byte of the first 64 KiB and the LF the first
  // of the next; a reader that forgets the CR between two reads would leave the LF in front of q.
  QTest::newRow("CR LF across a read boundary")
      << before + "\r\nq" << QList<QByteArray>{before, "q"};
  // Here the byte after the boundary is q: the reader has to look at it before dropping it as the
  // LF of a pair.
  QTest::newRow("lone CR at a read boundary")
      << before + "\rq" << QList<QByteArray>{before, "q"};

  const QByteArray huge(5 * 1024 * 1024 + 123, '7');
  QTest::newRow("multi-megabyte line")
      << "t\r\n" + huge + "\r\nend" << QList<QByteArray>{"t", huge, "end"};
}

void TestTextFile::readLines() {
  QFETCH(QByteArray, content);
  QFETCH(QList<QByteArray>, lines);
  const std::string path = file("in.txt");
  WriteRaw(path, content);

  TextFile f;
  f.AssignFile(path);
  f.Reset();
  QCOMPARE(f.Eof(), lines.isEmpty());
  for (const QByteArray& expected : lines) QCOMPARE(Bytes(f.ReadLn()), expected);
  QVERIFY(f.Eof());
  // Reading on at the end gives empty lines, no failure.
  QCOMPARE(f.ReadLn(), std::string());
  QCOMPARE(f.ReadLn(), std::string());
  f.CloseFile();
}

void TestTextFile::errorCodes_data() {
  QTest::addColumn<Step>("step");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("message");

  // Makes a step that binds a fresh TextFile to dir + path and passes it to then. The captures are
  // copies because the step runs in errorCodes, after this function has returned. An empty path
  // names the test's folder itself.
  auto bound = [](const std::string& path, auto then) {
    return [path, then](const std::string& dir) {
      TextFile f;
      f.AssignFile(dir + path);
      then(f);
    };
  };

  QTest::newRow("rewrite unbound") << Step([](auto&) { TextFile().Rewrite(); }) << 102 << "I/O error 102";
  QTest::newRow("append unbound") << Step([](auto&) { TextFile().Append(); }) << 102 << "I/O error 102";
  QTest::newRow("reset unbound") << Step([](auto&) { TextFile().Reset(); }) << 102 << "I/O error 102";
  QTest::newRow("close unbound") << Step([](auto&) { TextFile().CloseFile(); }) << 103 << "I/O error 103";
  QTest::newRow("close never opened")
      << Step(bound("/a", [](TextFile& f) { f.CloseFile(); })) << 103 << "I/O error 103";
  QTest::newRow("close twice")
      << Step(bound("/a", [](TextFile& f) { f.Rewrite(); f.CloseFile(); f.CloseFile(); }))
      << 103 << "I/O error 103";
  QTest::newRow("read when closed")
      << Step(bound("/a", [](TextFile& f) { f.ReadLn(); })) << 104 << "I/O error 104";
  QTest::newRow("read when writing")
      << Step(bound("/a", [](TextFile& f) { f.Rewrite(); f.ReadLn(); })) << 104 << "I/O error 104";
  QTest::newRow("eof when writing")
      << Step(bound("/a", [](TextFile& f) { f.Rewrite(); f.Eof(); })) << 104 << "I/O error 104";
  QTest::newRow("write when closed")
      << Step(bound("/a", [](TextFile& f) { f.Write("x"); })) << 105 << "I/O error 105";
  // Rewrite creates the file so that Reset finds one; Reset then turns the open writer into a
  // reader, and the line break is what fails.
  QTest::newRow("write when reading")
      << Step(bound("/a", [](TextFile& f) { f.Rewrite(); f.Reset(); f.WriteLn(); }))
      << 105 << "I/O error 105";
  QTest::newRow("reset missing file")
      << Step(bound("/missing", [](TextFile& f) { f.Reset(); })) << 2 << "File not found";
  QTest::newRow("append missing file")
      << Step(bound("/missing", [](TextFile& f) { f.Append(); })) << 2 << "File not found";
  QTest::newRow("rewrite in missing folder")
      << Step(bound("/nofolder/a", [](TextFile& f) { f.Rewrite(); })) << 3 << "Invalid filename";
  QTest::newRow("reset in missing folder")
      << Step(bound("/nofolder/a", [](TextFile& f) { f.Reset(); })) << 3 << "Invalid filename";
  QTest::newRow("append in missing folder")
      << Step(bound("/nofolder/a", [](TextFile& f) { f.Append(); })) << 3 << "Invalid filename";
  // errorCodes writes plain as a regular file, so the path goes through something that is no
  // folder, and the code is that of a missing folder: 3, not 2.
  QTest::newRow("rewrite under a regular file")
      << Step(bound("/plain/a", [](TextFile& f) { f.Rewrite(); })) << 3 << "Invalid filename";
  QTest::newRow("reset under a regular file")
      << Step(bound("/plain/a", [](TextFile& f) { f.Reset(); })) << 3 << "Invalid filename";
  QTest::newRow("rewrite a folder")
      << Step(bound("", [](TextFile& f) { f.Rewrite(); })) << 5 << "File access denied";
  // f is still open when g tries the same path. Both live in one process, so the refusal has to
  // work per TextFile, not per process.
  QTest::newRow("second writer, rewrite")
      << Step(bound("/a", [](TextFile& f) {
           f.Rewrite();
           TextFile g;
           g.AssignFile(f.path());
           g.Rewrite();
         }))
      << 32 << "I/O error 32";
  QTest::newRow("second writer, append")
      << Step(bound("/a", [](TextFile& f) {
           f.Rewrite();
           TextFile g;
           g.AssignFile(f.path());
           g.Append();
         }))
      << 32 << "I/O error 32";
  // Waiting for the other end of a FIFO or a socket would hold the caller for
  // good; only a regular file is read, since a device may never end.
  const QString fifo = "File is a FIFO, not a regular file";
  const QString socket = "File is a socket, not a regular file";
  QTest::newRow("rewrite a FIFO")
      << Step([](const std::string& dir) { OnFifo(dir + "/fifo", [](TextFile& f) { f.Rewrite(); }); }) << 1 << fifo;
  QTest::newRow("append a FIFO")
      << Step([](const std::string& dir) { OnFifo(dir + "/fifo", [](TextFile& f) { f.Append(); }); }) << 1 << fifo;
  QTest::newRow("reset a FIFO")
      << Step([](const std::string& dir) { OnFifo(dir + "/fifo", [](TextFile& f) { f.Reset(); }); }) << 1 << fifo;
  QTest::newRow("rewrite a socket")
      << Step([](const std::string& dir) { OnSocket(dir + "/sock", [](TextFile& f) { f.Rewrite(); }); }) << 1 << socket;
  QTest::newRow("append a socket")
      << Step([](const std::string& dir) { OnSocket(dir + "/sock", [](TextFile& f) { f.Append(); }); }) << 1 << socket;
  QTest::newRow("reset a socket")
      << Step([](const std::string& dir) { OnSocket(dir + "/sock", [](TextFile& f) { f.Reset(); }); }) << 1 << socket;
  // Only reading refuses this device: Rewrite and Append on /dev/null are expected to succeed in
  // deviceStandsInForAWrittenFile.
  QTest::newRow("reset a character device")
      << Step([](auto&) {
           TextFile f;
           f.AssignFile("/dev/null");
           f.Reset();
         })
      << 1 << "File is a character device, not a regular file";
  QTest::newRow("reset a folder, then read")
      << Step(bound("", [](TextFile& f) { f.Reset(); f.ReadLn(); })) << 5 << "File access denied";
  // /dev/full can be opened but fails writes with no space left. f is not closed in the step, so
  // Write itself has to report the failure.
  QTest::newRow("full disk, write")
      << Step([](auto&) {
           TextFile f;
           f.AssignFile("/dev/full");
           f.Rewrite();
           f.Write("x");
         })
      << 112 << "I/O error 112";
  QTest::newRow("full disk, append then line break")
      << Step([](auto&) {
           TextFile f;
           f.AssignFile("/dev/full");
           f.Append();
           f.WriteLn();
         })
      << 112 << "I/O error 112";
}

void TestTextFile::errorCodes() {
  QFETCH(Step, step);
  QFETCH(int, code);
  QFETCH(QString, message);
  WriteRaw(file("plain"), "p");
  try {
    step(tmp_->path().toStdString());
    // Reached when the step returned normally, which also happens when a check inside OnFifo or
    // OnSocket failed.
    QFAIL("no failure");
  } catch (const EInOutError& e) {
    // Both are compared, since several failures share code 1 and differ only in the message.
    QCOMPARE(e.ErrorCode, code);
    QCOMPARE(QString::fromStdString(e.Message), message);
  }
}

void TestTextFile::secondWriterIsRefusedAndFileUntouched() {
  const std::string path = file("held.txt");
  WriteRaw(path, "kept\r\n");
  TextFile holder;
  holder.AssignFile(path);
  holder.Append();

  TextFile second;
  second.AssignFile(path);
  // The lock has to be taken before the file is emptied: a Rewrite that truncated on opening would
  // destroy what holder keeps, even though it is refused afterwards.
  QVERIFY_THROWS_EXCEPTION(EInOutError, second.Rewrite());
  QCOMPARE(second.mode(), TextFile::Mode::Closed);
  QCOMPARE(ReadRaw(path), QByteArray("kept\r\n"));

  // Readers are let in while it is held, and see each write at once.
  holder.Write("more");
  TextFile reader;
  reader.AssignFile(path);
  reader.Reset();
  // "more" has no line break and holder has not been closed; it is read as a last line, so Write
  // must have passed it to the system already.
  QCOMPARE(reader.ReadLn(), std::string("kept"));
  QCOMPARE(reader.ReadLn(), std::string("more"));

  holder.CloseFile();
  second.Rewrite();
  QCOMPARE(ReadRaw(path), QByteArray());
}

void TestTextFile::writerLockEndsWithTheFile() {
  const std::string path = file("a.txt");
  {
    TextFile f;
    f.AssignFile(path);
    f.Rewrite();
    f.Write("gone");
  }  // destroyed while open
  TextFile g;
  g.AssignFile(path);
  // Would throw with code 32 if the destructor of f had left the lock behind.
  g.Append();
  // Rebinding closes, and with it lets the next writer in.
  g.AssignFile(path);
  TextFile h;
  h.AssignFile(path);
  h.Append();
  h.CloseFile();
  QCOMPARE(ReadRaw(path), QByteArray("gone"));
}

void TestTextFile::rewriteEmptiesAndAppendKeeps() {
  const std::string path = file("a.txt");
  // 28 bytes against the 15 written below, so leftovers of the old text would show if Rewrite
  // merely wrote over it.
  WriteRaw(path, "old contents that are longer");
  TextFile f;
  f.AssignFile(path);
  f.Rewrite();
  f.WriteLn("one");
  f.Append();  // while open: closes first, then goes on at the end
  f.WriteLn("two");
  f.CloseFile();
  f.Append();
  f.Write("three");
  f.CloseFile();
  QCOMPARE(ReadRaw(path), QByteArray("one\r\ntwo\r\nthree"));
}

using PathChange = std::function<void(const std::string& path)>;

// The writer goes on with its file while the path still names it; once the path
// names another file, or none, appending opens the path afresh, as a reopen
// would, and never writes to a file nobody can find any more.
void TestTextFile::appendGoesOnWithTheFileThePathNames_data() {
  QTest::addColumn<PathChange>("change");
  QTest::addColumn<QString>("failure");         // of the Append, empty when it goes on
  QTest::addColumn<QByteArray>("atThePath");    // what the path shows afterwards
  QTest::addColumn<QByteArray>("writtenFile");  // what the first file holds afterwards

  QTest::newRow("nothing changed") << PathChange([](auto&) {}) << QString() << QByteArray("one\r\ntwo\r\n")
                                   << QByteArray("one\r\ntwo\r\n");
  // Append does not create a file, so a path without one makes it fail; "two" never reaches the
  // first file, which the open reader still sees.
  QTest::newRow("deleted") << PathChange([](const std::string& p) { QFile::remove(QString::fromStdString(p)); })
                           << "File not found" << QByteArray("<missing>") << QByteArray("one\r\n");
  QTest::newRow("moved away")
      << PathChange([](const std::string& p) { QFile::rename(QString::fromStdString(p), QString::fromStdString(p + ".moved")); })
      << "File not found" << QByteArray("<missing>") << QByteArray("one\r\n");
  QTest::newRow("replaced by another file")
      << PathChange([](const std::string& p) {
           // The first file is renamed before the new one is written: WriteRaw on the path alone
           // would empty the same file rather than put another in its place.
           QFile::rename(QString::fromStdString(p), QString::fromStdString(p + ".moved"));
           WriteRaw(p, "other\r\n");
         })
      << QString() << QByteArray("other\r\ntwo\r\n") << QByteArray("one\r\n");
}

void TestTextFile::appendGoesOnWithTheFileThePathNames() {
  QFETCH(PathChange, change);
  QFETCH(QString, failure);
  QFETCH(QByteArray, atThePath);
  QFETCH(QByteArray, writtenFile);
  const std::string path = file("log.txt");
  TextFile f;
  f.AssignFile(path);
  f.Rewrite();
  f.WriteLn("one");
  // A reader holds the first file, wherever it goes.
  QFile first(QString::fromStdString(path));
  // Opened before the change, as the path may lead elsewhere afterwards; an open file on Unix
  // stays readable after it is renamed or removed.
  QVERIFY(first.open(QIODevice::ReadOnly));

  change(path);
  try {
    // f is still open from Rewrite, so Append must find out through the path, not from its open
    // file alone, that the file has gone.
    f.Append();
    f.WriteLn("two");
    QVERIFY2(failure.isEmpty(), "no failure");
  } catch (const EInOutError& e) {
    QCOMPARE(QString::fromStdString(e.Message), failure);
    // The failed Append leaves f closed although it was open before the call.
    QCOMPARE(f.mode(), TextFile::Mode::Closed);
  }
  QCOMPARE(ReadRaw(path), atThePath);
  // first has read nothing so far, so readAll starts at byte 0 and takes in what was appended
  // after it was opened.
  QCOMPARE(first.readAll(), writtenFile);
}

// There is nothing to compare, as /dev/null keeps no bytes: the test passes when no call throws,
// Append on the open device included.
void TestTextFile::deviceStandsInForAWrittenFile() {
  TextFile f;
  f.AssignFile("/dev/null");
  f.Rewrite();
  f.WriteLn("gone");
  f.Append();
  f.WriteLn("gone too");
  f.CloseFile();
}

void TestTextFile::allByteValuesRoundTrip() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string path = file("bytes.bin");
  TextFile f;
  f.AssignFile(path);
  f.Rewrite();
  f.Write(all);
  f.CloseFile();
  QCOMPARE(ReadRaw(path), Bytes(all));

  // Read back, only the CR divides it.
  f.Reset();
  // Bytes 0 to 12 form the first line, the LF at 10 among them. Byte 13 is the CR; byte 14 is no
  // LF, so it opens the second line, which runs to 255.
  QCOMPARE(f.ReadLn(), all.substr(0, 13));
  QCOMPARE(f.ReadLn(), all.substr(14));
  QVERIFY(f.Eof());
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
