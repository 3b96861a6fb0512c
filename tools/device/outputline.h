#pragma once
// The device's end of the serial line: a pseudo-terminal it creates, or a device
// path it is given. The sender sees only this interface.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class LineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class OutputLine {
public:
  virtual ~OutputLine() = default;

  // The path a program under test opens to listen.
  virtual const std::string& Path() const = 0;

  // Whether anyone has the other end open. Bytes sent while nobody listens
  // would only pile up for the next listener.
  virtual bool ListenerPresent() = 0;

  // Called once when the listener has gone: what it left unread is stale.
  virtual void ListenerLeft() {}

  // Writes as much as the line takes at once; 0 when it is full.
  // Throws LineError when the line fails.
  virtual size_t WriteSome(const uint8_t* data, size_t size) = 0;

  // Waits at most timeoutMs for room on the line; false when none came (or a
  // signal arrived).
  virtual bool WaitForRoom(int timeoutMs) = 0;

  // The device never answers: whatever the listener sends is read and dropped,
  // so that a listener that writes is never held up.
  virtual void DiscardInput() = 0;

  // After the last byte: true once everything sent has reached the listener,
  // or never will because nobody listens.
  virtual bool Drained() = 0;
};
