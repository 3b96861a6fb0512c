/*
 * Carries termination signals from the handler to the event loop over a pipe: WriteToPipe sends
 * the signal number as one byte, the notifier wakes the loop, and takeSignals hands the number to
 * OnRequest.
 */
#include "terminationsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace {

constexpr std::array kSignals = {SIGTERM, SIGHUP, SIGINT};
int g_pipe[2] = {-1, -1};

void WriteToPipe(int signal) {
  // The handler can interrupt code that is about to read errno, which write may change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a request; nothing more is needed.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking at both ends: a full pipe cannot stall the handler, and an emptied one ends the
  // loop in takeSignals.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the termination signals");
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { takeSignals(); });
  SetHandler(WriteToPipe);
}

TerminationSignals::~TerminationSignals() {
  // Comes first, so that no handler writes to a closed descriptor; from here the signals have
  // their default effect.
  SetHandler(SIG_DFL);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::takeSignals() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1)
    if (OnRequest) OnRequest(byte);
}
