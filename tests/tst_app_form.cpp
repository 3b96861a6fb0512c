// The main window as the user meets it: the layout, the tab order, the grid at
// the first activation only, and the forwarding of "Draw".
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "imagecanvas.h"
#include "memo.h"
#include "portlist.h"
#include "testsupport.h"
#include "unit1.h"

// Checks TForm1 from the outside, through its public widgets, its canvas and the dialogs it
// raises. Each test function runs on a new window: init builds it on a fresh FakeDialogs and
// cleanup destroys it, while the temporary HOME folder is set once and shared. The layout test
// runs once per row of layout_data and finds its widget through byName. The other tests click,
// press keys or send events, then read back pixels, focus, signals or recorded messages.
class TestForm : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();
  void layout_data();
  void layout();
  void windowProperties();
  void tabOrderSkipsHiddenAndDisabled();
  void gridIsDrawnAtTheFirstActivationOnly();
  void drawPerformsAClickOnTheHiddenPlotButton();
  void formCreateFillsAndSelects();

private:
  QWidget* byName(const QString& name);
  QTemporaryDir home_;
  FakeDialogs dialogs_;
  // Declared after dialogs_ so that it is destroyed first: the window is built on that object.
  std::unique_ptr<TForm1> form_;
};

void TestForm::initTestCase() {
  QVERIFY(home_.isValid());
  // Set before the first window exists, so the home folder is an empty temporary one. The test of
  // "Draw" depends on there being no capture log in it.
  qputenv("HOME", home_.path().toLocal8Bit());
}

void TestForm::init() {
  // Drops what the previous test recorded. No window is using the object at this point, because
  // cleanup has already destroyed the last one.
  dialogs_ = FakeDialogs();
  form_ = std::make_unique<TForm1>(dialogs_, "datalogger");
}

void TestForm::cleanup() { form_.reset(); }

// The table is built anew at each call because the widgets belong to the current form_, which is
// replaced for each test run. A name missing from the table makes at() throw std::out_of_range, so
// a new layout row needs an entry here as well.
QWidget* TestForm::byName(const QString& name) {
  const std::map<QString, QWidget*> all = {
      {"ComboBox1", form_->ComboBox1}, {"ComboBox2", form_->ComboBox2}, {"bopen", form_->bopen},
      {"bclose", form_->bclose},       {"Button2", form_->Button2},     {"init_ciz", form_->init_ciz},
      {"Bevel2", form_->Bevel2},       {"Label1", form_->Label1},       {"Label2", form_->Label2},
      {"Memo1", form_->Memo1},         {"Button3", form_->Button3},     {"BitBtn1", form_->BitBtn1},
      {"Label3", form_->Label3},       {"Label4", form_->Label4},       {"Label5", form_->Label5},
      {"Label6", form_->Label6},       {"Label7", form_->Label7}};
  return all.at(name);
}

void TestForm::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");  // width 0: sized to its text
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<bool>("enabled");
  auto row = [](const char* n, int l, int t, int w, int h, const char* caption, bool shown) {
    QTest::newRow(n) << QString(n) << QRect(l, t, w, h) << QString::fromLatin1(caption) << shown << true;
  };
  row("Bevel2", 880, 8, 137, 673, "", true);
  row("Label1", 890, 32, 0, 13, "Com Port", true);
  row("Label2", 890, 88, 0, 13, "Baud Rate", true);
  row("Label3", 888, 208, 0, 13, "When there is signal on ", true);
  row("Label4", 888, 224, 0, 13, "RX pin , this program", true);
  row("Label5", 888, 240, 0, 13, "begin to write incoming", true);
  row("Label7", 917, 400, 0, 13, "Incoming data", true);
  row("ComboBox1", 888, 50, 121, 22, "", true);
  row("ComboBox2", 888, 104, 120, 21, "111111", true);
  row("bopen", 904, 144, 97, 25, "Open Port", true);
  // Same rectangle as bopen: the two buttons take each other's place, and at the start only bopen
  // is shown.
  row("bclose", 904, 144, 97, 25, "Close Port", false);
  row("Button2", 8, 672, 75, 25, "Draw", false);
  row("init_ciz", 16, 584, 75, 25, "init_ciz", false);
  row("Memo1", 888, 424, 121, 217, "", true);
  row("Button3", 912, 648, 75, 25, "Clear Text", true);
  row("BitBtn1", 904, 176, 97, 25, "Draw", true);
}

void TestForm::layout() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QFETCH(bool, shown);
  QFETCH(bool, enabled);
  QWidget* w = byName(name);
  QCOMPARE(w->pos(), geometry.topLeft());
  QCOMPARE(w->height(), geometry.height());
  if (geometry.width() > 0) QCOMPARE(w->width(), geometry.width());
  // The window is not shown in this test, so isVisible() would be false for all its children.
  // isHidden() still tells which widgets were hidden themselves.
  QCOMPARE(!w->isHidden(), shown);
  QCOMPARE(w->isEnabled(), enabled);
  if (auto* l = qobject_cast<QLabel*>(w)) {
    QCOMPARE(l->text(), caption);
    // This is the width check for the rows with width 0. A trailing blank counts too, as in the
    // caption of Label3.
    QCOMPARE(l->width(), l->fontMetrics().horizontalAdvance(caption));
  } else if (auto* b = qobject_cast<QPushButton*>(w)) {
    QCOMPARE(b->text(), caption);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // An empty caption sets no expectation: the entry in ComboBox1 depends on the machine's ports.
    QCOMPARE(c->currentText(), caption.isEmpty() ? c->currentText() : caption);
  }
  // The port chooser's tooltip is the chosen port's whole path.
  if (name == "ComboBox1")
    QCOMPARE(w->toolTip(), form_->ComboBox1->currentText());
  else
    QCOMPARE(w->toolTip().isEmpty(), name != "ComboBox2");
}

