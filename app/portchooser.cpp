/*
 * Keeps each port twice in the combo box, decoded as the visible text and raw as the item data,
 * and looks entries up by the raw bytes, so that names which decode alike stay apart.
 */
#include "portchooser.h"

namespace {
QString Shown(const std::string& port) { return QString::fromLocal8Bit(port.data(), qsizetype(port.size())); }
}  // namespace

TPortChooser::TPortChooser(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { showChosenAsToolTip(); });
}

void TPortChooser::SetPorts(const std::vector<std::string>& ports) {
  const int chosenAt = currentIndex();
  const std::string chosen = ChosenPort();
  clear();
  for (const std::string& p : ports) addItem(Shown(p), QByteArray::fromStdString(p));
  // Adding to an empty box selects its first entry, so the choice is set anew: with b chosen,
  // going from {a, b} to {a, c, b} moves it from 1 to 2, and going to {a} gives -1.
  setCurrentIndex(chosenAt < 0 ? -1 : IndexOfPort(chosen));
  // Setting an index that is already current sends no signal, so the tooltip is refreshed here as
  // well.
  showChosenAsToolTip();
}

std::string TPortChooser::ChosenPort() const { return PortAt(currentIndex()); }

std::string TPortChooser::PortAt(int index) const {
  if (index < 0 || index >= count()) return {};
  return itemData(index).toByteArray().toStdString();
}

std::vector<std::string> TPortChooser::Ports() const {
  std::vector<std::string> ports;
  for (int i = 0; i < count(); ++i) ports.push_back(PortAt(i));
  return ports;
}

int TPortChooser::IndexOfPort(const std::string& port) const {
  return findData(QByteArray::fromStdString(port));
}

void TPortChooser::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

void TPortChooser::showChosenAsToolTip() {
  setToolTip(currentIndex() < 0 ? QString() : itemText(currentIndex()));
}
