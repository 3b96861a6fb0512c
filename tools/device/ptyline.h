#pragma once
// A pseudo-terminal whose master side the device writes; the program under test
// opens the slave path as its serial port.
#include "outputline.h"

class PtyLine : public OutputLine {
public:
  // Creates the pair and makes the slave raw at the given nominal rate.
  // Throws LineError.
  explicit PtyLine(uint32_t baud);
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& Path() const override { return slavePath_; }
  bool ListenerPresent() override;
  void ListenerLeft() override;
  size_t WriteSome(const uint8_t* data, size_t size) override;
  bool WaitForRoom(int timeoutMs) override;
  void DiscardInput() override;
  bool Drained() override;

private:
  int OpenSlave() const;

  int master_ = -1;
  std::string slavePath_;
  int idleChecks_ = 0;  // consecutive Drained() checks that found nothing unread
};
