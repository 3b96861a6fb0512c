/*
 * Turns the arguments of datalogger-plot into a result that holds options to run, a text to print,
 * or an error with its exit code. Help and version are settled first, then the history list, then
 * clashes between viewer and export options; only after that are the log and the page list looked
 * at. An output option makes the run an export, and without one it is the viewer. Nothing is
 * printed here and the program is not ended, as both are left to the caller.
 */
#include "plotoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <stdexcept>

#include "capturelog.h"
#include "keptcaptures.h"

namespace {

// The column list has to keep the names and the order of kCsvHeader and CsvFile::Row; 1.5 ms per
// 50 pixels is 0.03 ms a column, the factor 3 there.
const char* const kDescription =
    "Plots a capture log of datalogger exactly as the window's \"Draw\" does, page\n"
    "by page, without asking: into PNG files, a PDF or CSV rows, or in a viewer.\n"
    "\n"
    "LOG is a capture log (default: the capture log the window writes, ~/psocdata.txt)\n"
    "or the number of a kept capture in the --history list. With no output option\n"
    "the viewer opens: Page Down / Page Up turn the pages, Home / End go to the first\n"
    "and the last.\n"
    "\n"
    "A page is what \"Draw\" shows when the question comes or a data line ends: each\n"
    "data line starts a new page, and a line with more than six sweeps goes on over\n"
    "further pages. A picture is the whole 1024x720 canvas of the window, including\n"
    "what earlier pages' long sweeps left right of the chart.\n"
    "\n"
    "CSV columns: sweep (numbered through the log), page, slot (1-3 upper panel,\n"
    "4-6 lower), sample (from 0 within its sweep), time_ms (from the sweep's slot\n"
    "edge, 1.5 ms per 50 pixels), code (the sample's byte), voltage (the grid's\n"
    "0-5 V scale: 0 V at code 225, 5 V at code 64).\n"
    "\n"
    "Exit status: 0 done, 1 the log or an output failed, 2 a bad command line.";

// options stays empty, so the caller stops with `code`: 2 for a bad command line, 1 for a capture
// that is not there.
ParsedCommandLine Fail(int code, const std::string& message) {
  ParsedCommandLine r;
  r.exitCode = code;
  r.error = message;
  return r;
}

// The arguments come in as Latin-1, which maps every byte to one character and
// back: a path taken from the parser is exactly the bytes of argv.
std::string Bytes(const QString& value) { return value.toLatin1().toStdString(); }

// An empty argument is no number. isDigit also takes other scripts' digits, but within Latin-1 it
// accepts only 0 to 9.
bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!c.isDigit()) return false;
  return true;
}

}  // namespace

ParsedCommandLine ParsePlotCommandLine(const QStringList& arguments, const std::string& historyFolder) {
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  // Lets -png mean --png, where the default would read p, n and g as three options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "Shows this help.");
  const QCommandLineOption version({"v", "version"}, "Shows the version.");
  const QCommandLineOption png("png", "Writes every page as DIR/page-0001.png, page-0002.png, ...", "DIR");
  const QCommandLineOption pdf("pdf", "Writes the pages into one PDF, a picture a page.", "FILE");
  const QCommandLineOption csv("csv", "Writes one row per plotted point (columns above).", "FILE");
  const QCommandLineOption pages(
      "pages", "Only these pages, e.g. 3-7,12,20- (for the viewer: opens at the first).", "LIST");
  const QCommandLineOption stats("stats", "Prints the number of pages, sweeps, samples and out-of-scale bytes.");
  const QCommandLineOption follow("follow",
                                  "Viewer that stays on the newest complete page while LOG is being written "
                                  "(reads only, never locks).");
  const QCommandLineOption history("history", "Lists the kept captures, newest first, with their numbers.");
  const QCommandLineOption screenshot("screenshot", "Viewer: saves a picture of its window to FILE and quits.",
                                      "FILE");
  parser.addOptions({help, version, png, pdf, csv, pages, stats, follow, history, screenshot});
  parser.addPositionalArgument("LOG", "The capture log, or a number from --history.", "[LOG]");

  // parse() only reports an error; process() would print it and end the program itself.
  if (!parser.parse(arguments)) return Fail(2, parser.errorText().toStdString() + " (see --help)");
  if (parser.isSet(help)) {
    // The usage line names the program as installed, whatever path started it.
    QString text = parser.helpText();
    // The name to replace lies between "Usage: ", 7 characters long, and " [options]"; a text of
    // another form stays as it is.
    const qsizetype options = text.indexOf(" [options]");
    if (text.startsWith("Usage: ") && options > 0) text.replace(7, options - 7, "datalogger-plot");
    ParsedCommandLine r;
    r.out = text.toStdString();
    return r;
  }
  if (parser.isSet(version)) {
    ParsedCommandLine r;
    r.out = std::string("datalogger-plot ") + DATALOGGER_VERSION + "\n";
    return r;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return Fail(2, "one LOG at a time (see --help)");

  PlotOptions o;
  // --pages is not counted, as it goes with the viewer too.
  const bool exporting = parser.isSet(png) || parser.isSet(pdf) || parser.isSet(csv) || parser.isSet(stats);
  if (parser.isSet(history)) {
    if (exporting || parser.isSet(follow) || !positional.isEmpty())
      return Fail(2, "--history lists the kept captures and takes nothing else");
    o.mode = PlotOptions::Mode::History;
    ParsedCommandLine r;
    r.options = o;
    return r;
  }
  if (parser.isSet(follow) && exporting)
    return Fail(2, "--follow opens the viewer; it does not go with --png, --pdf, --csv or --stats");
  if (parser.isSet(screenshot) && exporting) return Fail(2, "--screenshot is for the viewer");

  // The log: a path, or a number of the history list when no such file exists.
  std::string log = positional.isEmpty() ? CaptureLogPath() : Bytes(positional.front());
  if (!positional.isEmpty() && AllDigits(positional.front()) &&
      !QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(log)))) {
    const std::vector<KeptCapture> kept = KeptCapturesNewestFirst(historyFolder);
    // toULongLong gives 0 for a number too large for it, so n < 1 catches that as well as a plain
    // 0.
    const qulonglong n = positional.front().toULongLong();
    if (n < 1 || n > kept.size())
      return Fail(1, "no kept capture number " + log + " (the history holds " + std::to_string(kept.size()) +
                         "; see --history)");
    // Number 1 is the newest capture, kept[0].
    log = kept[size_t(n - 1)].path;
  }
  o.log = log;
  o.follow = parser.isSet(follow);
  o.screenshot = Bytes(parser.value(screenshot));
  if (parser.isSet(pages)) {
    try {
      o.request.pages = PageSelection::Parse(Bytes(parser.value(pages)));
    } catch (const std::invalid_argument& e) {
      return Fail(2, e.what());
    }
    // The ranges are sorted, so "12,3-7" opens the viewer at page 3.
    o.firstPage = o.request.pages.First();
  }
  o.mode = exporting ? PlotOptions::Mode::Export : PlotOptions::Mode::Viewer;
  // RunExport passes on only the request, so the log has to be in there too.
  o.request.log = o.log;
  // An option that was not given has an empty value, which means no such output.
  o.request.pngDir = Bytes(parser.value(png));
  o.request.pdfFile = Bytes(parser.value(pdf));
  o.request.csvFile = Bytes(parser.value(csv));
  o.request.counts = parser.isSet(stats);
  ParsedCommandLine r;
  r.options = o;
  return r;
}
