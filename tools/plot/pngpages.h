#pragma once
// Pages written as PNG files, page-0001.png and on, by a few threads at once:
// encoding a picture costs ten times what drawing its page does. A page holds
// a handful of colours and is stored with a palette, which keeps every pixel
// and is three times faster to encode than full colour.
#include <QImage>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <cstdint>
#include <string>

class PngPages {
public:
  // The folder must exist. At most `threads` pictures are encoded at once and
  // as many wait, so memory stays a few pictures whatever the number of pages.
  PngPages(std::string folder, int threads);
  ~PngPages();

  // Raises std::runtime_error when an earlier picture could not be written.
  void Add(const QImage& page, int64_t number);
  // Waits for every picture; raises as Add.
  void Finish();

  static std::string FileName(int64_t number);

private:
  void raiseFailure();

  std::string folder_;
  QThreadPool pool_;
  QSemaphore room_;
  QMutex mutex_;
  std::string failure_;
};

// The picture with a palette when it holds at most 256 colours, else as it is.
QImage Paletted(const QImage& image);
