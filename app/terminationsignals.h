#pragma once
// SIGTERM, SIGHUP and SIGINT (shutdown, logout, Ctrl-C in the starting terminal)
// as an ordinary event: the handler only writes to a pipe, and the event loop
// runs OnRequest, which may do anything a handler may.
#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
  // One per process; installs the handlers, which stay until it is destroyed.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // Runs on the UI thread, once for each signal taken.
  std::function<void(int signal)> OnRequest;

private:
  void takeSignals();
  QSocketNotifier* notifier_ = nullptr;
};
