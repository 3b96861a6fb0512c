/*
 * Keeps the capture a log already holds as a file of its own, named after the time it started, and
 * deletes older ones beyond the set limit. Keep reads the log's head and decides whether there is
 * anything worth keeping; the old file then gets a second name by a link, or is copied where no
 * link can be made. Pruning after a link, and copies that can wait, run in order on one background
 * thread fed by a queue. Failures on either thread end in report, which hands them to OnFailure
 * through the event loop.
 */
#include "capturehistory.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "application.h"
#include "capturelog.h"
#include "exceptions.h"
#include "oserror.h"
#include "textfile.h"

namespace fs = std::filesystem;

namespace {

// Enough of the log's start to see its time line and whether data follows.
constexpr size_t kHeadBytes = 4096;
constexpr int kMostNamesTried = 1000;

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder.
std::string BaseFolder(const char* variable, const char* underHome) {
  const char* env = std::getenv(variable);
  // A relative or empty value is passed over. A home of "/" is dropped below so that the result
  // starts with one slash, not two.
  if (env && env[0] == '/') return env;
  const std::string home = HomeFolder();
  return (home == "/" ? "" : home) + underHome;
}

// Works on the text of the path alone: "." and ".." are folded but symbolic links are not
// followed, so one log reached through a link and directly counts as two.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  return p.lexically_normal().string();
}

// Reversible, so that two logs never share a folder; long paths keep their end,
// which names the log, and a hash of the whole.
std::string FolderNameFor(const std::string& absolutePath) {
  std::string name;
  for (size_t i = absolutePath.starts_with('/') ? 1 : 0; i < absolutePath.size(); ++i) {
    const char c = absolutePath[i];
    // The escape sign is escaped too, or "/a%2Fb" and "/a/b" would both become "a%2Fb"; this way
    // the first becomes "a%252Fb".
    if (c == '%') name += "%25";
    else if (c == '/') name += "%2F";
    else name += c;
  }
  constexpr size_t kLongest = 200;
  if (name.size() <= kLongest) return name;
  // A hash spelled out here gives the same folder name in every run and build, which std::hash
  // does not promise. With 16 hex digits, "~" and the last 183 characters the name is exactly 200
  // long.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : absolutePath) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(hex) + "~" + name.substr(name.size() - (kLongest - 17));
}

std::string Trimmed(std::string s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t from = 0;
  while (from < s.size() && blank(s[from])) ++from;
  return s.substr(from);
}

