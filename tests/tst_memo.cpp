// The incoming-data box as a widget: the user's edits on the byte text, the
// change event after every change, and the line count at the box's real size.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "memo.h"
#include "pooledthreads.h"

namespace {

QFont FormLikeFont() {
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  return font;
}

// The box as the main window has it: 121 x 217 pixels, the window's font, shown.
struct Box {
  Box() {
    memo.setFont(FormLikeFont());
    memo.resize(121, 217);
    memo.show();
    memo.OnChange = [this] {
      ++changes;
      seen.push_back(memo.Text());
    };
  }
  TMemo memo;
  int changes = 0;
  std::vector<std::string> seen;  // the text each OnChange found
};

// Presses the keys written as QKeySequence text ("Ctrl+End", "Shift+Left"), or
// types the text after "type:".
void Press(TMemo& memo, const QStringList& keys) {
  for (const QString& key : keys) {
    if (key.startsWith("type:")) {
      // Key events carrying the text, as a keyboard layout delivers it; QTest's
      // keyClicks takes ASCII only.
      for (QChar c : key.mid(5)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&memo, &press);
      }
      continue;
    }
    const QKeyCombination combo = QKeySequence(key)[0];
    QTest::keyClick(&memo, combo.key(), combo.keyboardModifiers());
  }
}

std::string Bytes(const QByteArray& a) { return a.toStdString(); }

}  // namespace

class TestMemo : public QObject {
  Q_OBJECT
private slots:
  void onChangeAfterEveryChange();
  void editing_data();
  void editing();
  void clipboardKeys_data();
  void clipboardKeys();
  void pasteTurnsEveryLineBreakIntoCrLf();
  void everyByteSurvivesAppendsMixedWithEdits();
  void appendKeepsCaretOnItsByte();
  void viewFollowsTheEndOnlyWhenAtTheEnd();
  void clearInsideOnChangeIsSafe();
  void failureInOnChangeLeavesABoxThatWorks();
  void committedInputIsTyped();
  void lineCountAtTheRealSize();
  void hiddenBoxCountsLikeAShownOne();
  void scrollBarPaintsWithoutThePool();
};

void TestMemo::onChangeAfterEveryChange() {
  Box box;
  box.memo.SetText("ab");
  box.memo.AppendText("cd");
  QCOMPARE(box.changes, 2);
  QCOMPARE(box.seen.back(), std::string("abcd"));

  QTest::keyClick(&box.memo, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(&box.memo, "xyz");
  QCOMPARE(box.changes, 5);
  QCOMPARE(box.seen.back(), std::string("abcdxyz"));

  QTest::keyClick(&box.memo, Qt::Key_Backspace);
  QTest::keyClick(&box.memo, Qt::Key_Return);
  QCOMPARE(box.changes, 7);
  QCOMPARE(box.seen.back(), std::string("abcdxy\r\n"));

  // Moving the caret is no change; an assignment always is, even of nothing.
  QTest::keyClick(&box.memo, Qt::Key_Left);
  box.memo.AppendText("");
  box.memo.Clear();
  box.memo.Clear();
  QCOMPARE(box.changes, 10);
  QCOMPARE(box.seen.back(), std::string());
}

void TestMemo::editing_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray pair("ab\r\ncd");
  QTest::newRow("enter inserts CR LF") << QByteArray() << QStringList{"type:ab", "Return", "type:c"}
                                       << QByteArray("ab\r\nc");
  QTest::newRow("backspace removes the pair")
      << pair << QStringList{"Ctrl+End", "Left", "Left", "Backspace"} << QByteArray("abcd");
  QTest::newRow("delete removes the pair")
      << pair << QStringList{"Ctrl+Home", "Right", "Right", "Delete"} << QByteArray("abcd");
  QTest::newRow("left steps over the pair")
      << pair << QStringList{"Ctrl+End", "Left", "Left", "Left", "type:x"}
      << QByteArray("abx\r\ncd");
  QTest::newRow("right steps over the pair")
      << pair << QStringList{"Ctrl+Home", "Right", "Right", "Right", "type:x"}
      << QByteArray("ab\r\nxcd");
  QTest::newRow("down to the next line")
      << QByteArray("ab\r\nab") << QStringList{"Ctrl+Home", "Down", "type:x"}
      << QByteArray("ab\r\nxab");
  QTest::newRow("up keeps the column")
      << QByteArray("ab\r\nab") << QStringList{"Ctrl+End", "Up", "type:x"}
      << QByteArray("abx\r\nab");
  QTest::newRow("a lone CR is one character")
      << QByteArray("a\rb") << QStringList{"Ctrl+End", "Backspace", "Backspace"} << QByteArray("a");
  QTest::newRow("a lone LF is one character")
      << QByteArray("a\nb") << QStringList{"Ctrl+End", "Left", "Backspace"} << QByteArray("ab");
  QTest::newRow("shift selects, typing replaces")
      << QByteArray("hello") << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "type:J"}
      << QByteArray("Jllo");
  QTest::newRow("select all, delete")
      << pair << QStringList{"Ctrl+A", "Delete"} << QByteArray();
  QTest::newRow("backspace at the start does nothing")
      << pair << QStringList{"Ctrl+Home", "Backspace"} << pair;
  QTest::newRow("home and end of a line")
      << pair << QStringList{"Ctrl+End", "Home", "type:<", "End", "type:>"}
      << QByteArray("ab\r\n<cd>");
  QTest::newRow("typed Latin-1 is one byte")
      << QByteArray() << QStringList{QString("type:\u00e9\u00ff")} << QByteArray("\xe9\xff");
  QTest::newRow("typed beyond Latin-1 is ?")
      << QByteArray() << QStringList{QString("type:\u20ac")} << QByteArray("?");
}

