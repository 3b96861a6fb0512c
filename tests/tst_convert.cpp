// Text to number as the baud-rate chooser uses it.
#include <QTest>

#include "convert.h"
#include "exceptions.h"

// Checks StrToInt against a table of texts. conversion_data() fills the rows and Qt Test runs
// conversion() once for each: an accepted row must give the exact value, a refused one must throw
// EConvertError with the text quoted in its message. Together the rows pin down the grammar:
// blanks may lead but not trail, a sign goes with decimal only, and hex follows $, x or 0x.
class TestConvert : public QObject {
  Q_OBJECT
private slots:
  void conversion_data();
  void conversion();
};

void TestConvert::conversion_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("value");

  auto ok = [](const char* name, QByteArray text, int value) {
    QTest::newRow(name) << text << true << value;
  };
  // The 0 only fills the third column; conversion() does not compare it for a refused row.
  auto refused = [](const char* name, QByteArray text) {
    QTest::newRow(name) << text << false << 0;
  };

  ok("plain", "111111", 111111);
  ok("zero", "0", 0);
  ok("leading zeros", "007", 7);
  ok("plus", "+42", 42);
  ok("minus", "-42", -42);
  ok("largest", "2147483647", 2147483647);
  // 2147483648 does not fit an int, so the smallest value is built by subtraction.
  ok("smallest", "-2147483648", -2147483647 - 1);
  ok("leading spaces", "   9600", 9600);
  ok("leading tab and control bytes", QByteArray("\t\x01\n 5"), 5);
  ok("dollar hex", "$1B207", 0x1B207);
  ok("x hex", "x1f", 31);
  ok("X hex", "XfF", 255);
  ok("0x hex", "0x10", 16);
  ok("0X hex", "0XAbC", 0xABC);
  // Hex is read as a 32-bit pattern, so it may pass 2147483647 and come out negative.
  ok("hex all bits is -1", "$FFFFFFFF", -1);
  ok("hex top bit", "$80000000", -2147483647 - 1);
  // The limit is on the value, not the digit count: nine digits here give 1, while $100000000
  // needs a 33rd bit.
  ok("hex leading zeros beyond 8 digits", "$000000001", 1);
  ok("blanks before hex", "  $10", 16);

  refused("empty", "");
  refused("only blanks", "   ");
  refused("lone plus", "+");
  refused("lone minus", "-");
  refused("lone dollar", "$");
  refused("lone 0x", "0x");
  refused("trailing blank", "9600 ");
  refused("trailing letter", "12a");
  refused("inner blank", "1 2");
  refused("sign then blank", "- 1");
  refused("two signs", "--1");
  refused("above largest", "2147483648");
  refused("below smallest", "-2147483649");
  refused("plus above largest", "+2147483648");
  refused("far too long", "99999999999999999999");
  refused("hex too wide", "$100000000");
  refused("signed hex", "-$10");
  refused("plus hex", "+0x10");
  refused("bad hex digit", "$1G");
  refused("hex trailing blank", "$10 ");
  refused("decimal point", "1.5");
  refused("double introducer", "0x$10");
  refused("high byte", QByteArray("1\xe9"));
}

void TestConvert::conversion() {
  QFETCH(QByteArray, text);
  QFETCH(bool, accepted);
  QFETCH(int, value);
  const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
  if (accepted) {
    QCOMPARE(StrToInt(view), value);
    return;
  }
  try {
    StrToInt(view);
    QFAIL("accepted");
  } catch (const EConvertError& e) {
    QCOMPARE(QByteArray::fromStdString(e.Message), "'" + text + "' is not a valid integer value");
  }
}

QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
