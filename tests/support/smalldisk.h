#pragma once
// A small tmpfs mounted over a folder, for the full disk a test needs: it can be
// filled to its last page and given back room page by page. Mounting needs root
// (tests run as root in CI); where it is refused, mounted() says so and why()
// says what the system answered, for the test to skip with.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <QString>
#include <cerrno>
#include <cstring>

class SmallDisk {
public:
  static constexpr qint64 kPage = 4096;

  SmallDisk(const QString& folder, const QByteArray& size) : folder_(folder.toLocal8Bit()) {
    const QByteArray options = "size=" + size + ",mode=0777";
    if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0) mounted_ = true;
    else why_ = QString::fromLocal8Bit(std::strerror(errno));
  }
  ~SmallDisk() {
    if (filler_ >= 0) ::close(filler_);
    if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  QString why() const { return "cannot mount a tmpfs here: " + why_; }

  // Takes every free page with a filler file; true when the disk is then full.
  bool Fill() {
    filler_ = ::open((folder_ + "/.filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (filler_ < 0) return false;
    const QByteArray page(kPage, 'f');
    for (;;) {
      const ssize_t n = ::write(filler_, page.constData(), size_t(page.size()));
      if (n < 0) return errno == ENOSPC;
      fillerSize_ += n;
    }
  }
  // Gives `pages` pages back to whoever writes next.
  bool Free(qint64 pages) {
    fillerSize_ = std::max<qint64>(0, fillerSize_ - pages * kPage);
    return ::ftruncate(filler_, fillerSize_) == 0;
  }

private:
  QByteArray folder_;
  bool mounted_ = false;
  QString why_;
  int filler_ = -1;
  qint64 fillerSize_ = 0;
};
