// The incoming-data box's text model: line counting after word wrap, and the
// incremental layout that must always equal a layout of the whole text.
#include <QRandomGenerator>
#include <QtTest>
#include <string>
#include <vector>

#include "memotext.h"

namespace {

// Every byte 6 pixels wide in a 60-pixel box: ten bytes to a line.
MemoText TenPerLine() {
  MemoText text;
  text.SetLayout(60, [](unsigned char) { return 6; });
  return text;
}

std::vector<size_t> LineStarts(const MemoText& text) {
  std::vector<size_t> starts;
  for (int i = 0; i < text.DisplayLines(); ++i) starts.push_back(text.LineStart(i));
  return starts;
}

QString Describe(const std::vector<size_t>& starts) {
  QStringList parts;
  for (size_t s : starts) parts << QString::number(s);
  return parts.join(',');
}

}  // namespace

class TestMemoText : public QObject {
  Q_OBJECT
private slots:
  void lineCount_data();
  void lineCount();
  void lineEndsLeaveOutTheBreak();
  void incrementalLayoutEqualsFullLayout_data();
  void incrementalLayoutEqualsFullLayout();
  void lineFeedAfterAWideCrRewrapsTwoLinesUp();
  void zeroBytesAreDropped();
  void longRunOfOneBytePassesTheFlushThreshold_data();
  void longRunOfOneBytePassesTheFlushThreshold();
  void flushThreshold_data();
  void flushThreshold();
  void newLayoutRewraps();
  void userTextAsBytes_data();
  void userTextAsBytes();
};

void TestMemoText::lineCount_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("lines");
  QTest::newRow("empty") << QByteArray() << 0;
  QTest::newRow("one short line") << QByteArray("abc") << 1;
  QTest::newRow("exactly the width") << QByteArray(10, 'a') << 1;
  QTest::newRow("one byte over") << QByteArray(11, 'a') << 2;
  QTest::newRow("CR LF breaks") << QByteArray("abc\r\ndef") << 2;
  QTest::newRow("trailing CR LF not counted") << QByteArray("abc\r\n") << 1;
  QTest::newRow("text after the last CR LF") << QByteArray("abc\r\nd") << 2;
  QTest::newRow("only CR LF") << QByteArray("\r\n") << 1;
  QTest::newRow("two CR LF") << QByteArray("\r\n\r\n") << 2;
  QTest::newRow("lone CR no break") << QByteArray("abc\rdef") << 1;
  QTest::newRow("lone LF no break") << QByteArray("abc\ndef") << 1;
  QTest::newRow("LF CR no break") << QByteArray("ab\n\rcd") << 1;
  QTest::newRow("CR before CR LF") << QByteArray("ab\r\r\ncd") << 2;
  QTest::newRow("CR LF takes no room") << QByteArray(10, 'a') + "\r\nb" << 2;
  QTest::newRow("lone CR takes room") << QByteArray(10, 'a') + "\rb" << 2;
  QTest::newRow("long word broken") << QByteArray(25, 'a') << 3;
  QTest::newRow("long word, whole lines") << QByteArray(30, 'a') << 3;
  QTest::newRow("break after the blank") << QByteArray("aaaa bbbbbbb") << 2;
  QTest::newRow("word after a short one") << QByteArray("aaa ") + QByteArray(14, 'b') << 3;
  QTest::newRow("blanks hang over the margin") << QByteArray(10, 'a') + "   b" << 2;
  QTest::newRow("trailing blanks hang") << QByteArray(10, 'a') + "     " << 1;
  QTest::newRow("hanging blanks then CR LF") << QByteArray(10, 'a') + "  \r\nb" << 2;
  QTest::newRow("blanks wrap words") << QByteArray("aa bb cc dd ee ff gg hh") << 3;
  QTest::newRow("hanging blanks as wide as the box") << QByteArray(10, 'a') + QByteArray(10, ' ') + "b" << 2;
  QTest::newRow("one blank more wraps") << QByteArray(10, 'a') + QByteArray(11, ' ') + "b" << 3;
  QTest::newRow("blanks wider than the box wrap") << QByteArray(10, 'a') + QByteArray(25, ' ') + "b" << 4;
  QTest::newRow("only blanks") << QByteArray(35, ' ') << 3;
  QTest::newRow("wrapping blanks then CR LF") << QByteArray(25, ' ') + "\r\nb" << 3;
}