void TestMemo::editing() {
  QFETCH(QByteArray, text);
  QFETCH(QStringList, keys);
  QFETCH(QByteArray, expected);
  Box box;
  box.memo.SetText(Bytes(text));
  Press(box.memo, keys);
  QCOMPARE(box.memo.Text(), Bytes(expected));
}

void TestMemo::clipboardKeys_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QByteArray>("textAfter");
  QTest::addColumn<QString>("clipboardAfter");
  // The box holds "a\r\nb" all selected; the clipboard holds "new".
  QTest::newRow("Ctrl+C copies") << "Ctrl+C" << QByteArray("a\r\nb") << "a\nb";
  QTest::newRow("Ctrl+Ins copies") << "Ctrl+Ins" << QByteArray("a\r\nb") << "a\nb";
  QTest::newRow("Ctrl+X cuts") << "Ctrl+X" << QByteArray() << "a\nb";
  QTest::newRow("Shift+Del cuts") << "Shift+Del" << QByteArray() << "a\nb";
  QTest::newRow("Ctrl+V pastes") << "Ctrl+V" << QByteArray("new") << "new";
  QTest::newRow("Shift+Ins pastes") << "Shift+Ins" << QByteArray("new") << "new";
}

void TestMemo::clipboardKeys() {
  QFETCH(QString, key);
  QFETCH(QByteArray, textAfter);
  QFETCH(QString, clipboardAfter);
  Box box;
  box.memo.SetText("a\r\nb");
  QGuiApplication::clipboard()->setText("new");
  Press(box.memo, {"Ctrl+A", key});
  QCOMPARE(box.memo.Text(), Bytes(textAfter));
  QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
  const bool edits = textAfter != "a\r\nb";
  QCOMPARE(box.changes, edits ? 2 : 1);
}

void TestMemo::pasteTurnsEveryLineBreakIntoCrLf() {
  Box box;
  QGuiApplication::clipboard()->setText(QString("a\nb\r\nc\rd\u00e4\u4e2d"));
  Press(box.memo, {"Ctrl+V"});
  QCOMPARE(box.memo.Text(), std::string("a\r\nb\r\nc\r\nd\xe4?"));
}

// Every byte value the program appends comes back unchanged, however the user
// types, deletes and pastes around it; a CR at the end of one chunk and an LF at
// the start of the next become a line break, and stay the same two bytes.
void TestMemo::everyByteSurvivesAppendsMixedWithEdits() {
  Box box;
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  box.memo.AppendText(all.substr(0, 127));
  Press(box.memo, {"Ctrl+Home", QString("type:\u00e9")});
  box.memo.AppendText(all.substr(127));
  Press(box.memo, {"Ctrl+End", "type:q", "Backspace", "Ctrl+Home", "Delete"});
  QCOMPARE(box.memo.Text(), all);

  QRandomGenerator random(1234);
  std::string expected = all;
  for (int i = 0; i < 40; ++i) {
    std::string chunk;
    const int length = random.bounded(1, 40);
    for (int j = 0; j < length; ++j)
      chunk += static_cast<char>(random.bounded(8) == 0 ? "\r\n"[random.bounded(2)]
                                                         : random.bounded(1, 256));
    box.memo.AppendText(chunk);
    Press(box.memo, {"Ctrl+End", "type:z"});
    expected += chunk + "z";
    if (i % 5 == 0) {
      QGuiApplication::clipboard()->setText("P");
      Press(box.memo, {"Ctrl+V", "Backspace"});
    }
  }
  QCOMPARE(box.memo.Text(), expected);
}

void TestMemo::appendKeepsCaretOnItsByte() {
  Box box;
  box.memo.SetText("abc");
  Press(box.memo, {"Ctrl+Home", "Right"});
  box.memo.AppendText("def");
  Press(box.memo, {"type:x"});
  QCOMPARE(box.memo.Text(), std::string("axbcdef"));

  // A caret at the end after a CR ends up past the break the appended LF makes.
  box.memo.SetText("a\r");
  Press(box.memo, {"Ctrl+End"});
  box.memo.AppendText("\nb");
  Press(box.memo, {"type:x"});
  QCOMPARE(box.memo.Text(), std::string("a\r\nxb"));
}

