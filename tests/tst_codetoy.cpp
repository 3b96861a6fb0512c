// The sample code scale: which codes give which row, how codes outside the
// scale are passed over, and where the line's end stops the search.
#include <QtTest>

#include "codetoy.h"

namespace {
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}
}  // namespace

class TestCodeToY : public QObject {
  Q_OBJECT
private slots:
  void scale_data();
  void scale();
  void everyByteHasItsDecimalText();
};

void TestCodeToY::scale_data() {
  QTest::addColumn<QByteArray>("code");
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<int>("posBefore");
  QTest::addColumn<int>("y");  // -1: no sample found
  QTest::addColumn<int>("posAfter");

  // Codes in the scale never move the position, whatever follows them.
  const std::string after = Bytes({100, 0, 40, 200});
  const struct { const char* code; int y; } entries[] = {
      {"225", 320}, {"226", 315}, {"255", 170}, {"33", 165},
      {"34", 160},  {"50", 80},   {"63", 15},   {"64", 10},
  };
  for (const auto& e : entries)
    QTest::addRow("entry %s", e.code) << QByteArray(e.code) << QByteArray::fromStdString(after) << 2 << e.y << 2;

  // Outside the scale: the next byte (40, y 130) is taken instead. Only the
  // exact decimal text of a byte is a code of the scale.
  for (const char* code : {"0", "32", "65", "128", "224", "050", "+50", " 50", "50 ", ""})
    QTest::addRow("passed over '%s'", code) << QByteArray(code) << QByteArray::fromStdString(Bytes({1, 40, 41})) << 1
                                            << 130 << 2;

  QTest::newRow("run of bytes outside")
      << QByteArray("10") << QByteArray::fromStdString(Bytes({10, 7, 200, 40})) << 1 << 130 << 4;
  QTest::newRow("sync code met by the retry")
      << QByteArray("100") << QByteArray::fromStdString(Bytes({100, 50, 40})) << 1 << 80 << 2;
  QTest::newRow("byte 26 passed over")
      << QByteArray("26") << QByteArray::fromStdString(Bytes({26, 26, 64})) << 1 << 10 << 3;
  QTest::newRow("position 0 takes byte 1")
      << QByteArray("0") << QByteArray::fromStdString(Bytes({33, 40})) << 0 << 165 << 1;

  // The line ends before a sample code: nothing found, the position left on
  // the last byte, never past it.
  QTest::newRow("end of line")
      << QByteArray("100") << QByteArray::fromStdString(Bytes({100, 0, 200, 13})) << 1 << -1 << 4;
  QTest::newRow("on the last byte")
      << QByteArray("100") << QByteArray::fromStdString(Bytes({40, 100})) << 2 << -1 << 2;
  QTest::newRow("beyond the line")
      << QByteArray("100") << QByteArray::fromStdString(Bytes({40, 100})) << 5 << -1 << 5;
  QTest::newRow("empty line") << QByteArray("100") << QByteArray() << 0 << -1 << 0;
  QTest::newRow("in the scale, empty line") << QByteArray("40") << QByteArray() << 0 << 130 << 0;
}

void TestCodeToY::scale() {
  QFETCH(QByteArray, code);
  QFETCH(QByteArray, line);
  QFETCH(int, posBefore);
  QFETCH(int, y);
  QFETCH(int, posAfter);

  const std::string lineBuf = line.toStdString();
  std::string codeStr = code.toStdString();
  int32_t linePos = posBefore;
  const std::optional<int32_t> result = CodeToY(codeStr, lineBuf, linePos);

  QCOMPARE(result.value_or(-1), y);
  QCOMPARE(linePos, posAfter);
  QCOMPARE(QByteArray::fromStdString(codeStr), code);
}

void TestCodeToY::everyByteHasItsDecimalText() {
  for (int b = 0; b < 256; ++b) QCOMPARE(QByteArray::fromStdString(std::string(DecimalCode(uint8_t(b)))), QByteArray::number(b));
}

QTEST_APPLESS_MAIN(TestCodeToY)
#include "tst_codetoy.moc"
