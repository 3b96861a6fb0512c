#pragma once
// Pages drawn one at a time on a canvas like the window's (1024 x 720, the
// window colour, the window font), by the window's own plotter and chart grid.
//
// The window's canvas keeps more than the page on it: a sweep that runs past
// the chart area's right edge leaves its trace there, and no fresh chart paints
// over it, so every later page shows what earlier pages left right of the chart.
// A page drawn here shows the same, when the pages before it were drawn or
// passed over (Skip) on this canvas first, or their leftovers restored (Strip).
#include <QFont>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs.h"
#include "imagecanvas.h"
#include "plotter.h"

// What lies right of the chart area: one bit a pixel, set where a trace was.
using Strip = std::vector<uint64_t>;

class PageRenderer {
public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 720;

  explicit PageRenderer(const QFont& font);
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // The data line the pages are drawn from; read into it directly.
  std::string& line() { return plotter_.LineBuf; }

  // Draws the page of line() that begins at `from` (0: the line's first page,
  // else the first sample after a question), as "Draw" shows it when the user
  // stops there. Returns where the line's next page begins, 0 when none does.
  int32_t Draw(int32_t from);
  // Passes over that page, leaving on the canvas only what it leaves right of
  // the chart area. Returns the same as Draw.
  int32_t Skip(int32_t from);

  // Back to a canvas that has drawn nothing.
  void Clear();
  Strip TakeStrip() const;
  void PutStrip(const Strip& strip);

  const QImage& image() const { return canvas_.image(); }

private:
  class StopAtQuestion : public TDialogs {
  public:
    void ShowError(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
  };

  ImageCanvas canvas_;
  StopAtQuestion dialogs_;
  LogPlotter plotter_;
};
