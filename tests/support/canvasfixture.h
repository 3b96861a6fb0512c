#pragma once
// An image canvas in the window's font, on a marker colour that no drawing uses,
// so that every pixel a test did not expect to change can be checked.
#include <memory>

#include "imagecanvas.h"
#include "windowfont.h"

constexpr TColor kMarker = 0x123456;

inline std::unique_ptr<ImageCanvas> MarkerCanvas() {
  return std::make_unique<ImageCanvas>(1024, 720, kMarker, WindowFont());
}
