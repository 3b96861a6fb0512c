/*
 * Runs datalogger-plot from its arguments to its exit status. RunPlotTool parses the command line,
 * prints what came of it and, if there is something to run, makes the QApplication and goes on to
 * the export, the history list or the viewer. Parsing comes first because the mode decides whether
 * a missing display is an error. Exceptions from an export or the viewer become one line on the
 * error stream and status 1, while the history list handles them capture by capture.
 */
#include "plottool.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include "capturehistory.h"
#include "keptcaptures.h"
#include "outputfile.h"
#include "plotexport.h"
#include "plotviewer.h"
#include "windowfont.h"

namespace {

constexpr const char* kName = "datalogger-plot";

void Error(std::FILE* err, const std::string& message) { std::fprintf(err, "%s: %s\n", kName, message.c_str()); }

// Progress on one line, rewritten in place; only for a person at a terminal.
class Progress {
public:
  // In a pipe or a file the carriage returns would pile up, so nothing is shown there.
  explicit Progress(std::FILE* err) : err_(err), shown_(::isatty(fileno(err))) {}
  ~Progress() { Done(); }
  void Show(double share, int64_t page) {
    if (!shown_) return;
    std::fprintf(err_, "\r%s: %3d%%  page %lld", kName, int(std::floor(share * 100)), (long long)page);
    std::fflush(err_);
    dirty_ = true;
  }
  // Erases the line; clearing dirty_ makes a second call, as from the destructor, do nothing.
  void Done() {
    if (dirty_) std::fprintf(err_, "\r\033[K");
    dirty_ = false;
  }

private:
  std::FILE* err_;
  bool shown_;
  bool dirty_ = false;
};

}  // namespace

int RunExport(const PlotOptions& options, const QFont& font, std::FILE* out, std::FILE* err) {
  try {
    PlotExport run(options.request, font);
    // Inside the try block, so that an exception destroys it, and clears its line, before the
    // handler prints the message.
    Progress progress(err);
    run.onProgress = [&progress](double share, int64_t page) { progress.Show(share, page); };
    const PlotCounts counts = run.Run();
    progress.Done();
    if (options.request.counts) {
      std::fprintf(out, "pages: %lld\n", (long long)counts.pages);
      std::fprintf(out, "sweeps: %lld\n", (long long)counts.sweeps);
      std::fprintf(out, "samples: %lld\n", (long long)counts.samples);
      std::fprintf(out, "out-of-scale bytes passed over: %lld\n", (long long)counts.passedOver);
    }
    // The outputs are complete by now. A log of 10 pages with --pages 8-12 reports "no page
    // 11-12".
    if (!run.missingPages().empty()) {
      Error(err, "the log has " + std::to_string(counts.pages) + " pages; no page " + run.missingPages());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    Error(err, e.what());
    return 1;
  }
}

int RunHistory(const std::string& folder, const QFont& font, std::FILE* out, std::FILE* err) {
  const std::vector<KeptCapture> kept = KeptCapturesNewestFirst(folder);
  if (kept.empty()) {
    std::fprintf(out, "no captures kept in %s\n", folder.c_str());
    return 0;
  }
  std::fprintf(out, "%4s  %-19s  %12s  %8s  %s\n", "#", "captured", "bytes", "pages", "file");
  int n = 0;
  for (const KeptCapture& c : kept) {
    // Stays when the capture cannot be read: the error is printed and the list goes on.
    std::string pages = "?";
    try {
      ExportRequest count;
      count.log = c.path;
      // Makes Run read the whole capture, so the list takes as long as reading all of them.
      count.counts = true;
      pages = std::to_string(PlotExport(count, font).Run().pages);
    } catch (const std::exception& e) {
      Error(err, e.what());
    }
    const std::string started =
        c.started.isValid() ? c.started.toString("yyyy-MM-dd HH:mm:ss").toStdString() : std::string("?");
    std::fprintf(out, "%4d  %-19s  %12llu  %8s  %s\n", ++n, started.c_str(), (unsigned long long)c.bytes,
                 pages.c_str(), c.path.c_str());
  }
  return 0;
}

int RunViewer(const PlotOptions& options, std::FILE* err) {
  try {
    PlotViewer viewer(options.log, options.follow);
    viewer.ShowPage(size_t(options.firstPage - 1));
    viewer.show();
    viewer.setFocus();
    if (!options.screenshot.empty()) {
      // Once the log is indexed and the page drawn, as a person would see it.
      auto shoot = [&viewer, &options, err] {
        // Called by the timer and by each change of the index state, so it may come too early.
        if (!viewer.indexed()) return;
        viewer.ShowPage(size_t(options.firstPage - 1));
        QCoreApplication::processEvents();
        // Caught here, as exceptions must not pass through Qt's event loop.
        try {
          QFile file;
          OpenForWriting(options.screenshot, file);
          if (!viewer.grab().save(&file, "png")) throw std::runtime_error("cannot write " + options.screenshot);
          file.close();
          CheckWritten(options.screenshot, file);
          QCoreApplication::exit(0);
        } catch (const std::exception& e) {
          Error(err, e.what());
          QCoreApplication::exit(1);
        }
      };
      // Queued, so that the picture is taken after indexMore has finished and not from within it.
      QObject::connect(&viewer, &PlotViewer::indexedChanged, &viewer, shoot, Qt::QueuedConnection);
      // A short log may be indexed in the constructor, before the connect, and then no signal
      // comes. The timer runs inside exec(), where exit() takes effect.
      QTimer::singleShot(0, &viewer, shoot);
    }
    return QApplication::exec();
  } catch (const std::exception& e) {
    Error(err, e.what());
    return 1;
  }
}

int RunPlotTool(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);
  const std::string folder = CaptureHistoryFolder();
  const ParsedCommandLine parsed = ParsePlotCommandLine(arguments, folder);
  if (!parsed.out.empty()) std::fputs(parsed.out.c_str(), stdout);
  if (!parsed.error.empty()) Error(stderr, parsed.error);
  if (!parsed.options) return parsed.exitCode;
  const PlotOptions& o = *parsed.options;

  // Files need no display (a shell over ssh, a cron job); the viewer does.
  const bool display = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!display) {
    // Reported here, as QApplication would abort the program without a display.
    if (o.mode == PlotOptions::Mode::Viewer) {
      Error(stderr, "the viewer needs a display (DISPLAY is not set); --png, --pdf, --csv and --stats do not");
      return 1;
    }
    // Has to be set before the QApplication is made, which chooses its platform by it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(kName);
  switch (o.mode) {
    case PlotOptions::Mode::History:
      return RunHistory(folder, WindowFont(), stdout, stderr);
    case PlotOptions::Mode::Export:
      return RunExport(o, WindowFont(), stdout, stderr);
    case PlotOptions::Mode::Viewer:
      return RunViewer(o, stderr);
  }
  return 2;
}
