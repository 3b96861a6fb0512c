// What "Draw" puts on the screen before each question: the part of the canvas
// the page drew, and any trace that runs on right of the chart, but not the
// rest of the window; and the copy to the window runs on the window's thread
// alone.
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include "codescale.h"
#include "changedpixels.h"
#include "imagecanvas.h"
#include "pooledthreads.h"
#include "testsupport.h"
#include "unit1.h"

namespace {

// A data line of `sweeps` sync codes, each followed by `samples` sample codes;
// the first two sync codes only find the start, the eighth brings the question.
QByteArray DataLine(int sweeps, int samples) {
  QByteArray line;
  for (int s = 0; s < sweeps; ++s) {
    line.append(char(kSyncCode));
    for (int i = 0; i < samples; ++i) line.append(char(ScaleCode(10 + (s * 7 + i) % 20)));  // never the sync code
  }
  return line;
}

// Every region the window paints, and at each question the union of those
// painted since the page began.
class PaintSpy : public QObject {
public:
  explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
  QRegion sincePage;
  std::vector<QRegion> beforeQuestion;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) sincePage += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

// At each question, what was painted since the last and the canvas as it
// stands, to tell which of its pixels changed.
class AnsweringDialogs : public FakeDialogs {
public:
  PaintSpy* spy = nullptr;
  const ImageCanvas* canvas = nullptr;
  std::vector<QImage> canvasAtQuestion;
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    spy->beforeQuestion.push_back(spy->sincePage);
    spy->sincePage = QRegion();
    canvasAtQuestion.push_back(canvas->image().copy());
    return FakeDialogs::AskYesNo(caption, text);
  }
};

}  // namespace

class TestDrawRepaint : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();
  void questionFollowsARepaintOfThePageAlone_data();
  void questionFollowsARepaintOfThePageAlone();
  void copyToTheWindowStartsNoThread();

private:
  void writeLog(const QList<QByteArray>& lines);
  void plot(int yes);

  QTemporaryDir home_;
  AnsweringDialogs dialogs_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<PaintSpy> spy_;
};

void TestDrawRepaint::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toLocal8Bit());
}

void TestDrawRepaint::init() {
  dialogs_ = AnsweringDialogs();
  form_ = std::make_unique<TForm1>(dialogs_, "datalogger");
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QTest::qWait(20);
  spy_ = std::make_unique<PaintSpy>(form_.get());
  dialogs_.spy = spy_.get();
  dialogs_.canvas = &form_->canvas();
}

void TestDrawRepaint::cleanup() {
  spy_.reset();
  form_.reset();
}

void TestDrawRepaint::writeLog(const QList<QByteArray>& lines) {
  QFile f(home_.filePath("psocdata.txt"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("12:34:56\r\n");
  for (const QByteArray& l : lines) f.write(l + "\r\n");
}

void TestDrawRepaint::plot(int yes) {
  dialogs_.answers.assign(size_t(yes), true);
  spy_->sincePage = QRegion();
  form_->BitBtn1->click();
}

void TestDrawRepaint::questionFollowsARepaintOfThePageAlone_data() {
  QTest::addColumn<int>("samples");
  QTest::addColumn<int>("rightmost");  // of the trace: 620 + samples - 1 in slot 3, or the chart's edge
  QTest::newRow("sweeps inside their slots") << 100 << 869;
  QTest::newRow("sweeps running on right of the chart") << 330 << 949;
}

// Before each question the window shows the page: every pixel of the canvas
// that changed since the last question is repainted (the controls over the
// canvas cover some, and are left to Qt), and nothing beyond the page.
void TestDrawRepaint::questionFollowsARepaintOfThePageAlone() {
  QFETCH(int, samples);
  QFETCH(int, rightmost);
  writeLog({DataLine(20, samples)});
  QImage shown = form_->canvas().image().copy();
  plot(2);
  QCOMPARE(spy_->beforeQuestion.size(), size_t(3));
  QRegion controls;
  for (const QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) controls += child->geometry();
  for (size_t q = 0; q < spy_->beforeQuestion.size(); ++q) {
    const QRegion& painted = spy_->beforeQuestion[q];
    const QImage& now = dialogs_.canvasAtQuestion[q];
    const QRegion changed = ChangedPixels(shown, now);
    shown = now;
    QVERIFY(!changed.isEmpty());
    const QRect box = painted.boundingRect();
    const QRect missed = (changed - controls - painted).boundingRect();
    QVERIFY2(missed.isEmpty(), qPrintable(QString("question %1: changed pixels not repainted: %2,%3 %4x%5")
                                              .arg(q).arg(missed.x()).arg(missed.y()).arg(missed.width())
                                              .arg(missed.height())));
    QVERIFY2(box.right() <= rightmost + 1 && box.bottom() <= 680,
             qPrintable(QString("repainted beyond the page: up to %1,%2").arg(box.right()).arg(box.bottom())));
  }
}

// Qt hands the spans of a copy under a clip of several rectangles to a pool of
// threads; the window copies rectangle by rectangle, on its own thread, for the
// pages of a plot and for a region of several parts, as an uncovered window
// gets. (The controls' own painting is Qt's affair and not looked at here.)
void TestDrawRepaint::copyToTheWindowStartsNoThread() {
  writeLog({DataLine(40, 330), DataLine(40, 330)});
  QVERIFY(EmptyThePool());
  plot(100);
  form_->repaint(QRegion(0, 0, 400, 700) + QRegion(450, 100, 400, 500));
  QCOMPARE(PooledThreads(), 0);
}

QTEST_MAIN(TestDrawRepaint)
#include "tst_app_draw_repaint.moc"
