/*
 * Takes one pass over a capture log and feeds its pages to the outputs asked for: PNG files, a
 * PDF, CSV rows and counts. Run reads one data line after another and, from the same start in the
 * line, scans a page for its points, draws it or skips it. Scanned points go to RowSink, which
 * raises the counts and hands rows to CsvFile; pictures go to PngPages and PdfFile. The outputs
 * are closed after the loop, and errors leave as exceptions.
 */
#include "plotexport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "codescale.h"
#include "logreader.h"
#include "outputfile.h"
#include "pagerenderer.h"
#include "pagescanner.h"
#include "pngpages.h"

const char* const kCsvHeader = "sweep,page,slot,sample,time_ms,code,voltage";

// Rows 320 (the lowest code) to 10 (the highest) in 62 steps of 5.
double VoltageOfRow(int32_t upperPanelRow) { return 5.0 * double(320 - upperPanelRow) / 310.0; }

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, const QString& why) {
  throw std::runtime_error(what + " " + path + ": " + why.toStdString());
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
  Fail(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The digits come out lowest first, so they are gathered and then copied backwards. 20 places hold
// the largest uint64_t, and 0 still gives one digit. `at` ends up behind the text, which gets no
// terminator.
void Decimal(char*& at, uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *at++ = digits[--count];
}

// The voltage of each of the scale's 63 rows, as text with three decimals.
struct VoltTexts {
  // Made once, so that Row only copies text. Row looks up (320 - row) / 5, so entry k has to
  // belong to row 320 - 5k.
  VoltTexts() {
    for (int k = 0; k < kScaleEntries; ++k) {
      char buf[16];
      const int n = std::snprintf(buf, sizeof buf, "%.3f", VoltageOfRow(*ScaleY(ScaleCode(k))));
      text[size_t(k)].assign(buf, size_t(n));
    }
  }
  std::string text[kScaleEntries];
};
const VoltTexts kVolts;

// Rows written straight into a large buffer: a log of hundreds of megabytes
// gives hundreds of millions of rows.
class CsvFile {
public:
  explicit CsvFile(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) FailErrno("cannot write", path_);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    write(kCsvHeader);
    write("\n");
  }
  ~CsvFile() {
    if (file_) std::fclose(file_);
  }
  void Row(int64_t sweep, int64_t page, int64_t sample, const plotscan::Point& p) {
    // Room for every field at its longest.
    char row[160];
    char* at = row;
    Decimal(at, uint64_t(sweep));
    *at++ = ',';
    Decimal(at, uint64_t(page));
    *at++ = ',';
    Decimal(at, uint64_t(p.slot()));
    *at++ = ',';
    Decimal(at, uint64_t(sample));
    *at++ = ',';
    // 1.5 ms per 50 columns: hundredths of a millisecond are exact.
    const uint64_t hundredths = uint64_t(std::max(0, p.column())) * 3;
    // Column 75 gives 225 hundredths, written as 2.25.
    Decimal(at, hundredths / 100);
    *at++ = '.';
    *at++ = char('0' + hundredths % 100 / 10);
    *at++ = char('0' + hundredths % 10);
    *at++ = ',';
    Decimal(at, p.code);
    *at++ = ',';
    // Taking off panelY puts both panels on the same rows: row 320 finds entry 0, row 10 the last
    // one, 62.
    const std::string_view volts = kVolts.text[size_t((320 - (p.y - p.panelY)) / 5)];
    std::memcpy(at, volts.data(), volts.size());
    at += volts.size();
    *at++ = '\n';
    if (std::fwrite(row, 1, size_t(at - row), file_) != size_t(at - row)) FailErrno("cannot write", path_);
  }
  // The last buffered rows go out with fclose, so a full disk may show only here.
  void Close() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::ferror(f) | std::fclose(f)) FailErrno("cannot write", path_);
  }

private:
  void write(const char* s) {
    if (std::fputs(s, file_) < 0) FailErrno("cannot write", path_);
  }
  std::string path_;
  std::FILE* file_ = nullptr;
};

// Members are destroyed in reverse order, so the painter goes before the writer it paints on, and
// the writer before its file.
class PdfFile {
public:
  explicit PdfFile(const std::string& path) : path_(path) {
    OpenForWriting(path_, file_);
    writer_ = std::make_unique<QPdfWriter>(&file_);
    writer_->setCreator("datalogger-plot");
    // A picture a page at its pixel size, at the screen's 96 pixels an inch.
    writer_->setResolution(kDotsPerInch);
    const QSizeF points(PageRenderer::kWidth * 72.0 / kDotsPerInch, PageRenderer::kHeight * 72.0 / kDotsPerInch);
    writer_->setPageSize(QPageSize(points, QPageSize::Point));
    writer_->setPageMargins(QMarginsF(0, 0, 0, 0));
  }
  void Page(const QImage& image) {
    if (painter_.isActive())
      writer_->newPage();
    else if (!painter_.begin(writer_.get()))
      Fail("cannot write", path_, "the PDF could not be started");
    // Flate, not JPEG: the page keeps its pixels.
    painter_.setRenderHint(QPainter::LosslessImageRendering);
    painter_.drawImage(QPoint(0, 0), image);
    check();
  }
  // A PDF without a page is no PDF: the file is removed.
  void Close() {
    // Asked before end(), which makes the painter inactive.
    const bool any = painter_.isActive();
    if (any) painter_.end();
    file_.close();
    check();
    if (!any) ::unlink(path_.c_str());
  }

private:
  static constexpr int kDotsPerInch = 96;
  void check() { CheckWritten(path_, file_); }
  QFile file_;
  std::string path_;
  std::unique_ptr<QPdfWriter> writer_;
  QPainter painter_;
};

