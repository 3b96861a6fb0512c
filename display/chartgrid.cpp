/*
 * Paints the fixed chart background in hard-coded canvas coordinates, using line helpers that take
 * a start point and a length: a full-width line starts at x 20 and runs 850, to the frame's right
 * edge at 870.
 */
#include "chartgrid.h"

void ChartGrid::HLine(int32_t x, int32_t y, int32_t len) {
  canvas_.MoveTo(x, y);
  canvas_.LineTo(x + len, y);
}

void ChartGrid::VLine(int32_t x, int32_t y, int32_t len) {
  canvas_.MoveTo(x, y);
  canvas_.LineTo(x, y + len);
}

void ChartGrid::TextAt(int32_t x, int32_t y, const std::string& text) { canvas_.TextOut(x, y, text); }

void ChartGrid::Draw() {
  // Later drawing covers earlier drawing where they meet, so the order matters.
  canvas_.SetPenColor(clGray);
  canvas_.SetBrushColor(clGray);
  canvas_.Rectangle(20, 10, 870, 680);

  canvas_.SetPenColor(clBlue);
  for (int y : {10, 165, 321}) HLine(20, y, 850);
  // Only the brush changes here, so the band's outline takes the blue pen still set from the lines
  // above.
  canvas_.SetBrushColor(clSilver);
  canvas_.Rectangle(20, 321, 870, 359);
  for (int y : {359, 515, 671}) HLine(20, y, 850);

  canvas_.SetPenColor(clSilver);
  // Two lines split each 2.5 V step into thirds: 671 to 515 is 156 rows, so 52 rows stand for 0.83
  // V.
  for (int y : {619, 567, 463, 411, 269, 217, 113, 61}) HLine(20, y, 850);
  for (int x = 70; x <= 820; x += 50) VLine(x, 10, 671);

  canvas_.SetFontColor(clBlue);
  canvas_.SetBrushColor(clSilver);
  struct Label { int x, y; const char* text; };
  static constexpr Label labels[] = {
      {5, 666, "0V"}, {2, 515, "2.5V"}, {2, 359, "5V"}, {2, 320, "0V"},
      {2, 165, "2.5V"}, {2, 10, "5V"}, {790, 330, "1.5ms/div"}, {720, 330, "0.83V/div"},
  };
  for (const Label& l : labels) TextAt(l.x, l.y, l.text);

  canvas_.SetPenColor(clRed);
}
