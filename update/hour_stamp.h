#pragma once
// The once-a-day gate's clock: hours counted with every month 31 days long,
// so the count jumps at a month's end but never runs backwards with the date.

#include <cstdint>

struct UtcTime {
  int year = 0;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
};

// ((year * 12 + month - 1) * 31 + day) * 24 + hour, in 32 bits.
uint32_t hourStamp(const UtcTime& time);

// The system clock's date and hour in UTC.
UtcTime currentUtcTime();
