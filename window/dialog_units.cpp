#include "window/dialog_units.h"

#include <QFontMetrics>

DialogUnits dialogUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units;
  units.baseX = (alphabet / 26 + 1) / 2;
  units.baseY = metrics.height();
  return units;
}
