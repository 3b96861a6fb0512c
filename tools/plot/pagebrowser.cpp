/*
 * Draws a page by first rebuilding on the canvas what the pages before it left there.
 */
#include "pagebrowser.h"

PageBrowser::PageBrowser(const std::string& path, const QFont& font) : reader_(path), renderer_(font) {}

void PageBrowser::load(const PageStart& page) {
  // Consecutive pages often share one long line, which is then read only once.
  if (page.lineOffset == loaded_) return;
  std::string& line = renderer_.line();
  line.clear();
  if (page.lineOffset != PageStart::kNoLine) {
    reader_.Seek(page.lineOffset);
    reader_.Next(line);
  }
  loaded_ = page.lineOffset;
}

const QImage& PageBrowser::Show(const PageIndex& index, size_t i) {
  const PageIndex::Leftovers left = index.LeftoversBefore(i);
  renderer_.Clear();
  if (left.strip) renderer_.PutStrip(*left.strip);
  // For page 2500, with a strip kept every 1024 pages, this passes over pages 2048 to 2499.
  for (size_t p = left.first; p < i; ++p) {
    const PageStart page = index.page(p);
    load(page);
    renderer_.Skip(page.from);
  }
  const PageStart page = index.page(i);
  load(page);
  renderer_.Draw(page.from);
  return renderer_.image();
}