void TestMemoText::lineCount() {
  QFETCH(QByteArray, text);
  QFETCH(int, lines);
  MemoText whole = TenPerLine();
  whole.Assign(text.toStdString());
  QCOMPARE(whole.LineCount(), lines);

  // The same text arriving one byte at a time counts the same.
  MemoText bytewise = TenPerLine();
  for (char c : text) bytewise.Append(std::string(1, c));
  QCOMPARE(bytewise.LineCount(), lines);
  QCOMPARE(bytewise.Text(), text.toStdString());
}

void TestMemoText::lineEndsLeaveOutTheBreak() {
  MemoText text = TenPerLine();
  text.Assign("abc\r\ndefghijklmnop");
  QCOMPARE(text.DisplayLines(), 3);
  QCOMPARE(text.LineStart(0), size_t(0));
  QCOMPARE(text.LineEnd(0), size_t(3));
  QCOMPARE(text.LineStart(1), size_t(5));
  QCOMPARE(text.LineEnd(1), size_t(15));  // a wrap: the line runs up to the next
  QCOMPARE(text.LineStart(2), size_t(15));
  QCOMPARE(text.LineEnd(2), size_t(18));
  QCOMPARE(text.LineOfOffset(4), 0);
  QCOMPARE(text.LineOfOffset(15), 2);
  QCOMPARE(text.LineOfOffset(18), 2);
}

void TestMemoText::incrementalLayoutEqualsFullLayout_data() {
  QTest::addColumn<int>("wrapWidth");
  QTest::newRow("a few words wide") << 40;
  QTest::newRow("narrower than a wide byte") << 9;
  QTest::newRow("no wrap") << 0;
}

// Random chunks and random edits, with blanks, CR, LF and bytes of mixed widths
// (wider than the box among them); after every step the line starts must be those
// of a fresh layout of the whole text.
void TestMemoText::incrementalLayoutEqualsFullLayout() {
  QFETCH(int, wrapWidth);
  const auto advance = [](unsigned char b) { return b == 'W' || b == '\r' ? 14 : b % 5 + 3; };
  const char alphabet[] = {'a', 'b', ' ', ' ', '\r', '\n', 'W', 'i'};
  QRandomGenerator random(4711);
  const auto randomBytes = [&](int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i)
      bytes += random.bounded(8) == 0 ? char(random.bounded(1, 256))
                                      : alphabet[random.bounded(int(sizeof alphabet))];
    return bytes;
  };

  for (int round = 0; round < 40; ++round) {
    MemoText incremental;
    incremental.SetLayout(wrapWidth, advance);
    for (int step = 0; step < 60; ++step) {
      if (step < 30 || random.bounded(3) == 0) {
        incremental.Append(randomBytes(random.bounded(0, 12)));
      } else {
        const size_t pos = random.bounded(int(incremental.size()) + 1);
        incremental.Replace(pos, random.bounded(0, 6), randomBytes(random.bounded(0, 6)));
      }
      MemoText fresh;
      fresh.SetLayout(wrapWidth, advance);
      fresh.Assign(incremental.Text());
      const auto got = LineStarts(incremental), want = LineStarts(fresh);
      QVERIFY2(got == want, qPrintable(QString("round %1 step %2: %3, want %4")
                                           .arg(round)
                                           .arg(step)
                                           .arg(Describe(got), Describe(want))));
    }
  }
}

// The first line breaks after its blank because the CR does not fit; the second
// cannot take the CR either, so the third starts with it. An LF that follows makes
// the pair a line break that takes no room, and the first line holds everything.
void TestMemoText::lineFeedAfterAWideCrRewrapsTwoLinesUp() {
  MemoText text;
  text.SetLayout(60, [](unsigned char b) { return b == '\r' ? 20 : 6; });
  text.Assign("a bbbbbbbb\r");
  QCOMPARE(LineStarts(text), (std::vector<size_t>{0, 2, 10}));
  text.Append("\n");
  QCOMPARE(LineStarts(text), (std::vector<size_t>{0, 12}));
  QCOMPARE(text.LineCount(), 1);
}

void TestMemoText::zeroBytesAreDropped() {
  MemoText text = TenPerLine();
  text.Assign(std::string("a\0b", 3));
  text.Append(std::string("\0c\0", 3));
  text.Replace(1, 0, std::string("\0x", 2));
  QCOMPARE(text.Text(), std::string("axbc"));
  text.Append(std::string(5, '\0'));
  QCOMPARE(text.Text(), std::string("axbc"));
}

void TestMemoText::longRunOfOneBytePassesTheFlushThreshold_data() {
  QTest::addColumn<int>("byte");
  for (int b : {1, 9, 10, 13, 26, 32, 33, 50, 64, 65, 127, 128, 160, 173, 255})
    QTest::newRow(qPrintable(QString("byte %1").arg(b))) << b;
}

