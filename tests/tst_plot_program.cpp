// datalogger-plot as a person runs it: its command line, exit status and one
// line of error, the files it writes, the history list and a capture named by
// its number, and a picture of its viewer.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "plotexport.h"
#include "plotlogs.h"
#include "windowfont.h"

using namespace plotlogs;

namespace {

// Resolved from the test binary's own folder, not the working directory, so the test can be
// started from anywhere as long as the build keeps this layout.
QString Program() { return QCoreApplication::applicationDirPath() + "/../datalogger-plot"; }

struct Run {
  // Stays -1 when the program did not start, ran out of time or crashed; a normal exit on Linux
  // gives 0 to 255, so the two cannot be confused.
  int exitCode = -1;
  QString out;
  QString err;
};

}  // namespace

// The slots share one home folder and run in the order declared. commandLine expects an empty
// history, so it has to stay ahead of historyListsKeptCapturesNewestFirst, which puts captures
// there.
class TestPlotProgram : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void commandLine_data();
  void commandLine();
  void writesPicturesRowsAndCounts();
  void historyListsKeptCapturesNewestFirst();
  void viewerPicture();

private:
  // Without a display unless asked (then the offscreen one).
  Run run(const QStringList& arguments, bool display = false);
  QTemporaryDir home_;
  QString log_;
  QString history_;
};

void TestPlotProgram::initTestCase() {
  QVERIFY2(QFile::exists(Program()), "build the target datalogger-plot first");
  QByteArray line = Bytes({50, 50, 33});
  // Eight sweeps of 280, 290 and so on to 350 samples, 2520 in all. A page takes six, so this line
  // fills one page and puts two sweeps on a second.
  for (int s = 0; s < 8; ++s) line += Sweep(280 + 10 * s, s);
  log_ = home_.filePath("psocdata.txt");
  // The second data line starts page 3 with the ninth sweep, and its byte 100 is the single
  // out-of-scale byte that --stats has to report.
  Write(log_, Log({line, Bytes({50, 50, 33, 40, 100, 41})}));  // 3 pages
  history_ = home_.filePath("data/datalogger/captures");
  QDir().mkpath(history_);
  QDir().mkpath(home_.filePath("runtime"));
  // Qt warns on standard error about a runtime folder that others can enter, and the tests compare
  // standard error exactly.
  QFile::setPermissions(home_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts the program in the temporary home and waits for it to end. The caller's environment is
// kept apart from the variables that would lead to the user's own files or display.
Run TestPlotProgram::run(const QStringList& arguments, bool display) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home_.path());
  env.insert("XDG_DATA_HOME", home_.filePath("data"));
  env.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");  // the program needs no display for files
  if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  // Relative names in the arguments, such as psocdata.txt or pages.pdf, therefore resolve inside
  // the temporary home.
  p.setWorkingDirectory(home_.path());
  p.start(Program(), arguments);
  Run r;
  // Also false when the program could not be started. Killing and waiting again leaves no child
  // running when p is destroyed, and the untouched Run reports -1.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // After a crash exitCode() means nothing, so it is replaced by -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

void TestPlotProgram::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("out");  // contained in standard output
  // An empty value demands a silent standard error. An empty "out", by contrast, checks nothing,
  // since every string contains the empty one.
  QTest::addColumn<QString>("err");  // the one line of standard error
  const QString log = "psocdata.txt";
  // The rows expect status 0 for success, 1 when a file, page or capture cannot be had, and 2 when
  // the command line itself is wrong.
  QTest::newRow("help") << QStringList{"--help"} << 0 << "--png <DIR>" << QString();
  QTest::newRow("version") << QStringList{"--version"} << 0 << "datalogger-plot 1." << QString();
  QTest::newRow("counts") << QStringList{log, "--stats"} << 0
                          << "pages: 3\nsweeps: 9\nsamples: 2523\nout-of-scale bytes passed over: 1\n" << QString();
  QTest::newRow("the capture log by default") << QStringList{"--stats"} << 0 << "pages: 3\n" << QString();
  QTest::newRow("missing log") << QStringList{"gone.txt", "--stats"} << 1 << QString()
                               << "datalogger-plot: cannot open gone.txt: No such file or directory";
  // Linux lets a folder be opened for reading and fails only at the read, hence "cannot read" here
  // and "cannot open" in the row above.
  QTest::newRow("a folder as log") << QStringList{".", "--stats"} << 1 << QString()
                                   << "datalogger-plot: cannot read .: Is a directory";
  QTest::newRow("PNG folder under a file") << QStringList{log, "--png", "psocdata.txt/pages"} << 1 << QString()
                                           << "datalogger-plot: cannot make the folder psocdata.txt/pages: Not a directory";
  // /dev/full opens normally and refuses each write with "No space left on device", so this
  // reaches the write failure without filling a disk.
  QTest::newRow("CSV on a full disk") << QStringList{log, "--csv", "/dev/full"} << 1 << QString()
                                      << "datalogger-plot: cannot write /dev/full: No space left on device";
  QTest::newRow("PDF in a missing folder") << QStringList{log, "--pdf", "no/such/out.pdf"} << 1 << QString()
                                           << "datalogger-plot: cannot write no/such/out.pdf: No such file or directory";
  // Page 2 exists, so the message names only the part of the list beyond the log's three pages.
  QTest::newRow("pages past the end") << QStringList{log, "--png", "out", "--pages", "2,5-6"} << 1 << QString()
                                      << "datalogger-plot: the log has 3 pages; no page 5-6";
  QTest::newRow("bad page list") << QStringList{log, "--csv", "x.csv", "--pages", "4-2"} << 2 << QString()
                                 << "datalogger-plot: bad page list \"4-2\": range \"4-2\" runs backwards";
  QTest::newRow("follow and a file") << QStringList{log, "--follow", "--png", "out"} << 2 << QString()
                                     << "datalogger-plot: --follow opens the viewer; it does not go with --png, "
                                        "--pdf, --csv or --stats";
  QTest::newRow("unknown option") << QStringList{"--jpeg", "x"} << 2 << QString()
                                  << "datalogger-plot: Unknown option 'jpeg'. (see --help)";
  QTest::newRow("two logs") << QStringList{log, log, "--stats"} << 2 << QString()
                            << "datalogger-plot: one LOG at a time (see --help)";
  // A bare number selects a kept capture instead of a file; the count of 0 relies on the history
  // folder still being empty.
  QTest::newRow("history number not kept") << QStringList{"7", "--stats"} << 1 << QString()
                                           << "datalogger-plot: no kept capture number 7 (the history holds 0; see --history)";
}

