#pragma once
// The main window with a pseudo-terminal among its ports: the test plays the
// device on the master side, the window opens the slave by its path. The port
// list is read while the window is built, so DATALOGGER_EXTRA_PORTS is set first.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "appfixture.h"
#include "comport.h"
#include "pty.h"

// Random bytes 1..255 without 13: no zero byte for the box to drop, and no CR, so
// that every CR LF of the capture log ends a block.
inline QByteArray StreamWithoutCR(int size, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray s(size, '\0');
  for (char& c : s) {
    int b;
    do b = int(gen() % 255) + 1;
    while (b == 13);
    c = char(b);
  }
  return s;
}

// The blocks of the log, each ended by CR LF, joined again.
inline QByteArray JoinBlocks(QByteArray blocks) { return blocks.replace("\r\n", ""); }

// Runs the event loop until done() holds or the time is up; step() runs between
// rounds. A real event loop takes each hand-over as soon as it is posted, where
// QTRY's sleeps would let one batch through per round.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
                      const std::function<void()>& step = {}) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    if (step) step();
    QEventLoop round;
    QTimer::singleShot(1, &round, &QEventLoop::quit);
    round.exec();
  }
  return true;
}

class PortFixture {
public:
  // The pty's slave is always in the list; `otherPorts` join it.
  explicit PortFixture(const std::vector<std::string>& otherPorts = {}) {
    std::string list = pty.slavePath();
    for (const std::string& p : otherPorts) list += ":" + p;
    qputenv("DATALOGGER_EXTRA_PORTS", QByteArray::fromStdString(list));
    app.emplace();
  }
  ~PortFixture() {
    app.reset();
    qunsetenv("DATALOGGER_EXTRA_PORTS");
  }

  TForm1& form() { return *app->form; }
  QByteArray memoText() const { return QByteArray::fromStdString(app->form->Memo1->Text()); }
  // Everything the window has taken from the line: the flushed blocks and the box.
  QByteArray receivedSoFar() const { return JoinBlocks(app->blocks()) + memoText(); }

  bool choose(const std::string& port) {
    const int i = app->form->ComboBox1->findText(QString::fromStdString(port));
    app->form->ComboBox1->setCurrentIndex(i);
    return i >= 0;
  }
  // "Open Port" on the pty at the baud-rate text already chosen.
  bool openPty() {
    if (!choose(pty.slavePath())) return false;
    app->form->bopen->click();
    return app->form->ComPort1->Connected();
  }

  // Writes every byte on the master, running the event loop while the line is full.
  bool send(const QByteArray& bytes, int timeoutMs = 20000) {
    size_t sent = 0;
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    return PumpUntil([&] { return sent == all.size(); }, timeoutMs,
                     [&] { sent += pty.writeSome(all.substr(sent)); });
  }
  // Sends the bytes and waits until the window has taken all of them.
  bool sendAndWait(const QByteArray& bytes, int timeoutMs = 20000) {
    const QByteArray before = receivedSoFar();
    return send(bytes, timeoutMs) &&
           PumpUntil([&] { return receivedSoFar().size() >= before.size() + bytes.size(); }, timeoutMs);
  }

  Pty pty;
  std::optional<AppFixture> app;
};
