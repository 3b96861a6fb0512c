#pragma once
// The "Com Port" chooser: a pick-only list of device paths. Each entry keeps its
// path as bytes (a name need not be valid in the user's encoding) and shows it
// decoded. The list can be read again whenever it opens, keeping the choice.
// Long paths (/dev/serial/by-id/...) are cut in the 121-pixel box: the chosen
// one is the tooltip, and the open list widens itself to its widest entry.
#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

class TPortChooser : public QComboBox {
public:
  explicit TPortChooser(QWidget* parent = nullptr);

  // Runs each time the list is about to open, before it is shown.
  std::function<void()> OnDropDown;

  // Replaces the entries. The chosen entry stays chosen while it is among them;
  // when it is gone nothing is chosen (no other entry is picked in its place).
  void SetPorts(const std::vector<std::string>& ports);
  // The chosen entry's path, empty when nothing is chosen.
  std::string ChosenPort() const;
  std::string PortAt(int index) const;
  std::vector<std::string> Ports() const;
  int IndexOfPort(const std::string& port) const;

  void showPopup() override;

private:
  void showChosenAsToolTip();
};