void TestPlotProgram::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, out);
  QFETCH(QString, err);
  const Run r = run(arguments);
  QCOMPARE(r.exitCode, exitCode);
  QVERIFY2(r.out.contains(out), qPrintable(r.out));
  // Compares the whole of standard error, so a stray library warning fails the row too.
  QCOMPARE(r.err, err.isEmpty() ? QString() : err + "\n");
}

void TestPlotProgram::writesPicturesRowsAndCounts() {
  const Run r = run({log_, "--png", "pages", "--pdf", "pages.pdf", "--csv", "rows.csv", "--stats"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.err, QString());
  const QStringList pngs = QDir(home_.filePath("pages")).entryList(QDir::Files);
  QCOMPARE(pngs, (QStringList{"page-0001.png", "page-0002.png", "page-0003.png"}));

  // The same pictures as the library's, and a PDF page each at 96 pixels an inch.
  QTemporaryDir lib;
  ExportRequest request;
  request.log = log_.toStdString();
  request.pngDir = lib.path().toStdString();
  PlotExport(request, WindowFont()).Run();
  for (const QString& name : pngs) {
    const QImage written(home_.filePath("pages/" + name));
    // Also catches a picture that failed to load: two null images would compare equal below.
    QCOMPARE(written.size(), QSize(1024, 720));
    QVERIFY(written.convertToFormat(QImage::Format_RGB32) ==
            QImage(lib.filePath(name)).convertToFormat(QImage::Format_RGB32));
  }
  QFile pdf(home_.filePath("pages.pdf"));
  QVERIFY(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  QVERIFY(bytes.startsWith("%PDF-"));
  // The character after "/Page" keeps the page tree's "/Type /Pages" out of the count.
  QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3);
  // PDF units are 1/72 inch: 1024 * 72 / 96 = 768 and 720 * 72 / 96 = 540.
  QCOMPARE(QString::fromLatin1(bytes).count(QRegularExpression("/MediaBox \\[0 0 768(\\.0*)? 540(\\.0*)?\\]")), 3);

  QFile csv(home_.filePath("rows.csv"));
  QVERIFY(csv.open(QIODevice::ReadOnly));
  // One line more than the 2523 samples that --stats counts for this log.
  QCOMPARE(csv.readAll().count('\n'), 1 + 2523);
}

void TestPlotProgram::historyListsKeptCapturesNewestFirst() {
  QCOMPARE(run({"--history"}).out, "no captures kept in " + history_ + "\n");
  // The files are not written in date order, and the oldest date comes last, so neither creation
  // order nor its reverse would give the expected list.
  Write(history_ + "/2026-12-24_14-15-09.txt", Log({Bytes({50, 50, 33, 40})}));
  Write(history_ + "/2026-12-25_08-00-00.txt", Log({Bytes({50, 50, 33, 40}), Bytes({50, 50, 33, 41})}));
  Write(history_ + "/2025-01-01_00-00-00.txt", QByteArray());
  Write(history_ + "/notes.md", "not a capture");

  const Run list = run({"--history"});
  QCOMPARE(list.exitCode, 0);
  const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  // A heading and three captures; notes.md must not appear.
  QCOMPARE(lines.size(), 4);
  QVERIFY2(lines[0].contains("captured") && lines[0].contains("pages"), qPrintable(lines[0]));
  // Collapses the column padding so that fields can be compared one by one; a space in the
  // temporary path would split the last field.
  const auto row = [&](int n) { return lines[n].simplified().split(' '); };
  // The fields are number, date, time, size in bytes, pages and path. The extra data line adds
  // four bytes and a two-byte line break, making 22 against 16.
  QCOMPARE(row(1), (QStringList{"1", "2026-12-25", "08:00:00", "22", "2", history_ + "/2026-12-25_08-00-00.txt"}));
  QCOMPARE(row(2), (QStringList{"2", "2026-12-24", "14:15:09", "16", "1", history_ + "/2026-12-24_14-15-09.txt"}));
  // An empty capture still counts as one page.
  QCOMPARE(row(3), (QStringList{"3", "2025-01-01", "00:00:00", "0", "1", history_ + "/2025-01-01_00-00-00.txt"}));

  const Run second = run({"1", "--stats"});
  QCOMPARE(second.exitCode, 0);
  QVERIFY2(second.out.startsWith("pages: 2\n"), qPrintable(second.out));
  QCOMPARE(run({"4", "--stats"}).err,
           QString("datalogger-plot: no kept capture number 4 (the history holds 3; see --history)\n"));
}

// The viewer's window holds the page as the export draws it.
void TestPlotProgram::viewerPicture() {
  // Run without a display, so asking for the viewer must end in this message.
  QCOMPARE(run({log_}).err,
           QString("datalogger-plot: the viewer needs a display (DISPLAY is not set); --png, --pdf, --csv and "
                   "--stats do not\n"));
  const Run r = run({log_, "--pages", "2", "--screenshot", "viewer.png"}, true);
  QCOMPARE(r.exitCode, 0);
  const QImage shot(home_.filePath("viewer.png"));
  // The window is taller than the page because it holds more than the picture, which the
  // comparison below expects at the top left corner.
  QVERIFY(shot.width() >= 1024 && shot.height() > 720);
  QTemporaryDir lib;
  ExportRequest request;
  request.log = log_.toStdString();
  request.pngDir = lib.path().toStdString();
  request.pages = PageSelection::Parse("2");
  PlotExport(request, WindowFont()).Run();
  // The exported file keeps the page's number in the log, so the only picture written is
  // page-0002.png.
  QVERIFY(shot.copy(0, 0, 1024, 720).convertToFormat(QImage::Format_RGB32) ==
          QImage(lib.filePath("page-0002.png")).convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestPlotProgram)
#include "tst_plot_program.moc"
