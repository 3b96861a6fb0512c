#pragma once
// The 16 x 16 pictures of the three picture buttons, each with its normal image
// and the grey-and-white relief shown while the button is disabled. The colour
// of a picture's bottom-left pixel is transparent.
#include <QIcon>
#include <QImage>

QImage PlayGlyph();    // "Open Port": play sign in a raised frame, olive ground
QImage StopGlyph();    // "Close Port": stop sign in the same frame
QImage PencilGlyph();  // "Draw": a pencil over a broken line, purple ground

// The disabled look of a glyph: its dark pixels as grey with a white shadow.
QImage DisabledGlyph(const QImage& glyph);
// Bottom-left colour made transparent; normal and disabled images in one icon.
QIcon GlyphIcon(const QImage& glyph);
