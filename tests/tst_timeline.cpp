// The capture log's time line: the regional long time without date, fractions
// of a second or time zone, across locales with other separators, a 12-hour
// clock, a designator first, and digits of their own.
#include <QLocale>
#include <QTest>
#include <QTime>

#include "timeline.h"

class TestTimeLine : public QObject {
  Q_OBJECT
private slots:
  void timeLine_data();
  void timeLine();
};

void TestTimeLine::timeLine_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QTime>("time");
  QTest::addColumn<QString>("expected");

  QTest::newRow("de_DE") << "de_DE" << QTime(14, 15, 9) << "14:15:09";
  QTest::newRow("en_GB morning") << "en_GB" << QTime(9, 5, 3) << "09:05:03";
  QTest::newRow("en_GB fractions dropped") << "en_GB" << QTime(14, 15, 9, 999) << "14:15:09";
  QTest::newRow("en_US afternoon") << "en_US" << QTime(14, 15, 9) << "2:15:09 PM";
  QTest::newRow("en_US midnight") << "en_US" << QTime(0, 0, 0) << "12:00:00 AM";
  QTest::newRow("en_US noon") << "en_US" << QTime(12, 30, 0) << "12:30:00 PM";
  QTest::newRow("fi_FI separator") << "fi_FI" << QTime(8, 7, 6) << "8.07.06";
  QTest::newRow("zh_CN zone first") << "zh_CN" << QTime(14, 15, 9) << "14:15:09";
  QTest::newRow("fa_IR zone in brackets")
      << "fa_IR" << QTime(14, 15, 9) << QString::fromUtf8("۱۴:۱۵:۰۹");
  QTest::newRow("ta_IN designator first")
      << "ta_IN" << QTime(14, 15, 9) << QString::fromUtf8("பிற்பகல் 2:15:09");
}

void TestTimeLine::timeLine() {
  QFETCH(QString, locale);
  QFETCH(QTime, time);
  QFETCH(QString, expected);
  QCOMPARE(QString::fromLocal8Bit(LongTimeText(time, QLocale(locale))), expected);
}

QTEST_GUILESS_MAIN(TestTimeLine)
#include "tst_timeline.moc"