void TestForm::windowProperties() {
  QCOMPARE(form_->windowTitle(), QString("Data Logger"));
  // Room for Bevel2, the widget reaching furthest right and down: 880 + 137 = 1017 and 8 + 673 =
  // 681.
  QVERIFY(form_->width() >= 1017 && form_->height() >= 681);
  QCOMPARE(form_->ComboBox2->toolTip(), QString("You can write custom values"));
  QStringList rates;
  for (int i = 0; i < form_->ComboBox2->count(); ++i) rates << form_->ComboBox2->itemText(i);
  // The order matters as well as the values: the preselected rate is found by index, and "111111"
  // must stay at index 10.
  QCOMPARE(rates, QStringList({"110", "300", "900", "1200", "2400", "9600", "14400", "19200", "38400", "57600",
                               "111111", "115200"}));
  QVERIFY(form_->ComboBox2->isEditable());
  QVERIFY(!form_->ComboBox1->isEditable());
  QVERIFY(form_->Memo1->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
  QLabel* note = form_->Label6;
  QCOMPARE(note->text(), QString("data to file ~/psocdata.txt"));
  QCOMPARE(form_->canvas().Pixel(500, 100), clBtnFace);  // nothing drawn before activation
}

void TestForm::tabOrderSkipsHiddenAndDisabled() {
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  // Focus may arrive a little after the window becomes active, so this polls instead of comparing
  // once.
  QTRY_COMPARE(QApplication::focusWidget(), form_->ComboBox1);
  // Notes the focused widget before each Tab. Seven steps are more than the widgets in the cycle,
  // so the wrap back to ComboBox1 shows as well.
  auto visit = [&] {
    QList<QWidget*> seen;
    for (int i = 0; i < 7; ++i) {
      seen << QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return seen;
  };
  using L = QList<QWidget*>;
  QCOMPARE(visit(), (L{form_->ComboBox1, form_->ComboBox2, form_->bopen, form_->Memo1, form_->Button3,
                       form_->BitBtn1, form_->ComboBox1}));
  // The capturing state: "Close Port" in place of "Open Port", "Draw" disabled.
  form_->bopen->hide();
  form_->bclose->show();
  form_->BitBtn1->setEnabled(false);
  // The last Tab of the first round moved the focus on to ComboBox2, so the second round has to be
  // put back at the start.
  form_->ComboBox1->setFocus();
  QCOMPARE(visit(), (L{form_->ComboBox1, form_->ComboBox2, form_->bclose, form_->Memo1, form_->Button3,
                       form_->ComboBox1, form_->ComboBox2}));
}

void TestForm::gridIsDrawnAtTheFirstActivationOnly() {
  ImageCanvas& c = form_->canvas();
  QCOMPARE(c.Pixel(400, 40), clBtnFace);
  QEvent activate(QEvent::WindowActivate);
  // Sent straight to the form, so the handler has run when this returns and no real window
  // activation is needed.
  QApplication::sendEvent(form_.get(), &activate);
  QCOMPARE(c.Pixel(400, 40), clGray);
  QCOMPARE(c.PenColor(), clRed);
  // Draw over the chart; later activations leave it alone.
  c.MoveTo(400, 40);
  // Drawn with the red pen that the grid left selected. Pixel 405 lies well inside the stretch
  // from 400 to 410, so the check below does not hang on how end points are drawn.
  c.LineTo(410, 40);
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(form_.get(), &deactivate);
  QApplication::sendEvent(form_.get(), &activate);
  QCOMPARE(c.Pixel(405, 40), clRed);
  QVERIFY(dialogs_.shown.empty());
}

void TestForm::drawPerformsAClickOnTheHiddenPlotButton() {
  QSignalSpy plotClicks(form_->Button2, &QPushButton::clicked);
  QSignalSpy gridClicks(form_->init_ciz, &QPushButton::clicked);
  form_->BitBtn1->click();
  // One click on BitBtn1 travels on to Button2 and from there to init_ciz, all before click()
  // returns, so the counts can be read at once.
  QCOMPARE(plotClicks.count(), 1);
  QCOMPARE(gridClicks.count(), 1);  // the plot starts with a fresh chart
  // No capture log yet: the plot action's own failure, shown once.
  QCOMPARE(dialogs_.shown.size(), size_t(1));
  QCOMPARE(dialogs_.shown[0].text, std::string("File not found."));
  QCOMPARE(dialogs_.shown[0].caption, std::string("datalogger"));
  // The window was never activated here, so the grey pixel comes from the click on init_ciz: the
  // chart is drawn even though the plot then fails.
  QCOMPARE(form_->canvas().Pixel(400, 40), clGray);
}

void TestForm::formCreateFillsAndSelects() {
  const std::vector<std::string> ports = EnumComPorts();
  QCOMPARE(form_->ComboBox1->count(), int(ports.size()));
  for (size_t i = 0; i < ports.size(); ++i)
    QCOMPARE(form_->ComboBox1->itemText(int(i)).toStdString(), ports[i]);
  // With fewer than two ports nothing is selected, even when there is exactly one.
  QCOMPARE(form_->ComboBox1->currentIndex(), ports.size() >= 2 ? 1 : -1);
  QCOMPARE(form_->ComboBox2->currentIndex(), 10);
  QCOMPARE(form_->ComboBox2->currentText(), QString("111111"));
}

QTEST_MAIN(TestForm)
#include "tst_app_form.moc"
