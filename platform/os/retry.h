#pragma once
// A system call interrupted by a signal before it did anything is simply made
// again: the program's own signal handlers (and a debugger's) must not turn into
// failures of whatever call happened to be waiting.
#include <cerrno>

// Calls `call` until it returns something other than -1 with errno EINTR, and
// returns that. Not for close(): on Linux the descriptor is gone after EINTR.
template <typename Call>
auto RetryOnEintr(Call&& call) {
  for (;;) {
    auto r = call();
    if (!(r == -1 && errno == EINTR)) return r;
  }
}
