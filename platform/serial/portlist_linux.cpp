#include "portlist.h"

#include <dirent.h>
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "exceptions.h"
#include "oserror.h"

namespace {

// The kernel's serial devices, read from sysfs as the serial libraries of the
// field do it: a tty backed by a device (not a virtual console or a
// pseudo-terminal), leaving out the 8250 slots that have no UART behind them
// (their port type is 0). Reading sysfs takes well under a millisecond, where
// a udev enumeration takes some twenty at every start.
bool IsUnusedUartSlot(const std::string& ttyDir) {
  std::ifstream type(ttyDir + "/type");
  int value = -1;
  return type >> value && value == 0;
}

std::vector<std::string> SystemPorts() {
  const std::string root = "/sys/class/tty";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), closedir);
  std::vector<std::string> ports;
  if (!dir) {
    // A system without the tty class has no serial port.
    if (errno == ENOENT) return ports;
    throw EComPort("Registry error", SystemErrorCode(errno));
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string ttyDir = root + "/" + name;
    struct stat st {};
    if (stat((ttyDir + "/device").c_str(), &st) != 0) continue;
    if (IsUnusedUartSlot(ttyDir)) continue;
    ports.push_back("/dev/" + name);
  }
  return ports;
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
