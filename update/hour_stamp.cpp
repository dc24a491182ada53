#include "update/hour_stamp.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

uint32_t hourStamp(const UtcTime& time) {
  uint32_t months = static_cast<uint32_t>(time.year) * 12u + static_cast<uint32_t>(time.month - 1);
  uint32_t days = months * 31u + static_cast<uint32_t>(time.day);
  return days * 24u + static_cast<uint32_t>(time.hour);
}

UtcTime currentUtcTime() {
  QDateTime now = QDateTime::currentDateTimeUtc();
  UtcTime time;
  time.year = now.date().year();
  time.month = now.date().month();
  time.day = now.date().day();
  time.hour = now.time().hour();
  return time;
}
