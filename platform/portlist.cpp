#include "portlist.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "exceptions.h"

namespace {

// Qt's enumeration is used because it already knows where Linux keeps its serial
// devices (udev, falling back to sysfs) and which tty nodes are real ports; a scan
// of /dev of our own would list every virtual console too.
std::vector<std::string> SystemPorts() {
  try {
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
      ports.push_back(info.systemLocation().toLocal8Bit().toStdString());
    return ports;
  } catch (const std::bad_alloc&) {
    // Qt reports no failure of its own; running out of memory is the one way the
    // list cannot be read.
    throw EComPort("Registry error", 8);
  }
}

std::vector<std::string> ExtraPorts() {
  std::vector<std::string> ports;
  const char* value = std::getenv("DATALOGGER_EXTRA_PORTS");
  if (!value) return ports;
  const std::string list = value;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) ports.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return ports;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  const bool less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) < lower(y); });
  if (less) return true;
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) { return lower(x) < lower(y); });
  // Names equal but for case are distinct devices here; keep their order fixed.
  return !greater && a < b;
}

}  // namespace

void SortPortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), LessIgnoringCase);
}

std::vector<std::string> EnumComPorts() {
  std::vector<std::string> ports = SystemPorts();
  const std::vector<std::string> extra = ExtraPorts();
  ports.insert(ports.end(), extra.begin(), extra.end());
  SortPortNames(ports);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}
