#pragma once
// The main window: the control panel on the right, the chart area on the left,
// and the wiring of every event to its handler.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commandline.h"
#include "portchooser.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TComPort;
class TMemo;
class TDialogs;
class ImageCanvas;
class TApplication;
class CaptureLog;
class LogPlotter;

class TForm1 : public QWidget {
  Q_OBJECT
public:
  // `title` is the application title, the caption of the error box; `options`
  // come from the command line and are applied once FormCreate has run.
  TForm1(TDialogs& dialogs, const std::string& title, const StartOptions& options = {},
         QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, in the order of their declaration.
  TPortChooser* ComboBox1;
  TComPort* ComPort1;
  QComboBox* ComboBox2;
  QPushButton* bopen;
  QPushButton* bclose;
  QPushButton* Button2;
  QPushButton* init_ciz;
  QFrame* Bevel2;
  QLabel* Label1;
  QLabel* Label2;
  TMemo* Memo1;
  QPushButton* Button3;
  QPushButton* BitBtn1;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;

  // Handlers; each takes its sender first and does not look at it.
  void FormCreate(QObject* Sender);
  void FormActivate(QObject* Sender);
  void bopenClick(QObject* Sender);
  void bcloseClick(QObject* Sender);
  void ComPort1RxChar(QObject* Sender, int32_t Count);
  void Memo1Change(QObject* Sender);
  void Button3Click(QObject* Sender);
  void BitBtn1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void init_cizClick(QObject* Sender);

  // For tests and benchmarks, which look at what the handlers share.
  ImageCanvas& canvas() { return *canvas_; }
  CaptureLog& log() { return *log_; }
  LogPlotter& plotter() { return *plotter_; }

  // For a program that ends without returning from its event loop (the display
  // gone): closes the port and finishes the capture log, touching no widget.
  void FinishCaptureForExit();

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void createComponents();
  void bindEvents();
  void dispatch(const std::function<void()>& handler);
  void receiveFailed(const std::exception& failure);
  bool capturing() const;
  void applyStartOptions(const StartOptions& options);
  void readPortsAgain();

  // What the handlers share, owned by the window for the whole run.
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<ImageCanvas> canvas_;
  std::unique_ptr<CaptureLog> log_;
  std::unique_ptr<LogPlotter> plotter_;
  bool activated_ = false;
  bool receiving_ = false;
  // A port named on the command line stays in the list for the whole run.
  std::optional<std::string> ownPort_;
};

// The one main window, set before its construction runs.
extern TForm1* Form1;
