// The standard error box: its caption, its text, and the one place that catches.
#include <QtTest>
#include <functional>
#include <new>
#include <stdexcept>

#include "application.h"
#include "exceptions.h"
#include "testsupport.h"

// Checks how a failure becomes the text a user reads. ApplicationTitle makes the caption from the
// program's path, and ErrorBoxText settles the closing full stop. TApplication::Dispatch runs a
// function, catches what it throws and shows one box through the dialogs it was given.
// ApplicationErrorText builds the longer report, which names the exception class and the module.
class TestApplication : public QObject {
  Q_OBJECT
private slots:
  void applicationTitle_data();
  void applicationTitle();
  void fullStopRule_data();
  void fullStopRule();
  void dispatchShowsTheFailureAndReturns();
  void failuresOfEveryKindArePlain_data();
  void failuresOfEveryKindArePlain();
  void applicationErrorNamesClassModuleAndMessage();
};

// The folder is dropped at the last slash or backslash, the rest is cut at its first dot, and
// letters after the first become lower case. So C:\Prog\LOGGER.EXE gives LOGGER.EXE, then LOGGER,
// then Logger. The first letter keeps its case.
void TestApplication::applicationTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain") << "/usr/bin/datalogger" << "datalogger";
  QTest::newRow("upper case after the first") << "/opt/DataLogger" << "Datalogger";
  QTest::newRow("cut at the first dot") << "build/Project1.exe" << "Project1";
  QTest::newRow("two dots") << "a.b.c" << "a";
  QTest::newRow("windows folder") << "C:\\Prog\\LOGGER.EXE" << "Logger";
  QTest::newRow("no folder") << "datalogger" << "datalogger";
}

void TestApplication::applicationTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(QString::fromStdString(ApplicationTitle(path.toStdString())), title);
}

// A stop is added when the last byte sorts after the dot, code 46. A closing parenthesis (41) and
// a comma (44) get none; a slash (47), digits and letters do.
void TestApplication::fullStopRule_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<QByteArray>("shown");
  QTest::newRow("letter") << QByteArray("File not found") << QByteArray("File not found.");
  QTest::newRow("closing parenthesis") << QByteArray("Unable to open com port (win error code: 2)")
                                       << QByteArray("Unable to open com port (win error code: 2)");
  QTest::newRow("digit sorts after dot") << QByteArray("I/O error 32") << QByteArray("I/O error 32.");
  QTest::newRow("dot itself") << QByteArray("Done.") << QByteArray("Done.");
  QTest::newRow("slash sorts after dot") << QByteArray("a/") << QByteArray("a/.");
  QTest::newRow("comma sorts before dot") << QByteArray("a,") << QByteArray("a,");
  QTest::newRow("quote") << QByteArray("'' is not a valid integer value") << QByteArray("'' is not a valid integer value.");
  // Byte 0xE9 must count as 233. Read as a signed char it would be -23, sort before the dot and
  // get no stop.
  QTest::newRow("high byte") << QByteArray("caf\xe9") << QByteArray("caf\xe9.");
  // There is no last byte to look at, and the text must stay empty instead of becoming a lone dot.
  QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestApplication::fullStopRule() {
  QFETCH(QByteArray, message);
  QFETCH(QByteArray, shown);
  QCOMPARE(QByteArray::fromStdString(ErrorBoxText(message.toStdString())), shown);
}

void TestApplication::dispatchShowsTheFailureAndReturns() {
  FakeDialogs dialogs;
  TApplication d(dialogs, "datalogger");
  bool after = false;
  d.Dispatch([] { throw EInOutError(2); });
  // Runs after a failure on the same object, to show that the exception did not escape and that a
  // call that succeeds adds no box.
  d.Dispatch([&] { after = true; });
  QVERIFY(after);
  QCOMPARE(dialogs.shown.size(), size_t(1));
  QCOMPARE(dialogs.shown[0].kind, std::string("error"));
  QCOMPARE(dialogs.shown[0].caption, std::string("datalogger"));
  QCOMPARE(dialogs.shown[0].text, std::string("File not found."));
}

using Raise = std::function<void()>;
// Lets a test row carry a function; it must stand before the first column of that type.
Q_DECLARE_METATYPE(Raise)

// No box shows the language's own name for a failure.
void TestApplication::failuresOfEveryKindArePlain_data() {
  // The rows store functions, so each exception is thrown inside Dispatch and not while the table
  // is built.
  QTest::addColumn<Raise>("raise");
  QTest::addColumn<QString>("shown");
  QTest::newRow("the file layer's") << Raise([] { throw EInOutError(2); }) << "File not found.";
  QTest::newRow("a runtime failure's message") << Raise([] { throw std::runtime_error("device gone"); }) << "device gone.";
  QTest::newRow("memory exhausted") << Raise([] { throw std::bad_alloc(); }) << "Out of memory.";
  // This throws std::length_error, a logic error like the out-of-range case below, yet it must
  // read as a lack of memory. The two therefore have to be told apart.
  QTest::newRow("a string beyond its largest size") << Raise([] { std::string().reserve(std::string().max_size() + 1); })
                                                    << "Out of memory.";
  QTest::newRow("an index out of range") << Raise([] { (void)std::string("ab").at(5); }) << "Internal error.";
  QTest::newRow("an empty function called") << Raise([] { std::function<void()>()(); }) << "Internal error.";
  // An int has no message and no common base class, so only a handler that catches everything can
  // stop it.
  QTest::newRow("no exception class at all") << Raise([] { throw 42; }) << "Internal error.";
}

void TestApplication::failuresOfEveryKindArePlain() {
  QFETCH(Raise, raise);
  QFETCH(QString, shown);
  FakeDialogs dialogs;
  TApplication d(dialogs, "datalogger");
  d.Dispatch(raise);
  QCOMPARE(dialogs.shown.size(), size_t(1));
  QCOMPARE(QString::fromStdString(dialogs.shown[0].text), shown);
}

void TestApplication::applicationErrorNamesClassModuleAndMessage() {
  const QString text = QString::fromStdString(ApplicationErrorText(EConvertError("boom"), "datalogger"));
  // The part after "at" is left open because it can differ between runs. The message ends without
  // a stop, so the full-stop rule of the error box does not apply here.
  QVERIFY2(QRegularExpression("^Exception EConvertError in module datalogger at .+\\.\nboom$").match(text).hasMatch(),
           qPrintable(text));
  // Only the ending is checked: the plain wording replaces the library's own message here too,
  // again without a stop.
  const QString memory = QString::fromStdString(ApplicationErrorText(std::bad_alloc(), "datalogger"));
  QVERIFY2(memory.endsWith("\nOut of memory"), qPrintable(memory));
}

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
