#pragma once
// Dialog units converted to pixels with a window font's metrics, as dialog
// templates are laid out: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height.

#include <QRect>

class QFont;

struct DialogUnits {
  int baseX = 0;
  int baseY = 0;
  int width(int dlu) const { return (dlu * baseX + 2) / 4; }
  int height(int dlu) const { return (dlu * baseY + 4) / 8; }
  QRect rect(int x, int y, int w, int h) const {
    return QRect(width(x), height(y), width(w), height(h));
  }
};

DialogUnits dialogUnits(const QFont& font);
