#pragma once
// A canvas that draws nothing and records each drawing call as one line of
// text ("move 20,110", "line 30,105", ...), so a test can compare the whole
// sequence. Marks let a test put its own events (a grid drawn, a question)
// into the same sequence.
#include <QString>
#include <QStringList>

#include "canvas.h"

class RecordingCanvas : public TCanvas {
public:
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    calls << QString("rect %1,%2,%3,%4").arg(x1).arg(y1).arg(x2).arg(y2);
  }
  void MoveTo(int32_t x, int32_t y) override {
    TCanvas::MoveTo(x, y);
    calls << QString("move %1,%2").arg(x).arg(y);
  }
  // The trace pen is red and 1 pixel wide; any other pen is written out.
  void LineTo(int32_t x, int32_t y) override {
    QString call = QString("line %1,%2").arg(x).arg(y);
    if (penColor_ != clRed || penWidth_ != 1)
      call += QString(" pen %1/%2").arg(penColor_, 6, 16, QChar('0')).arg(penWidth_);
    calls << call;
    penPos_ = {x, y};
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    calls << QString("text %1,%2 %3").arg(x).arg(y).arg(QString::fromStdString(text));
  }

  void Mark(const QString& what) { calls << what; }

  QStringList calls;
};
