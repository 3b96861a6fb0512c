// The Qt question box of the plot: its look, that only Yes or No answer it, and
// that one box, with one native window, serves every question of a run.
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <deque>
#include <functional>

#include "qtdialogs.h"

namespace {

const std::string kCaption = "Uyar\xC4\xB1";
const std::string kText = "Do you want to see rest of the data??";

// Plays steps on the open question box, one per turn of its event loop. After
// a failed check the box is answered No, so that the test goes on.
class BoxDriver {
public:
  using Step = std::function<void(QMessageBox*)>;
  BoxDriver() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
    timer_.start();
  }
  void then(Step s) { steps_.push_back(std::move(s)); }
  std::vector<QMessageBox*> seen;  // the box at each step
  std::vector<WId> windows;        // its native window at each step

private:
  void turn() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (QTest::currentTestFailed() || steps_.empty()) {
      box->button(QMessageBox::No)->click();
      return;
    }
    seen.push_back(box);
    windows.push_back(box->winId());
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(box);
  }
  QTimer timer_;
  std::deque<Step> steps_;
};

void Press(QMessageBox* box, QMessageBox::StandardButton which) { box->button(which)->click(); }
void Key(QMessageBox* box, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
}
void CloseWindow(QMessageBox* box) { box->windowHandle()->close(); }

}  // namespace

class TestQtDialogs : public QObject {
  Q_OBJECT
private slots:
  void questionLooksAsSpecified();
  void onlyYesOrNoAnswer_data();
  void onlyYesOrNoAnswer();
  void oneBoxAndOneWindowServeEveryQuestion();
  void aNewTextIsLaidOutAgain();
};

void TestQtDialogs::questionLooksAsSpecified() {
  QtDialogs dialogs;
  BoxDriver driver;
  driver.then([](QMessageBox* box) {
    QCOMPARE(box->windowTitle(), QString::fromUtf8("Uyar\xC4\xB1"));
    QCOMPARE(box->text(), QString::fromStdString(kText));
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box->buttons().size(), 2);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    Press(box, QMessageBox::Yes);
  });
  QVERIFY(dialogs.AskYesNo(kCaption, kText));
}

void TestQtDialogs::onlyYesOrNoAnswer_data() {
  QTest::addColumn<QStringList>("before");  // what is tried first, each on a question of its own
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes") << QStringList{} << true;
  QTest::newRow("No") << QStringList{} << false;
  QTest::newRow("Esc, then No") << QStringList{"Esc"} << false;
  QTest::newRow("close, then Yes") << QStringList{"close"} << true;
  QTest::newRow("Esc and close, then No") << QStringList{"Esc", "close"} << false;
  QTest::newRow("Return takes the default") << QStringList{"Return"} << true;
}

// Esc and the window's close leave the box open; each question is answered by
// its own press, also when an earlier question of the same box had an answer.
void TestQtDialogs::onlyYesOrNoAnswer() {
  QFETCH(QStringList, before);
  QFETCH(bool, yes);
  QtDialogs dialogs;
  for (bool earlier : {true, false}) {
    BoxDriver driver;
    driver.then([earlier](QMessageBox* box) { Press(box, earlier ? QMessageBox::Yes : QMessageBox::No); });
    QCOMPARE(dialogs.AskYesNo(kCaption, kText), earlier);
    bool answered = false;
    for (const QString& what : before)
      driver.then([what, &answered](QMessageBox* box) {
        if (what == "Esc") Key(box, Qt::Key_Escape);
        if (what == "close") CloseWindow(box);
        if (what == "Return") {
          Key(box, Qt::Key_Return);
          answered = true;
        }
      });
    driver.then([&](QMessageBox* box) {
      QVERIFY2(box->isVisible() || answered, "the box went away without an answer");
      if (!answered) Press(box, yes ? QMessageBox::Yes : QMessageBox::No);
    });
    QCOMPARE(dialogs.AskYesNo(kCaption, kText), yes);
  }
}

// A plot asks once a page: the box is made at the first question and shown
// again for the others, with the same native window.
void TestQtDialogs::oneBoxAndOneWindowServeEveryQuestion() {
  QtDialogs dialogs;
  BoxDriver driver;
  for (int i = 0; i < 4; ++i) driver.then([](QMessageBox* box) { Press(box, QMessageBox::Yes); });
  for (int i = 0; i < 4; ++i) QVERIFY(dialogs.AskYesNo(kCaption, kText));
  QCOMPARE(driver.seen.size(), size_t(4));
  for (size_t i = 1; i < driver.seen.size(); ++i) {
    QCOMPARE(driver.seen[i], driver.seen[0]);
    QCOMPARE(driver.windows[i], driver.windows[0]);
  }
  QVERIFY(!driver.seen[0]->isVisible());
}

// The box keeps its size from one question to the next, but not across a text
// that needs another.
void TestQtDialogs::aNewTextIsLaidOutAgain() {
  QtDialogs dialogs;
  BoxDriver driver;
  QSize shortSize, longSize;
  driver.then([&](QMessageBox* box) {
    shortSize = box->size();
    Press(box, QMessageBox::Yes);
  });
  driver.then([&](QMessageBox* box) {
    longSize = box->size();
    QLabel* label = box->findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(label);
    QVERIFY2(label->width() >= label->minimumSizeHint().width(), "the longer text does not fit its label");
    Press(box, QMessageBox::Yes);
  });
  QVERIFY(dialogs.AskYesNo(kCaption, "Go on?"));
  QVERIFY(dialogs.AskYesNo(kCaption, kText + " " + kText + " " + kText));
  QVERIFY2(longSize.width() > shortSize.width(), "the box kept the size of the short text");
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