// The one setting is read by hand: QSettings takes its file's path as text,
// and a home folder whose name is not valid text would lose it.
std::string ConfiguredLimit() {
  // A missing or unreadable file just yields no lines, and the empty result leaves the default
  // limit in force.
  std::ifstream in(BaseFolder("XDG_CONFIG_HOME", "/.config") + "/datalogger/datalogger.conf", std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t eq = line.find('=');
    // The first "limit" under [history] wins; the same key in another section is ignored.
    if (eq == std::string::npos || section != "history" || Trimmed(line.substr(0, eq)) != "limit") continue;
    std::string value = Trimmed(line.substr(eq + 1));
    // The size check keeps a lone quotation mark from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The time of a time line in the regional form it was written in: the first
// three numbers, and the day-half designator where there is one.
QTime TimeOfTimeLine(const std::string& timeLine) {
  const QString text = QString::fromLocal8Bit(timeLine);
  int numbers[3] = {-1, -1, -1};
  int found = 0;
  for (qsizetype i = 0; i < text.size() && found < 3;) {
    if (!text[i].isDigit()) {
      ++i;
      continue;
    }
    int value = 0;
    // Stopping once the value reaches 1000 keeps a long run of digits from overflowing; the digits
    // left over are read as the next number.
    for (; i < text.size() && text[i].isDigit() && value < 1000; ++i) value = value * 10 + text[i].digitValue();
    numbers[found++] = value;
  }
  if (found < 3) return {};
  int hour = numbers[0];
  const QLocale locale = QLocale::system();
  auto says = [&text](const QString& designator) {
    return !designator.isEmpty() && text.contains(designator, Qt::CaseInsensitive);
  };
  const bool pm = says(locale.pmText()) || says(QStringLiteral("PM"));
  const bool am = !pm && (says(locale.amText()) || says(QStringLiteral("AM")));
  // 12 is the odd hour of the half-day clock: "2:15:09 PM" becomes 14:15:09, "12:15:09 PM" stays
  // as it is, and "12:15:09 AM" becomes 00:15:09.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  // Numbers out of range, such as an hour of 31, give an invalid QTime, which CaptureName handles
  // like a line without a time.
  return QTime(hour, numbers[1], numbers[2]);
}

std::string FileName(const std::string& stem, int n) {
  return n == 1 ? stem + ".txt" : stem + "-" + std::to_string(n) + ".txt";
}

// "2026-12-24_14-15-09.txt" or "2026-12-24_14-15-09-3.txt": the stem and the number.
bool ParseEntryName(const std::string& name, std::string& stem, int& n) {
  static constexpr char kPattern[] = "dddd-dd-dd_dd-dd-dd";
  constexpr size_t kStem = sizeof kPattern - 1;
  if (name.size() < kStem + 4 || !name.ends_with(".txt")) return false;
  for (size_t i = 0; i < kStem; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) return false;
  }
  stem = name.substr(0, kStem);
  // What is left between stem and ".txt": empty for the first capture of that second, "-3" for the
  // third. The length check above keeps this subtraction from wrapping round.
  const std::string rest = name.substr(kStem, name.size() - kStem - 4);
  if (rest.empty()) {
    n = 1;
    return true;
  }
  // At most seven digits, so std::stoi below cannot overflow.
  if (rest.size() < 2 || rest.size() > 8 || rest[0] != '-') return false;
  if (!std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
  n = std::stoi(rest.substr(1));
  // FileName gives the first capture no number, so "-1" is not one of its names.
  return n >= 2;
}

[[noreturn]] void FailFromErrno(int err) { throw EInOutError(SystemErrorCode(err)); }

}  // namespace

std::string CaptureHistoryFolder() {
#ifdef _WIN32
  const char* local = std::getenv("LOCALAPPDATA");
  return std::string(local ? local : "c:") + "\\datalogger\\captures";
#else
  return BaseFolder("XDG_DATA_HOME", "/.local/share") + "/datalogger/captures";
#endif
}

std::string CaptureHistoryFolder(const std::string& logPath) {
  const std::string log = Absolute(logPath);
  const std::string folder = CaptureHistoryFolder();
  // Other logs go into a subfolder of the default log's own folder. List takes only regular files
  // and does not descend, so pruning one log's captures leaves the others' alone.
  if (log == Absolute(CaptureLogPath())) return folder;
  return folder + "/other-logs/" + FolderNameFor(log);
}

// Reads parts separated by commas or blanks: a bare number limits the captures, one with a unit
// the bytes, so "20, 500M" means 20 captures and 500 x 1048576 bytes. The unit must follow its
// number directly. Parts that make no sense are skipped and leave the default, and a later part of
// the same kind replaces an earlier one.
HistoryLimit ParseHistoryLimit(const std::string& text) {
  HistoryLimit limit;
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  std::istringstream parts(spaced);
  std::string part;
  while (parts >> part) {
    size_t digits = 0;
    while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
    // Fifteen digits always fit in 64 bits, so std::stoull cannot throw.
    if (digits == 0 || digits > 15) continue;
    const uint64_t value = std::stoull(part.substr(0, digits));
    std::string unit = part.substr(digits);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit.empty()) {
      limit.captures = static_cast<size_t>(value);
      continue;
    }
    static const std::string kUnits = "BKMGT";
    const size_t power = kUnits.find(unit[0]);
    const std::string tail = unit.substr(1);
    const bool valid = power != std::string::npos && (power == 0 ? tail.empty() : tail.empty() || tail == "B" || tail == "IB");
    // Refuses a size whose shift would lose high bits: with T, a shift of 40, the largest value
    // accepted is 16777215.
    if (!valid || value > (UINT64_MAX >> (10 * power))) continue;
    limit.bytes = value << (10 * power);
  }
  return limit;
}

HistoryLimit HistoryLimitSetting() {
  // A variable that is set and not empty replaces the file's setting as a whole; the two are not
  // merged.
  if (const char* env = std::getenv("DATALOGGER_HISTORY_LIMIT"); env && *env) return ParseHistoryLimit(env);
  return ParseHistoryLimit(ConfiguredLimit());
}

