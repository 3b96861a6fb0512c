#include "pngpages.h"

#include <QFile>
#include <QImageWriter>
#include <QMutexLocker>
#include <cstring>
#include <stdexcept>

#include "outputfile.h"

namespace {
// zlib at about its middle level: a third of the size of the fastest level for
// a fifth more time.
constexpr int kPngQuality = 50;

// The failure's message, or nothing.
std::string WritePng(const QImage& image, const std::string& path) {
  try {
    QFile file;
    OpenForWriting(path, file);
    QImageWriter writer(&file, "png");
    writer.setQuality(kPngQuality);
    if (!writer.write(image)) return "cannot write " + path + ": " + writer.errorString().toStdString();
    file.close();
    CheckWritten(path, file);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}
}  // namespace

// A page is long runs of one colour: each run is looked up once.
QImage Paletted(const QImage& image) {
  const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  QImage out(rgb.size(), QImage::Format_Indexed8);
  QRgb table[256];
  int colours = 0;
  const int width = rgb.width();
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* dst = out.scanLine(y);
    for (int x = 0; x < width;) {
      const QRgb c = src[x] | 0xFF000000u;
      int i = 0;
      while (i < colours && table[i] != c) ++i;
      if (i == colours) {
        if (colours == 256) return image;
        table[colours++] = c;
      }
      int end = x + 1;
      while (end < width && (src[end] | 0xFF000000u) == c) ++end;
      std::memset(dst + x, i, size_t(end - x));
      x = end;
    }
  }
  out.setColorTable(QList<QRgb>(table, table + colours));
  return out;
}

PngPages::PngPages(std::string folder, int threads) : folder_(std::move(folder)), room_(2 * threads) {
  pool_.setMaxThreadCount(threads);
}

PngPages::~PngPages() { pool_.waitForDone(); }

std::string PngPages::FileName(int64_t number) {
  return QString("page-%1.png").arg(number, 4, 10, QChar('0')).toStdString();
}

void PngPages::raiseFailure() {
  QMutexLocker lock(&mutex_);
  if (!failure_.empty()) throw std::runtime_error(failure_);
}

void PngPages::Add(const QImage& page, int64_t number) {
  raiseFailure();
  // A copy of its own, whichever way: the canvas draws on (a picture that shares
  // the canvas's pixels is copied at the canvas's next stroke).
  QImage picture = Paletted(page);
  room_.acquire();
  const std::string path = folder_ + "/" + FileName(number);
  pool_.start([this, picture = std::move(picture), path] {
    const std::string failure = WritePng(picture, path);
    if (!failure.empty()) {
      QMutexLocker lock(&mutex_);
      if (failure_.empty()) failure_ = failure;
    }
    room_.release();
  });
}

void PngPages::Finish() {
  pool_.waitForDone();
  raiseFailure();
}
