#pragma once
// A device path given by the user: one end of a virtual pair made with socat,
// or a real serial adapter wired to the computer that runs the logger.
#include "outputline.h"

class SerialLine : public OutputLine {
public:
  // Opens the path and, when it is a terminal, sets it raw 8N1 at the rate.
  // Throws LineError.
  SerialLine(const std::string& path, uint32_t baud);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  const std::string& Path() const override { return path_; }
  // Nothing tells whether the far end listens; a line is taken to be listened to.
  bool ListenerPresent() override { return true; }
  size_t WriteSome(const uint8_t* data, size_t size) override;
  bool WaitForRoom(int timeoutMs) override;
  void DiscardInput() override;
  bool Drained() override;

private:
  int fd_ = -1;
  bool terminal_ = false;
  std::string path_;
};
