#pragma once
// Any page of an indexed log, drawn as "Draw" shows it: the leftovers of the
// pages before it restored from the index, the few pages since its last kept
// strip passed over, then the page itself drawn by the plotter.
#include <QFont>
#include <QImage>
#include <memory>

#include "logreader.h"
#include "pageindex.h"
#include "pagerenderer.h"

class PageBrowser {
public:
  // Raises std::runtime_error when the log cannot be opened.
  PageBrowser(const std::string& path, const QFont& font);

  // Page i (from 0) of `index`, which must index the same file.
  const QImage& Show(const PageIndex& index, size_t i);

private:
  void load(const PageStart& page);

  LogReader reader_;
  PageRenderer renderer_;
  int64_t loaded_ = PageStart::kNoLine;  // the line in the renderer
};