void TestMemo::viewFollowsTheEndOnlyWhenAtTheEnd() {
  Box box;
  QScrollBar* bar = box.memo.verticalScrollBar();
  for (int i = 0; i < 100; ++i) box.memo.AppendText("line\r\n");
  QTRY_VERIFY(bar->maximum() > 50);
  QTRY_COMPARE(bar->value(), bar->maximum());

  bar->triggerAction(QAbstractSlider::SliderToMinimum);  // the user scrolls back
  box.memo.AppendText("more\r\n");
  const int maximum = bar->maximum();
  QTRY_VERIFY(bar->maximum() > maximum);
  QCOMPARE(bar->value(), 0);
}

void TestMemo::clearInsideOnChangeIsSafe() {
  Box box;
  int nested = 0;
  box.memo.OnChange = [&] {
    ++box.changes;
    if (box.memo.LineCount() > 3) {
      ++nested;
      box.memo.Clear();
    }
  };
  box.memo.SetText("1\r\n2\r\n3");
  Press(box.memo, {"Ctrl+End", "Shift+Up"});  // a caret and a selection past the flush
  box.changes = 0;
  box.memo.AppendText("\r\n4");
  QCOMPARE(box.changes, 2);  // the append, and the emptying inside it
  QCOMPARE(nested, 1);
  QCOMPARE(box.memo.Text(), std::string());

  // Typing that passes the limit empties the box; the caret is usable after it.
  box.memo.SetText("1\r\n2\r\n3");
  Press(box.memo, {"Ctrl+End", "Return", "Return", "type:k"});
  QCOMPARE(box.memo.Text(), std::string("k"));
  Press(box.memo, {"Shift+Left", "type:m"});
  QCOMPARE(box.memo.Text(), std::string("m"));
}

// The receiving path lets a failed flush leave through AppendText: the box keeps
// the text and takes the next chunk.
void TestMemo::failureInOnChangeLeavesABoxThatWorks() {
  Box box;
  box.memo.OnChange = [&] {
    if (box.memo.Text().size() > 3) throw std::runtime_error("Disk full");
  };
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, box.memo.AppendText("abcd"));
  QCOMPARE(box.memo.Text(), std::string("abcd"));
  box.memo.OnChange = nullptr;
  box.memo.AppendText("e");
  Press(box.memo, {"Ctrl+End", "Backspace"});
  QCOMPARE(box.memo.Text(), std::string("abcd"));
}

void TestMemo::committedInputIsTyped() {
  Box box;
  box.memo.SetText("ab");
  Press(box.memo, {"Ctrl+End"});
  QInputMethodEvent event;
  event.setCommitString(QString("\u00fc"));
  QApplication::sendEvent(&box.memo, &event);
  QCOMPARE(box.memo.Text(), std::string("ab\xfc"));
  QCOMPARE(box.changes, 2);
}

void TestMemo::lineCountAtTheRealSize() {
  Box box;
  QVERIFY(QTest::qWaitForWindowExposed(&box.memo));
  // The wrap width follows the viewport, less two pixels on either side.
  QCOMPARE(box.memo.model().WrapWidth(), box.memo.viewport()->width() - 4);

  box.memo.SetText(std::string(1000, '5'));
  const int lines = box.memo.LineCount();
  QVERIFY2(lines > 30 && lines < 200, qPrintable(QString::number(lines)));

  box.memo.SetText(Bytes(QByteArray("x\r\n").repeated(200)));
  QCOMPARE(box.memo.LineCount(), 200);
  box.memo.AppendText("y");
  QCOMPARE(box.memo.LineCount(), 201);

  // A wider box takes more on each line.
  box.memo.SetText(std::string(1000, '5'));
  box.memo.resize(242, 217);
  QTRY_VERIFY(box.memo.LineCount() < lines * 2 / 3);
}

void TestMemo::hiddenBoxCountsLikeAShownOne() {
  Box shown;
  TMemo hidden;
  hidden.setFont(FormLikeFont());
  hidden.resize(121, 217);
  const std::string text = "The quick brown fox, 0123456789 " + std::string(300, '7');
  shown.memo.SetText(text);
  hidden.SetText(text);
  QVERIFY(shown.memo.LineCount() > 5);
  QCOMPARE(hidden.LineCount(), shown.memo.LineCount());
}

// While data arrives the box repaints its scroll bar ten times a second; the
// bar is painted on the window's thread, without waking Qt's pool of threads.
void TestMemo::scrollBarPaintsWithoutThePool() {
  Box box;
  QVERIFY(QTest::qWaitForWindowExposed(&box.memo));
  QVERIFY(EmptyThePool());
  for (int chunk = 0; chunk < 40; ++chunk) {
    box.memo.AppendText(std::string(200, 'x') + "\r\n");
    box.memo.verticalScrollBar()->repaint();
  }
  QCOMPARE(PooledThreads(), 0);
}

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
