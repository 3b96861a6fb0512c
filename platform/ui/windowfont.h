#pragma once
#include <QFont>

// The window's font: "MS Sans Serif" where it exists, else a close sans-serif
// of the same character height.
QFont WindowFont();

// The height of a text line in the window's font, as the layout assumes it.
constexpr int kTextLineHeight = 13;