// The time line carries no date, so the day comes from the file's last change. A start later in
// the day than that change must belong to the day before: started 23:50:00, changed on the 25th at
// 00:10:00, gives the 24th. Without a readable time the change itself names the capture.
std::string CaptureName(const std::string& timeLine, std::time_t modified) {
  const QDateTime written = QDateTime::fromSecsSinceEpoch(modified);
  QTime started = TimeOfTimeLine(timeLine);
  QDate day = written.date();
  if (!started.isValid()) started = written.time();
  else if (started > written.time()) day = day.addDays(-1);
  return (day.toString(QStringLiteral("yyyy-MM-dd")) + '_' + started.toString(QStringLiteral("HH-mm-ss"))).toStdString();
}

bool HoldsCapture(const std::string& head, int64_t size) {
  const bool whole = size <= static_cast<int64_t>(head.size());
  const size_t end = head.find("\r\n");
  if (end == std::string::npos) return !whole;
  // After the time line, an empty block is just "\r\n", so the loop goes in pairs and anything
  // else counts as data. A "\r" as the last byte read has no partner to check and decides nothing.
  for (size_t i = end + 2; i < head.size(); i += 2) {
    if (head[i] != '\r') return true;
    if (i + 1 < head.size() && head[i + 1] != '\n') return true;
  }
  // Only empty blocks as far as it was read; a longer file is kept unseen.
  return !whole;
}

// ---- CaptureHistory -------------------------------------------------------

CaptureHistory::CaptureHistory(std::string folder) : folder_(std::move(folder)), receiver_(std::make_unique<QObject>()) {}

// The worker leaves its loop only once the queue is empty, so this waits for copies still to be
// made. Joining here, before the members go, matters because the queued work uses them; reports
// not yet delivered are dropped with receiver_.
CaptureHistory::~CaptureHistory() {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void CaptureHistory::Keep(HeldFile& log) {
  try {
    const HistoryLimit limit = HistoryLimitSetting();
    // A limit of 0 captures turns the history off: nothing is kept, and captures from before are
    // not pruned either.
    if (limit.captures == 0) return;
    const std::string head = log.Head(kHeadBytes);
    if (!HoldsCapture(head, log.size())) return;
    const std::string stem = CaptureName(head.substr(0, head.find('\r')), log.modified());

    std::error_code ec;
    fs::create_directories(fs::path(folder_), ec);
    if (ec) FailFromErrno(ec.value());

    if (!log.KeepWhole()) {
      // The log's folder takes no new file, so the log is emptied where it
      // stands: its capture has to be copied first.
      copyIn(log.Copier(), stem, limit);
    } else if (!linkIn(log, stem, limit)) {
      // Another file system: the old file stays whole beside the new one, held
      // open by the copy, which runs while the new capture does.
      copyLater(log.Copier(), stem, limit);
    }
  } catch (const std::exception& e) {
    report(e);
  }
}

bool CaptureHistory::linkIn(const HeldFile& log, const std::string& stem, HistoryLimit limit) {
  for (int n = 1; n <= kMostNamesTried; ++n) {
    const std::string name = FileName(stem, n);
    switch (log.LinkAs(folder_ + "/" + name)) {
      // The link itself claims the name, so no separate look at the folder is needed first.
      case HeldFile::LinkResult::Linked:
        // Removing a large file can take a while on some file systems.
        later([this, limit, name] { prune(limit, name); });
        return true;
      case HeldFile::LinkResult::NameTaken:
        break;
      case HeldFile::LinkResult::NotPossibleHere:
        return false;
    }
  }
  FailFromErrno(EEXIST);
}

void CaptureHistory::copyLater(std::function<void(const std::string&)> copy, const std::string& stem,
                               HistoryLimit limit) {
  later([this, copy = std::move(copy), stem, limit] { copyIn(copy, stem, limit); });
}

void CaptureHistory::later(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(queueLock_);
  // Exceptions are caught inside the job, since one leaving the thread's function would end the
  // program.
  queue_.push_back([this, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      report(e);
    }
  });
  // The thread is started with the first job, so a history that never has any costs none.
  if (!worker_.joinable()) worker_ = std::thread([this] { runQueue(); });
  queueChanged_.notify_all();
}

