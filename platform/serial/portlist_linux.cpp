#include "portlist.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "exceptions.h"

namespace {

std::string Under(const std::string& root, const std::string& path) {
  return root.empty() || root.back() == '/' ? root + path : root + "/" + path;
}

bool ParseDeviceNumber(const std::string& text, dev_t& device) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2) return false;
  device = makedev(major, minor);
  return true;
}

// The kernel's active consoles, as it lists them for user space: proc/consoles
// (a name, flags, and the device number last on each line) and
// sys/class/tty/console/active (names separated by blanks). A console is known
// by its name and by its device number, so that another path to the same device
// is known too.
struct Consoles {
  std::set<std::string> names;
  std::set<dev_t> devices;

  bool Holds(const std::string& path) const {
    if (path.rfind("/dev/", 0) == 0 && names.count(path.substr(5)) != 0) return true;
    struct stat st {};
    return !devices.empty() && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           devices.count(st.st_rdev) != 0;
  }
};

Consoles ActiveConsoles(const std::string& root) {
  Consoles consoles;
  std::ifstream listed(Under(root, "proc/consoles"));
  for (std::string line; std::getline(listed, line);) {
    std::istringstream fields(line);
    std::string name, field, last;
    if (!(fields >> name)) continue;
    consoles.names.insert(name);
    while (fields >> field) last = field;
    dev_t device;
    if (ParseDeviceNumber(last, device)) consoles.devices.insert(device);
  }
  std::ifstream active(Under(root, "sys/class/tty/console/active"));
  for (std::string name; active >> name;) consoles.names.insert(name);
  for (const std::string& name : consoles.names) {
    std::ifstream number(Under(root, "sys/class/tty/" + name + "/dev"));
    std::string text;
    dev_t device;
    if (number >> text && ParseDeviceNumber(text, device)) consoles.devices.insert(device);
  }
  return consoles;
}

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

std::vector<std::string> SystemPorts(const std::string& root) {
  const std::string ttyClass = Under(root, "sys/class/tty");
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(ttyClass.c_str()), closedir);
  std::vector<std::string> ports;
  if (!dir) {
    // A system without the tty class has no serial port.
    if (errno == ENOENT) return ports;
    throw EComPort::FromErrno("Registry error", errno);
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string ttyDir = ttyClass + "/" + name;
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

std::vector<std::string> EnumComPorts(const std::string& root) {
  std::vector<std::string> ports = SystemPorts(root);
  const std::vector<std::string> extra = ExtraPorts();
  ports.insert(ports.end(), extra.begin(), extra.end());
  const Consoles consoles = ActiveConsoles(root);
  ports.erase(std::remove_if(ports.begin(), ports.end(),
                             [&](const std::string& port) { return consoles.Holds(port); }),
              ports.end());
  SortPortNames(ports);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}