// Whatever a device sends, a long run of it wraps at the box's width, so the box
// passes 200 lines and is flushed: ten bytes to a line here, blanks included,
// whether the run comes in chunks or a byte at a time, and the same as a layout
// of the whole run at once.
void TestMemoText::longRunOfOneBytePassesTheFlushThreshold() {
  QFETCH(int, byte);
  const std::string run(3000, char(byte));
  MemoText chunked = TenPerLine(), bytewise = TenPerLine(), whole = TenPerLine();
  for (size_t i = 0; i < run.size(); i += 7) chunked.Append(run.substr(i, 7));
  for (char c : run.substr(0, 400)) bytewise.Append(std::string(1, c));
  whole.Assign(run);
  QVERIFY2(std::abs(whole.LineCount() - 300) <= 1, qPrintable(QString("%1 lines").arg(whole.LineCount())));
  QCOMPARE(LineStarts(chunked), LineStarts(whole));
  MemoText wholeStart = TenPerLine();
  wholeStart.Assign(run.substr(0, 400));
  QCOMPARE(LineStarts(bytewise), LineStarts(wholeStart));
}

void TestMemoText::flushThreshold_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("lines");
  QTest::newRow("200 full lines") << QByteArray(2000, '5') << 200;
  QTest::newRow("one byte more") << QByteArray(2001, '5') << 201;
  QTest::newRow("200 lines ended by CR LF") << QByteArray("x\r\n").repeated(200) << 200;
  QTest::newRow("and one byte more") << QByteArray("x\r\n").repeated(200) + "y" << 201;
}

void TestMemoText::flushThreshold() {
  QFETCH(QByteArray, text);
  QFETCH(int, lines);
  MemoText chunked = TenPerLine();
  for (qsizetype i = 0; i < text.size(); i += 7) chunked.Append(text.mid(i, 7).toStdString());
  QCOMPARE(chunked.LineCount(), lines);
}

void TestMemoText::newLayoutRewraps() {
  MemoText text = TenPerLine();
  text.Assign(std::string(100, 'a'));
  QCOMPARE(text.LineCount(), 10);
  text.SetLayout(120, [](unsigned char) { return 6; });
  QCOMPARE(text.LineCount(), 5);
  text.SetLayout(0, [](unsigned char) { return 6; });
  QCOMPARE(text.LineCount(), 1);
}

void TestMemoText::userTextAsBytes_data() {
  QTest::addColumn<QString>("given");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("copied");  // the bytes as clipboard text
  QTest::newRow("plain") << QString("ab c") << QByteArray("ab c") << QString("ab c");
  QTest::newRow("CR LF") << QString("a\r\nb") << QByteArray("a\r\nb") << QString("a\nb");
  QTest::newRow("LF alone") << QString("a\nb") << QByteArray("a\r\nb") << QString("a\nb");
  QTest::newRow("CR alone") << QString("a\rb") << QByteArray("a\r\nb") << QString("a\nb");
  QTest::newRow("line separators") << QString::fromStdU16String(u"a\u2028b\u2029") << QByteArray("a\r\nb\r\n") << QString("a\nb\n");
  QTest::newRow("zero dropped") << QString(QChar(0)) + "x" << QByteArray("x") << QString("x");
  QTest::newRow("Latin-1") << QString::fromStdU16String(u"\u00e9\u00ff") << QByteArray("\xE9\xFF") << QString::fromStdU16String(u"\u00e9\u00ff");
  QTest::newRow("beyond Latin-1") << QString::fromStdU16String(u"\u20ac") << QByteArray("?") << QString("?");
  QTest::newRow("a pair of surrogates is one character") << QString::fromStdU16String(u"\U0001F600!") << QByteArray("?!") << QString("?!");
  QTest::newRow("a lone surrogate") << QString(QChar(0xD83D)) + "!" << QByteArray("?!") << QString("?!");
}

// Typed, pasted or composed text becomes the box's bytes, and the box's bytes
// become clipboard text, without the widget.
void TestMemoText::userTextAsBytes() {
  QFETCH(QString, given);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, copied);
  const std::string got = MemoText::BytesFromUser(
      std::u16string_view(reinterpret_cast<const char16_t*>(given.utf16()), size_t(given.size())));
  QCOMPARE(QByteArray::fromStdString(got), bytes);
  QCOMPARE(QString::fromStdU16String(MemoText::ClipboardText(got)), copied);
}

QTEST_APPLESS_MAIN(TestMemoText)
#include "tst_memotext.moc"