// What the scanner reports, gathered for the counts and the CSV rows.
struct RowSink : plotscan::NullSink {
  PlotCounts* counts = nullptr;
  // Null on pages that are not chosen; the counts go on all the same.
  CsvFile* csv = nullptr;
  int64_t sample = 0;  // within the sweep
  void PassedOver(int32_t n) { counts->passedOver += n; }
  void Plotted(const plotscan::Point& p) {
    if (p.sweepStart) {
      ++counts->sweeps;
      sample = 0;
    }
    ++counts->samples;
    if (csv) csv->Row(counts->sweeps, counts->pages, sample, p);
    ++sample;
  }
};

}  // namespace

PlotExport::PlotExport(ExportRequest request, const QFont& font) : request_(std::move(request)), font_(font) {}

PlotCounts PlotExport::Run() {
  const ExportRequest& r = request_;
  const bool pictures = !r.pngDir.empty() || !r.pdfFile.empty();
  // Counts and CSV rows need the log to its end; pictures alone can stop after the last chosen
  // page.
  const bool wholeLog = r.counts || !r.csvFile.empty();

  LogReader reader(r.log);
  const double size = double(std::max<int64_t>(1, reader.Size()));
  if (!r.pngDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(r.pngDir, error);
    if (error) Fail("cannot make the folder", r.pngDir, QString::fromStdString(error.message()));
  }
  std::unique_ptr<PngPages> png =
      r.pngDir.empty() ? nullptr : std::make_unique<PngPages>(r.pngDir, std::clamp(QThread::idealThreadCount(), 1, 4));
  std::unique_ptr<PdfFile> pdf = r.pdfFile.empty() ? nullptr : std::make_unique<PdfFile>(r.pdfFile);
  std::unique_ptr<CsvFile> csv = r.csvFile.empty() ? nullptr : std::make_unique<CsvFile>(r.csvFile);

  PageRenderer renderer(font_);
  PlotCounts counts;
  RowSink rows;
  rows.counts = &counts;
  // The renderer's own buffer: Next fills the line that Draw and Skip then work on.
  std::string& line = renderer.line();

  QElapsedTimer sinceProgress;
  sinceProgress.start();
  const auto progress = [&] {
    if (onProgress && sinceProgress.elapsed() >= 200) {
      onProgress(double(reader.offset()) / size, counts.pages);
      sinceProgress.restart();
    }
  };

  reader.Next(line);  // the time line says nothing the plot needs
  // Without a data line the loop still runs once, on an empty line, and counts one page.
  if (!reader.Next(line)) line.clear();
  bool done = false;
  while (!done) {
    // Where the page starts in the line; a next of 0 says that the line is used up.
    int32_t from = 0;
    do {
      ++counts.pages;
      const bool chosen = r.pages.Contains(counts.pages);
      rows.csv = chosen ? csv.get() : nullptr;
      int32_t next;
      if (wholeLog || chosen) {
        next = plotscan::ScanPage(line, from, rows);
      } else {
        // Skip finds the next page and moves the renderer on in one call, so the block below
        // leaves it alone.
        next = renderer.Skip(from);
      }
      if (pictures) {
        if (chosen) {
          // Draw also returns where the next page starts; if the two differed, rows and pictures
          // would show different points.
          if (renderer.Draw(from) != next)
            throw std::logic_error("the plotter and the page scanner disagree on page " +
                                   std::to_string(counts.pages));
          if (png) png->Add(renderer.image(), counts.pages);
          if (pdf) pdf->Page(renderer.image());
        } else if (wholeLog) {
          // ScanPage does not move the renderer, which has to pass over this page too: later
          // pictures keep what long sweeps left right of the chart.
          renderer.Skip(from);
        }
      }
      from = next;
      progress();
      // Last() is kOpenEnd for an open range or no choice at all, so the pass then runs to the
      // log's end.
      if (!wholeLog && counts.pages >= r.pages.Last()) done = true;
    } while (from != 0 && !done);
    // An empty data line, the first one too, ends the plot.
    if (done || line.empty() || !reader.Next(line) || line.empty()) break;
  }
  if (png) png->Finish();
  if (pdf) pdf->Close();
  if (csv) csv->Close();
  // After an early stop counts.pages has reached Last(), so nothing counts as missing.
  missing_ = r.pages.Beyond(counts.pages);
  if (onProgress) onProgress(1.0, counts.pages);
  return counts;
}
