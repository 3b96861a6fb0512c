#include "unit1.h"

#include <QComboBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "capturelog.h"
#include "chartgrid.h"
#include "comport.h"
#include "convert.h"
#include "dialogs.h"
#include "application.h"
#include "glyphs.h"
#include "windowfont.h"
#include "imagecanvas.h"
#include "memo.h"
#include "plotter.h"
#include "portchooser.h"
#include "portlist.h"

TForm1* Form1 = nullptr;

namespace {
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 720;

template <typename W>
W* place(W* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
  return w;
}

// Labels size themselves to their text, one text line high.
void fitToText(QLabel* l) { l->resize(l->fontMetrics().horizontalAdvance(l->text()), kTextLineHeight); }

QLabel* label(QWidget* parent, int left, int top, const char* text) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(left, top);
  l->setContentsMargins(0, 0, 0, 0);
  fitToText(l);
  return l;
}

QPushButton* pictureButton(QWidget* parent, const char* caption, const QImage& glyph) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setIcon(GlyphIcon(glyph));
  b->setIconSize(QSize(16, 16));
  return b;
}

// The log's path as the note shows it: the home folder as "~", so that the
// note stays inside the panel. Compared as bytes, decoded only to be shown.
QString ShownPath(const std::string& path) {
  const std::string home = HomeFolder();
  if (home != "/" && path.size() > home.size() && path.starts_with(home + "/"))
    return "~" + QString::fromLocal8Bit(path.substr(home.size()));
  return QString::fromLocal8Bit(path);
}

// A port named on the command line joins the list, sorted in with the others.
std::vector<std::string> WithPort(std::vector<std::string> ports, const std::string& port) {
  if (std::find(ports.begin(), ports.end(), port) != ports.end()) return ports;
  ports.push_back(port);
  SortPortNames(ports);
  return ports;
}

// The note's last line ends at the panel's inner edge.
constexpr int kNoteRight = 880 + 137 - 2;

}  // namespace

TForm1::TForm1(TDialogs& dialogs, const std::string& title, const StartOptions& options, QWidget* parent)
    : QWidget(parent) {
  Form1 = this;
  application_ = std::make_unique<TApplication>(dialogs, title);
  setWindowTitle("Data Logger");
  setFont(WindowFont());
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kClientWidth, kClientHeight);
  move(0, 0);

  canvas_ = std::make_unique<ImageCanvas>(kClientWidth, kClientHeight, clBtnFace, font());
  log_ = std::make_unique<CaptureLog>(options.log ? *options.log : CaptureLogPath());
  plotter_ = std::make_unique<LogPlotter>(*canvas_, dialogs);
  plotter_->ClickInitCiz = [this] { init_ciz->click(); };
  plotter_->ShowCanvas = [this] { repaint(canvas_->TakeDirty()); };

  createComponents();
  bindEvents();
  ComboBox1->setFocus();
  dispatch([this] { FormCreate(this); });
  applyStartOptions(options);
}

