#pragma once
// The window's drawing surface as the chart grid and the plotter see it: pen,
// brush and font colour, a current position, and four drawing operations. The
// settings keep their values from one action to the next.
#include <cstdint>
#include <string>

using TColor = uint32_t;  // 0xRRGGBB

constexpr TColor clRed = 0xFF0000;
constexpr TColor clBlue = 0x0000FF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBtnFace = 0xF0F0F0;

struct TPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const TPoint&) const = default;
};

class TCanvas {
public:
  virtual ~TCanvas() = default;

  TColor PenColor() const { return penColor_; }
  int PenWidth() const { return penWidth_; }
  TColor BrushColor() const { return brushColor_; }
  TColor FontColor() const { return fontColor_; }
  TPoint PenPos() const { return penPos_; }

  virtual void SetPenColor(TColor c) { penColor_ = c; }
  virtual void SetPenWidth(int w) { penWidth_ = w; }
  virtual void SetBrushColor(TColor c) { brushColor_ = c; }
  virtual void SetFontColor(TColor c) { fontColor_ = c; }

  // Fills with the brush and outlines with the pen; covers x1..x2-1, y1..y2-1.
  virtual void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual void MoveTo(int32_t x, int32_t y) { penPos_ = {x, y}; }
  // Draws from the current position up to, not including, (x, y).
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // Fills the text's cell (its width by the line height) with the brush, then
  // draws the characters in the font colour; the position moves to the cell's end.
  virtual void TextOut(int32_t x, int32_t y, const std::string& text) = 0;

protected:
  TColor penColor_ = clBlack;
  int penWidth_ = 1;
  TColor brushColor_ = 0xFFFFFF;
  TColor fontColor_ = clBlack;
  TPoint penPos_;
};
