#include "timeline.h"

#include <QLocale>
#include <QTime>
#include <vector>

namespace {

// One piece of a Qt time format: a field ("HH", "mm", "AP", ...) or literal text
// (separators, quoted text), kept as written so the pieces can be joined again.
struct FormatPiece {
  bool isField = false;
  QChar letter;  // the field's letter; 'a' for every form of the day-half designator
  QString text;
};

bool IsTimeFieldLetter(QChar c) {
  return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 'z' || c == 't';
}

std::vector<FormatPiece> SplitFormat(const QString& format) {
  std::vector<FormatPiece> pieces;
  auto addLiteral = [&pieces](const QString& text) {
    if (!pieces.empty() && !pieces.back().isField)
      pieces.back().text += text;
    else
      pieces.push_back({false, QChar(), text});
  };
  qsizetype i = 0;
  while (i < format.size()) {
    const QChar c = format[i];
    qsizetype end = i + 1;
    if (c == '\'') {
      while (end < format.size() && format[end] != '\'') ++end;
      if (end < format.size()) ++end;  // the closing quote; '' is a quoted quote
      addLiteral(format.mid(i, end - i));
    } else if (c == 'a' || c == 'A') {
      if (end < format.size() && (format[end] == 'p' || format[end] == 'P')) ++end;
      pieces.push_back({true, QChar('a'), format.mid(i, end - i)});
    } else if (IsTimeFieldLetter(c)) {
      while (end < format.size() && format[end] == c) ++end;
      pieces.push_back({true, c, format.mid(i, end - i)});
    } else {
      addLiteral(QString(c));
    }
    i = end;
  }
  return pieces;
}

// Drops the time zone and the fractions of a second together with the text that
// ties them to their neighbour ("(t)", ", t", ".zzz").
void DropZoneAndFractions(std::vector<FormatPiece>& pieces) {
  auto isDropped = [](const FormatPiece& p) {
    return p.isField && (p.letter == 't' || p.letter == 'z');
  };
  for (size_t i = 0; i < pieces.size();) {
    if (!isDropped(pieces[i])) {
      ++i;
      continue;
    }
    size_t from = i;
    size_t to = i + 1;
    if (i > 0 && !pieces[i - 1].isField && i >= 2) {
      from = i - 1;  // the text between it and the field before it
    } else if (i == 0 || !pieces[i - 1].isField) {
      if (to < pieces.size() && !pieces[to].isField) ++to;  // first field: the text after it
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(from),
                 pieces.begin() + static_cast<std::ptrdiff_t>(to));
    i = from;
  }
}

// Only the time itself is kept: text before the first field or after the last
// (a unit word, a stray separator) goes.
void DropOuterLiterals(std::vector<FormatPiece>& pieces) {
  while (!pieces.empty() && !pieces.back().isField) pieces.pop_back();
  while (!pieces.empty() && !pieces.front().isField) pieces.erase(pieces.begin());
}

// Minutes and seconds are always two digits; the hour keeps the locale's form.
// The designator stands apart from the time by a blank.
void NormaliseFields(std::vector<FormatPiece>& pieces) {
  for (FormatPiece& p : pieces) {
    if (p.letter == 'm') p.text = QStringLiteral("mm");
    if (p.letter == 's') p.text = QStringLiteral("ss");
  }
  for (size_t i = 1; i < pieces.size(); ++i) {
    const bool bothFields = pieces[i - 1].isField && pieces[i].isField;
    if (bothFields && (pieces[i - 1].letter == 'a' || pieces[i].letter == 'a'))
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i), FormatPiece{false, QChar(), QStringLiteral(" ")});
  }
}

QString LongTimeFormat(const QLocale& locale) {
  std::vector<FormatPiece> pieces = SplitFormat(locale.timeFormat(QLocale::LongFormat));
  DropZoneAndFractions(pieces);
  DropOuterLiterals(pieces);
  NormaliseFields(pieces);
  QString format;
  for (const FormatPiece& p : pieces) format += p.text;
  return format.isEmpty() ? QStringLiteral("HH:mm:ss") : format;
}

}  // namespace

std::string LongTimeText(const QTime& time, const QLocale& locale) {
  QString text = locale.toString(time, LongTimeFormat(locale));
  // Locales that glue the designator with a no-break or narrow space get a plain blank.
  for (QChar& c : text)
    if (c.isSpace()) c = QChar(' ');
  return text.toLocal8Bit().toStdString();
}