TForm1::~TForm1() {
  ComPort1->OnRxChar = nullptr;
  ComPort1->OnRxFailure = nullptr;
  Memo1->OnChange = nullptr;
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::createComponents() {
  Bevel2 = place(new QFrame(this), 880, 8, 137, 673);
  Bevel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Bevel2->setLineWidth(1);
  Label1 = label(this, 890, 32, "Com Port");
  Label2 = label(this, 890, 88, "Baud Rate");
  Label3 = label(this, 888, 208, "When there is signal on ");
  Label4 = label(this, 888, 224, "RX pin , this program");
  Label5 = label(this, 888, 240, "begin to write incoming");
  Label6 = label(this, 888, 256, "");
  Label6->setText("data to file " + ShownPath(log_->path()));
  fitToText(Label6);
  Label7 = label(this, 917, 400, "Incoming data");

  ComboBox1 = place(new TPortChooser(this), 888, 50, 121, 22);

  ComboBox2 = place(new QComboBox(this), 888, 104, 120, 21);
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->addItems({"110", "300", "900", "1200", "2400", "9600", "14400", "19200", "38400",
                       "57600", "111111", "115200"});
  ComboBox2->setCurrentIndex(-1);
  ComboBox2->setEditText("");
  ComboBox2->setToolTip("You can write custom values");

  bopen = place(pictureButton(this, "Open Port", PlayGlyph()), 904, 144, 97, 25);
  bclose = place(pictureButton(this, "Close Port", StopGlyph()), 904, 144, 97, 25);
  bclose->hide();
  Button2 = place(new QPushButton("Draw", this), 8, 672, 75, 25);
  Button2->hide();
  Button2->setFocusPolicy(Qt::NoFocus);
  init_ciz = place(new QPushButton("init_ciz", this), 16, 584, 75, 25);
  init_ciz->hide();
  init_ciz->setFocusPolicy(Qt::NoFocus);

  Memo1 = place(new TMemo(this), 888, 424, 121, 217);
  Button3 = place(new QPushButton("Clear Text", this), 912, 648, 75, 25);
  BitBtn1 = place(pictureButton(this, "Draw", PencilGlyph()), 904, 176, 97, 25);

  ComPort1 = new TComPort(this);

  // Tab order; Qt passes over hidden and disabled controls by itself.
  QWidget* order[] = {ComboBox1, ComboBox2, bopen, bclose, Memo1, Button3, BitBtn1};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TForm1::bindEvents() {
  auto onClick = [this](QPushButton* b, void (TForm1::*handler)(QObject*)) {
    connect(b, &QPushButton::clicked, this, [this, b, handler] { dispatch([=, this] { (this->*handler)(b); }); });
  };
  onClick(bopen, &TForm1::bopenClick);
  onClick(bclose, &TForm1::bcloseClick);
  onClick(Button3, &TForm1::Button3Click);
  onClick(BitBtn1, &TForm1::BitBtn1Click);
  onClick(Button2, &TForm1::Button2Click);
  onClick(init_ciz, &TForm1::init_cizClick);

  // A change made by received data belongs to the receiving path, whose failures
  // end the capture; a change by the user is an ordinary event.
  Memo1->OnChange = [this] {
    if (receiving_)
      Memo1Change(Memo1);
    else
      dispatch([this] { Memo1Change(Memo1); });
  };
  ComPort1->OnRxChar = [this](QObject* sender, int32_t count) {
    const QScopedValueRollback<bool> receiving(receiving_, true);
    ComPort1RxChar(sender, count);
  };
  ComPort1->OnRxFailure = [this](const std::exception& failure) { receiveFailed(failure); };
  log_->History.OnFailure = [this](const std::exception& failure) { application_->ShowException(failure); };
  // The list follows the cables: devices plugged in or gone since the last look.
  ComboBox1->OnDropDown = [this] { dispatch([this] { readPortsAgain(); }); };
}

void TForm1::applyStartOptions(const StartOptions& options) {
  if (options.port) {
    ownPort_ = options.port;
    ComboBox1->SetPorts(WithPort(ComboBox1->Ports(), *ownPort_));
    ComboBox1->setCurrentIndex(ComboBox1->IndexOfPort(*ownPort_));
  }
  if (options.baud) ComboBox2->setEditText(QString::fromLocal8Bit(*options.baud));
  if (options.log) {
    // A path of one's own can be long: shown cut in the middle, whole as a tooltip.
    const QString shown = ShownPath(log_->path());
    const QString lead = "data to file ";
    const QFontMetrics metrics = Label6->fontMetrics();
    const int room = kNoteRight - Label6->x() - metrics.horizontalAdvance(lead);
    Label6->setText(lead + metrics.elidedText(shown, Qt::ElideMiddle, room));
    fitToText(Label6);
    Label6->setToolTip(QString::fromLocal8Bit(log_->path()));
  }
}

// The open port is not touched: it was set at "Open Port" and stays what it is
// until the capture ends, whatever the list now holds.
void TForm1::readPortsAgain() {
  std::vector<std::string> ports = EnumComPorts();
  if (ownPort_) ports = WithPort(std::move(ports), *ownPort_);
  ComboBox1->SetPorts(ports);
}

void TForm1::FinishCaptureForExit() {
  if (!capturing()) return;
  try {
    ComPort1->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datalogger: %s\n", e.what());
  }
  try {
    log_->LogFinish(Memo1->Text());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datalogger: the capture log could not be finished: %s\n", e.what());
  }
}

void TForm1::dispatch(const std::function<void()>& handler) { application_->Dispatch(handler); }

bool TForm1::capturing() const { return !bclose->isHidden(); }

bool TForm1::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    const bool handled = QWidget::event(e);
    dispatch([this] { FormActivate(this); });
    return handled;
  }
  return QWidget::event(e);
}