void CaptureHistory::runQueue() {
  std::unique_lock<std::mutex> lock(queueLock_);
  for (;;) {
    queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to do
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so that WaitForBackgroundWork never sees an empty queue
    // while a job is still running.
    working_ = true;
    // Jobs run unlocked; otherwise a long copy would block the next call of later.
    lock.unlock();
    work();
    lock.lock();
    working_ = false;
    // Wakes WaitForBackgroundWork, which shares this condition with the worker.
    queueChanged_.notify_all();
  }
}

void CaptureHistory::WaitForBackgroundWork() {
  std::unique_lock<std::mutex> lock(queueLock_);
  queueChanged_.wait(lock, [this] { return queue_.empty() && !working_; });
}

// Copied under a hidden name first, so that a half-made copy is never listed.
void CaptureHistory::copyIn(const std::function<void(const std::string&)>& copy, const std::string& stem,
                            HistoryLimit limit) {
  std::random_device random;
  const std::string partial = folder_ + "/." + stem + "." + std::to_string(random()) + ".partial";
  copy(partial);
  for (int n = 1; n <= kMostNamesTried; ++n) {
    const std::string name = FileName(stem, n);
    const std::string path = folder_ + "/" + name;
    std::error_code ec;
    // Renaming would replace a file of that name, hence the look beforehand. symlink_status also
    // counts a dangling link as taken.
    if (fs::exists(fs::symlink_status(fs::path(path), ec))) continue;
    fs::rename(fs::path(partial), fs::path(path), ec);
    if (ec) {
      fs::remove(fs::path(partial), ec);
      FailFromErrno(ec.value());
    }
    prune(limit, name);
    return;
  }
  std::error_code ec;
  fs::remove(fs::path(partial), ec);
  FailFromErrno(EEXIST);
}

// The newest first, as long as both limits hold. The newest capture and the one
// just kept stay even when either alone is over the size (a later capture may
// have been kept before this runs).
void CaptureHistory::prune(HistoryLimit limit, const std::string& keep) {
  // Keep may copy and prune on its caller's thread while the worker prunes too.
  std::lock_guard<std::mutex> lock(pruning_);
  const std::vector<Entry> entries = List(folder_);
  size_t count = 0;
  uint64_t bytes = 0;
  bool over = false;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    ++count;
    bytes += e->size;
    // The sums only grow, so once over, everything older goes as well: with 100 bytes allowed and
    // sizes 60, 30, 20 and 5 from the newest, the 20 brings 110 and both it and the 5 are removed.
    over = over || count > limit.captures || bytes > limit.bytes;
    if (over && e != entries.rbegin() && e->name != keep) {
      std::error_code ec;
      fs::remove(fs::path(e->path), ec);
    }
  }
}

// Returns the captures oldest first, ordered by name and not by file time. A folder that is
// missing or cannot be read gives an empty list.
std::vector<CaptureHistory::Entry> CaptureHistory::List(const std::string& folder) {
  struct Sorted {
    Entry entry;
    std::string stem;
    int n;
  };
  std::vector<Sorted> found;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statEc;
    // is_regular_file follows links, so links are ruled out separately.
    if (!it->is_regular_file(statEc) || it->is_symlink(statEc)) continue;
    const std::string name = it->path().filename().string();
    std::string stem;
    int n = 0;
    if (!ParseEntryName(name, stem, n)) continue;
    const uintmax_t size = it->file_size(statEc);
    if (statEc) continue;
    found.push_back({{it->path().string(), name, static_cast<uint64_t>(size)}, stem, n});
  }
  // The number is compared as a number; as text, "-10" would come before "-2".
  std::sort(found.begin(), found.end(),
            [](const Sorted& a, const Sorted& b) { return a.stem != b.stem ? a.stem < b.stem : a.n < b.n; });
  std::vector<Entry> entries;
  entries.reserve(found.size());
  for (Sorted& s : found) entries.push_back(std::move(s.entry));
  return entries;
}

void CaptureHistory::report(const std::exception& failure) {
  const auto* io = dynamic_cast<const EInOutError*>(&failure);
  // Failures without an error code of their own are passed on as EIO.
  EInOutError told(io ? io->ErrorCode : SystemErrorCode(EIO));
  told.Message = "Previous capture not kept in " + folder_ + ": " + FailureMessage(failure);
  // Queued, so OnFailure runs in the thread receiver_ belongs to, even when the worker reports.
  // The exception is copied into the call, since the original is gone by then.
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this, told] {
        if (OnFailure) OnFailure(told);
      },
      Qt::QueuedConnection);
}