// One plain copy per rectangle of the region: under a clip of several
// rectangles Qt blends span by span and hands the spans to its thread pool.
void TForm1::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : e->region()) {
    p.setClipRect(r);
    p.drawImage(r.topLeft(), canvas_->image(), r);
  }
}

void TForm1::resizeEvent(QResizeEvent* e) {
  canvas_->Resize(width(), height(), clBtnFace);
  QWidget::resizeEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
  // Finishing the capture keeps what the box holds; closing the window alone
  // would lose it and leave the log unfinished.
  if (capturing()) dispatch([this] { bcloseClick(bclose); });
  e->accept();
}

void TForm1::receiveFailed(const std::exception& failure) {
  const std::string first = failure.what();
  std::string second;
  if (capturing()) {
    try {
      bcloseClick(bclose);
    } catch (const std::exception& e) {
      second = e.what();
    }
  }
  application_->ShowException(failure);
  if (!second.empty() && second != first) application_->ShowException(std::runtime_error(second));
}

// ---- Handlers -------------------------------------------------------------
//
// Where the window goes beyond the handlers as first laid out, because the plain
// reading would lose or misreport data:
// - closing the window mid-capture finishes the capture as "Close Port" does
//   (closeEvent), instead of dropping the box's text and leaving the log open;
// - a failure on the receiving path (device gone, read error, failed flush) is
//   shown once and ends the capture as "Close Port" would, as far as it still
//   can (receiveFailed); what could not be written stays in the box;
// - "Close Port" closes the port and finishes the log even when aborting the
//   pending transfers fails, and only then reports that failure (bcloseClick);
// - every handler runs inside the application's dispatch point, except the
//   receiving path, whose failures end the capture instead (bindEvents);
// - a termination signal closes the window like the user would (main.cpp), and
//   a lost display still finishes the capture before Qt ends the program
//   (FinishCaptureForExit, which touches no widget);
// - a capture that the history could not keep is reported once, after the new
//   capture has started (bindEvents), and does not stop it.

void TForm1::FormCreate(QObject*) {
  const std::vector<std::string> ports = EnumComPorts();
  ComboBox1->SetPorts(ports);
  ComboBox1->setCurrentIndex(ports.size() >= 2 ? 1 : -1);
  ComboBox2->setCurrentIndex(10);
}

void TForm1::FormActivate(QObject*) { init_ciz->click(); }

void TForm1::bopenClick(QObject*) {
  BitBtn1->setEnabled(false);
  Memo1->Clear();
  log_->LogStart();
  bclose->show();
  bopen->hide();
  ComPort1->Port = ComboBox1->ChosenPort();
  ComPort1->BaudRate = TComPort::brCustom;
  ComPort1->CustomBaudRate = StrToInt(ComboBox2->currentText().toUtf8().toStdString());
  ComPort1->Open();
}

void TForm1::bcloseClick(QObject*) {
  BitBtn1->setEnabled(true);
  bclose->hide();
  bopen->show();
  // A failed purge still closes the port; the log is finished before it is shown.
  std::exception_ptr closeFailure;
  try {
    ComPort1->Close();
  } catch (const std::exception&) {
    closeFailure = std::current_exception();
  }
  log_->LogFinish(Memo1->Text());
  if (closeFailure) std::rethrow_exception(closeFailure);
}

void TForm1::ComPort1RxChar(QObject*, int32_t Count) {
  Memo1->AppendText(ComPort1->ReadStr(Count));
}

void TForm1::Memo1Change(QObject*) {
  if (log_->Flush(Memo1->Text(), Memo1->LineCount())) Memo1->Clear();
}

void TForm1::Button3Click(QObject*) { Memo1->Clear(); }

void TForm1::BitBtn1Click(QObject*) { Button2->click(); }

void TForm1::Button2Click(QObject*) { plotter_->Button2Click(log_->path()); }

void TForm1::init_cizClick(QObject*) {
  ChartGrid(*canvas_).Draw();
  // Only asked for: a plot shows the page before its question, and taking the
  // grid's part here would make the page's trace look at every pixel it colours.
  update(canvas_->Dirty());
}
